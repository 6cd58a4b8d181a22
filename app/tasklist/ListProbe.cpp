// ProbeForList and ListProber: the list's probe, in this process or in helper processes.
#include "ListProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>

#include "AVProbe.h"
#include "EngineLog.h"
#include "ProbeHelperPool.h"
#include "ProbeSummary.h"

// Probes files for the task list and returns what was found as ProbedFile records.
// ListProber::ProbeAll looks for the helper program on each call: if it is there, the whole batch
// goes to the pool, otherwise ProbeForList opens the files one after another in this process. Both
// ways end in ToProbedFile, which copies a TProbeSummary into Qt types, and both let the window
// handle its events while user input is held back.
ProbedFile ToProbedFile(const TProbeSummary& summary)
{
    ProbedFile probed;
    probed.opened = summary.Opened;
    probed.failure = QString::fromStdString(summary.Failure);
    probed.report = QString::fromStdString(summary.Report);
    probed.duration = summary.Duration;
    probed.audioStreams = summary.AudioStreams;
    probed.subtitleStreams = summary.SubtitleStreams;
    probed.videoStreams = summary.VideoStreams;
    probed.width = summary.Width;
    probed.height = summary.Height;
    return probed;
}

ProbedFile ProbeForList(TAVProbe& probe, const QString& path)
{
    return ToProbedFile(SummariseFile(probe, path.toStdString()));
}

// The pool's settings read helperPath_, not the parameter, which has been moved from by then; this
// needs helperPath_ declared before pool_. At least one helper is asked for.
ListProber::ListProber(TAVProbe& probe, QString helperPath, std::chrono::milliseconds timeLimit)
    : probe_(probe), helperPath_(std::move(helperPath)),
      pool_(std::make_unique<TProbeHelperPool>(TProbeHelperPool::TSettings{
          helperPath_.toStdString(), std::max(1, QThread::idealThreadCount()), timeLimit}))
{
}

// Defined here because unique_ptr needs the complete TProbeHelperPool to delete it, and the header
// only declares that class.
ListProber::~ListProber() = default;

QString ListProber::HelperBesideProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("clipwright-probe"));
}

bool ListProber::HelperPresent() const
{
    const QFileInfo helper(helperPath_);
    if (helper.isFile() && helper.isExecutable())
        return true;
    // Shared by all probers, so the warning is logged once per program run.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        TEngineLogger::Instance().Log(this, llWarning,
            "No probe helper at " + helperPath_.toStdString() + ": files are probed inside the program");
    return false;
}

ProbedFile ListProber::Probe(const QString& path)
{
    // value(0) yields a default ProbedFile should the result be empty.
    return ProbeAll({path}).value(0);
}

QList<ProbedFile> ListProber::ProbeAll(const QStringList& paths)
{
    QList<ProbedFile> probed;
    if (!HelperPresent()) {
        for (const QString& path : paths) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            probed << ProbeForList(probe_, path);
        }
        return probed;
    }
    std::vector<std::string> names;
    for (const QString& path : paths)
        names.push_back(path.toStdString());
    const auto inProcess = [this](const std::string& path) { return SummariseFile(probe_, path); };
    for (const TProbeSummary& summary : pool_->ProbeAll(names, inProcess,
             [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }))
        probed << ToProbedFile(summary);
    return probed;
}
