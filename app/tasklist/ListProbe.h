// What the task list learns of a file: one open-report-close. Files being added are probed in
// helper processes (clipwright-probe beside the program), several at once, so that a file which
// crashes or hangs the media libraries is refused with a reason instead of taking the program down.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include "TaskListController.h"

class TAVProbe;
class TProbeHelperPool;
struct TProbeSummary;

// The probe in this process: for files the list already holds.
ProbedFile ProbeForList(TAVProbe& probe, const QString& path);
ProbedFile ToProbedFile(const TProbeSummary& summary);

class ListProber {
public:
    // probe answers in this process when the helper is missing (a developer build): logged once.
    explicit ListProber(TAVProbe& probe, QString helperPath = HelperBesideProgram(),
        std::chrono::milliseconds timeLimit = std::chrono::seconds(20));
    ~ListProber();

    ProbedFile Probe(const QString& path);
    // In the order of paths; the window keeps painting meanwhile.
    QList<ProbedFile> ProbeAll(const QStringList& paths);

    static QString HelperBesideProgram();

private:
    bool HelperPresent() const;

    TAVProbe& probe_;
    QString helperPath_;
    // The helpers stay between add commands, so only the first pays their start.
    std::unique_ptr<TProbeHelperPool> pool_;
};
