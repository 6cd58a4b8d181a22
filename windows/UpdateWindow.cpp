// UpdateWindow: the download of the update's files.
#include "UpdateWindow.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <filesystem>
#include <system_error>

#include "UpdateHost.h"
#include "UpdateMessages.h"

namespace {
constexpr int GaugeSteps = 1000;  // the bar's range; the text gives whole percents
// No file of an update comes near this; a server stating more is refused before anything is written.
constexpr qint64 MaxFileBytes = qint64(512) << 20;

QString CreateError(const QString& path, const QString& reason)
{
    // The two-argument arg() fills both places in one pass, so a path that itself contains "%2" is
    // left as it is.
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

// A part file writes straight through, so the write that meets a full disk is the one that fails
// and names the cause (a buffered file fails later, at a flush that may lose the reason).
class TPartFile : public QTemporaryFile {
public:
    using QTemporaryFile::QTemporaryFile;
    bool OpenUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

// The cause of a failed write, with the room it wanted and the room there is when the disk is full.
QString WriteFailureText(const QString& path, const QFileDevice& file, qint64 remaining)
{
    QString reason = file.errorString();
    if (file.error() == QFileDevice::ResourceError) {
        const QStorageInfo storage(QFileInfo(path).absolutePath());
        // The need is rounded up and the free space down, so the message never understates the
        // shortage: 1,500,000 bytes remaining gives 2 MB, 2,999,999 bytes free also gives 2 MB.
        reason += QStringLiteral(" (needs about %1 MB more, %2 MB free)")
                      .arg((remaining + 999999) / 1000000)
                      .arg(storage.isValid() ? storage.bytesAvailable() / 1000000 : 0);
    }
    return CreateError(path, reason);
}

// The folder of path exists (created when missing) and is reached without symbolic links.
bool MakeFolderFor(const QString& path, const QString& programFolder)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Links above the program folder are allowed, because both sides of the comparison start from
    // its canonical path. If /app links to /opt/app, the folder /app/data must resolve to
    // /opt/app/data; were data itself a link to /tmp, the result would be /tmp and the file is
    // refused. A folder outside gives a relative path such as "../other", which no canonical path
    // can match.
    const QString program = QFileInfo(programFolder).canonicalFilePath();
    const QString relative = QDir(QDir::cleanPath(programFolder)).relativeFilePath(folder);
    const QString expected = relative == QLatin1String(".") ? program : program + QLatin1Char('/') + relative;
    // canonicalFilePath() is empty for a path that does not exist, hence the separate test.
    return !program.isEmpty() && QFileInfo(folder).canonicalFilePath() == expected;
}
}  // namespace

UpdateWindow::UpdateWindow(TUpdateNetwork& network, TUpdateHost& host, TSettings settings, QWidget* parent)
    : QDialog(parent), network_(network), host_(host), settings_(std::move(settings))
{
    setObjectName(QStringLiteral("TForm_Update"));
    setWindowTitle(QStringLiteral("Updating"));
    setFixedSize(ClientWidth, ClientHeight);
    // CustomizeWindowHint with only the title hint leaves out the close button, so the user leaves
    // through Cancel or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);

    auto* title = new QLabel(QStringLiteral("Updating ..."), this);
    title->setObjectName(QStringLiteral("UpdatingLabel"));
    title->move(196, 16);
    title->adjustSize();

    Gauge1_ = new QProgressBar(this);
    Gauge1_->setObjectName(QStringLiteral("Gauge1"));
    Gauge1_->setAccessibleName(QStringLiteral("Download progress"));
    Gauge1_->setGeometry(22, 40, 393, 20);
    Gauge1_->setRange(0, GaugeSteps);
    Gauge1_->setTextVisible(true);
    Gauge1_->setAlignment(Qt::AlignCenter);
    SetPercent(0);

    Label1_ = new QLabel(QStringLiteral("[1/1]"), this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setGeometry(207, 64, 60, 18);

    Button_OK_ = new QPushButton(QStringLiteral("Download Now"), this);
    Button_OK_->setObjectName(QStringLiteral("Button_OK"));
    Button_OK_->setGeometry(22, 96, 100, 28);
    Button_OK_->hide();
    connect(Button_OK_, &QPushButton::clicked, this, &UpdateWindow::DownloadNow);

    bsSkinButton2_ = new QPushButton(QStringLiteral("Cancel"), this);
    bsSkinButton2_->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2_->setGeometry(351, 96, 64, 28);
    connect(bsSkinButton2_, &QPushButton::clicked, this, &UpdateWindow::CancelPressed);

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setSingleShot(true);
    Timer1_->setInterval(500);
    connect(Timer1_, &QTimer::timeout, this, &UpdateWindow::DownloadNow);

    // Closing goes through done(), which emits finished, so clean-up also happens on the
    // successful path, where FinishAll does not call Stop itself.
    connect(this, &QDialog::finished, this, [this] {
        Stop();
        Button_OK_->setEnabled(true);
    });
}

UpdateWindow::~UpdateWindow()
{
    // The transfer holds a plain pointer to a file in parts_, so it must go first. Left to the
    // members' own destruction, parts_, declared last, would be destroyed before it.
    if (transfer_)
        transfer_->disconnect(this);
    transfer_.reset();
    parts_.clear();
}

QString UpdateWindow::ExecutableName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Drops whatever an earlier run left, then opens the dialog; the download itself begins from
// showEvent through Timer1_. localPaths needs an entry for each URL, since StartFile uses the same
// index in both lists.
void UpdateWindow::Start(const QStringList& urls, const QStringList& localPaths)
{
    Stop();
    urls_ = urls;
    paths_ = localPaths;
    index_ = 0;
    SetPercent(0);
    Label1_->setText(QStringLiteral("[1/%1]").arg(urls_.size()));
    open();
}

void UpdateWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Timer1_->start();
}

void UpdateWindow::reject()
{
    // CancelPressed closes with done(), not reject(), which would lead straight back here.
    CancelPressed();
}

// Changes only the text on the bar; callers set the bar's value themselves because it runs on the
// finer GaugeSteps scale.
void UpdateWindow::SetPercent(int percent)
{
    Gauge1_->setFormat(QStringLiteral("%1 %").arg(percent));
}

void UpdateWindow::DownloadNow()
{
    // A second trigger during a run is ignored; otherwise clearing parts_ below would delete files
    // still being written.
    if (downloading_ || urls_.isEmpty())
        return;
    Button_OK_->setEnabled(false);
    downloading_ = true;
    receivedAny_ = false;
    deferred_ = false;
    index_ = 0;
    parts_.clear();
    StartFile();
}

void UpdateWindow::StartFile()
{
    const QString& target = paths_[index_];
    if (!MakeFolderFor(target, settings_.Paths().ProgramFolder())) {
        Fail(CreateError(target, QStringLiteral("The folder cannot be created inside the program folder.")));
        return;
    }
    const QFileInfo info(target);
    // The part sits in the target's own folder, so the later rename stays on one volume. For
    // "a.bin" the name is ".a.bin.", six characters chosen by Qt, then ".part".
    auto part = std::make_unique<TPartFile>(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
    if (!part->OpenUnbuffered()) {
        Fail(CreateError(target, part->errorString()));
        return;
    }
    // parts_ owns the file until the run ends. The vector holds pointers, so the sink stays valid
    // as later files are added, and parts_.back() is the file at index_.
    QTemporaryFile* sink = part.get();
    parts_.push_back(std::move(part));

    // StartFile can run inside the previous transfer's finished signal. Assigning over transfer_
    // directly would delete that object while it is still emitting.
    DropTransfer();
    transfer_ = std::make_unique<TUpdateTransfer>(network_, QUrl(urls_[index_], QUrl::StrictMode), sink, MaxFileBytes);
    connect(transfer_.get(), &TUpdateTransfer::lengthKnown, this, &UpdateWindow::OnLength);
    connect(transfer_.get(), &TUpdateTransfer::progressed, this, &UpdateWindow::OnProgress);
    connect(transfer_.get(), &TUpdateTransfer::finished, this, &UpdateWindow::OnFileFinished);
}

void UpdateWindow::OnLength(qint64)
{
    Gauge1_->setValue(0);
    SetPercent(0);
    Label1_->setText(QStringLiteral("[%1/%2]").arg(index_ + 1).arg(urls_.size()));
    emit fileStarted(index_ + 1, int(urls_.size()));
}

void UpdateWindow::OnProgress(qint64 received, qint64 length)
{
    receivedAny_ = true;
    // A length of zero or less counts as complete, which avoids dividing by zero. For 2,000 of
    // 3,000 bytes the bar goes to 667 and the text to 67 %.
    const double share = length > 0 ? double(received) / double(length) : 1.0;
    Gauge1_->setValue(int(share * GaugeSteps + 0.5));
    SetPercent(int(share * 100.0 + 0.5));
}

void UpdateWindow::OnFileFinished(TUpdateTransfer::Result result)
{
    // Messages can arrive while the Cancel question is open. The result is kept so that the run
    // neither moves on nor closes before the user answers; CancelPressed replays it if the answer
    // is to continue.
    if (asking_) {
        deferred_ = true;
        deferredResult_ = result;
        return;
    }
    using R = TUpdateTransfer::Result;
    switch (result) {
    case R::Complete:
        // A failure that shows only on flushing must stop the run before this file counts as
        // complete.
        if (!parts_.back()->flush()) {
            Fail(CreateError(paths_[index_], parts_.back()->errorString()));
            return;
        }
        // With three files, finishing the last raises index_ from 2 to 3, which is no longer below
        // the count, so placing begins.
        if (++index_ < urls_.size())
            StartFile();
        else
            FinishAll();
        return;
    case R::Unreachable:
        host_.Ask(this, TUpdateHost::Kind::Error, UpdateMessages::NoConnection, false);
        break;
    case R::TooLarge:
    case R::Incomplete:
    case R::TooSlow:
        host_.Ask(this, TUpdateHost::Kind::Error, UpdateMessages::DownloadError, false);
        break;
    case R::WriteFailed:
        // The text reads the transfer's counts and the part's error, so it has to be built before
        // Stop discards both.
        host_.Ask(this, TUpdateHost::Kind::Error,
            WriteFailureText(paths_[index_], *parts_.back(), transfer_->Length() - transfer_->Received()), false);
        break;
    // The code that cancelled the transfer also does the closing, so nothing is reported here.
    case R::Cancelled:
        return;
    }
    Stop();
    done(QDialog::Rejected);
}

void UpdateWindow::CancelPressed()
{
    if (!downloading_) {
        done(QDialog::Rejected);
        return;
    }
    if (receivedAny_) {
        asking_ = true;
        const bool stop = host_.Ask(this, TUpdateHost::Kind::Warning, UpdateMessages::ConfirmCancel, true);
        asking_ = false;
        if (!stop) {
            // asking_ is already false, so the kept result is handled as if it had just arrived.
            // Had the user chosen to stop, Stop would throw it away.
            if (deferred_) {
                deferred_ = false;
                OnFileFinished(deferredResult_);
            }
            return;
        }
    }
    Stop();
    done(QDialog::Rejected);
}

void UpdateWindow::FinishAll()
{
    DropTransfer();
    SetPercent(100);
    Gauge1_->setValue(GaugeSteps);
    // The list is written only after all files are in place, so a failed rename leaves Update.dat
    // untouched.
    if (!PlaceFiles() || !WriteUpdateList()) {
        Stop();
        done(QDialog::Rejected);
        return;
    }
    downloading_ = false;
    const TIniFile setup = settings_.Setup();
    setup.Edit([](TIniEditor& e) {
        e.Set(SetupKeys::Date_count, 0);
        e.Set(SetupKeys::Date, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    });
    host_.Ask(this, TUpdateHost::Kind::Information, UpdateMessages::Finished, false);
    const QString upgrade = settings_.Paths().ProgramFile(QStringLiteral("Upgrade"));
    // The application is ended only once the upgrade program has started. If it cannot start, the
    // user is told and the application keeps running, with the new files already placed.
    if (host_.StartProgram(upgrade))
        host_.EndApplication();
    else
        host_.Ask(this, TUpdateHost::Kind::Error,
            QStringLiteral("Cannot run \"%1\".").arg(QDir::toNativeSeparators(upgrade)), false);
    done(QDialog::Accepted);
}

bool UpdateWindow::PlaceFiles()
{
    // parts_ and paths_ match by index because StartFile adds one part per file, in order.
    for (size_t i = 0; i < parts_.size(); ++i) {
        QTemporaryFile& part = *parts_[i];
        const QString target = paths_[qsizetype(i)];
        part.close();
        // A replaced file keeps its permissions (the program itself stays executable).
        const QFileInfo old(target);
        // A new file needs explicit permissions because QTemporaryFile creates its files for the
        // owner alone.
        part.setPermissions(old.exists() ? old.permissions()
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The error_code form reports failure without throwing, and rename replaces an existing
        // target.
        std::error_code error;
        std::filesystem::rename(part.fileName().toStdString(), target.toStdString(), error);
        if (error) {
            host_.Ask(this, TUpdateHost::Kind::Error,
                CreateError(target, QString::fromStdString(error.message())), false);
            return false;
        }
        // From here the file belongs to the installation, so destroying the part object must not
        // remove anything.
        part.setAutoRemove(false);
    }
    return true;
}

bool UpdateWindow::WriteUpdateList()
{
    const QString path = settings_.Paths().ProgramFile(QStringLiteral("Update.dat"));
    QByteArray text = ExecutableName().toUtf8() + "\r\n";
    for (const QString& file : paths_)
        text += file.toUtf8() + "\r\n";
    QSaveFile list(path);
    // QSaveFile replaces the old list only at commit(), so a failed open or a short write leaves
    // the earlier Update.dat intact.
    if (!list.open(QIODevice::WriteOnly) || list.write(text) != text.size() || !list.commit()) {
        host_.Ask(this, TUpdateHost::Kind::Error, CreateError(path, list.errorString()), false);
        return false;
    }
    return true;
}

void UpdateWindow::Fail(const QString& text)
{
    host_.Ask(this, TUpdateHost::Kind::Error, text, false);
    Stop();
    done(QDialog::Rejected);
}

// Can be called repeatedly and with nothing running, as happens when a caller stops and done()
// then triggers the finished handler.
void UpdateWindow::Stop()
{
    // The transfer is cancelled before the file it writes to is destroyed.
    DropTransfer();
    parts_.clear();  // temporary files not placed are removed
    downloading_ = false;
    asking_ = false;
    deferred_ = false;
}

void UpdateWindow::DropTransfer()
{
    // Often called from the transfer's own signal: it is deleted once that returns.
    if (!transfer_)
        return;
    // Disconnecting first keeps any signal caused by Cancel() from re-entering OnFileFinished.
    transfer_->disconnect(this);
    transfer_->Cancel();
    // release() empties transfer_ at once, so a new transfer can take its place while the old one
    // waits for deletion.
    transfer_.release()->deleteLater();
}
