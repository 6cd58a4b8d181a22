// One running instance per user. A lock file named after "Ozel_ReelforgePro" in the user's runtime
// folder decides who runs; the running instance listens on a local socket whose name comes from
// its executable's canonical path, so a second start of the same program can ask it to come to
// the front, while a copy from another folder finds nobody to ask and ends silently. A second start
// with files on its command line hands them over in the same request.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum TOutcome {
        soFirst,      // this process runs; requests arrive as filesReceived and activationRequested
        soActivated,  // another instance of this program runs and was asked to come to the front
        soSilent,     // another instance runs, but none of this program to activate
    };

    // runtimeFolder: the user's runtime folder; executablePath: this program's executable.
    TSingleInstance(QString runtimeFolder, QString executablePath, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The folders of this process: QStandardPaths' runtime location and /proc/self/exe.
    static QString DefaultRuntimeFolder();
    static QString DefaultExecutablePath();

    // files: absolute paths for the running instance to add when this process is not the first.
    TOutcome Acquire(const QStringList& files = {});

    QString LockFilePath() const;
    QString ServerPath() const;

signals:
    // A second start handed over files (emitted before its activationRequested).
    void filesReceived(const QStringList& files);
    void activationRequested();

private:
    bool StartServer();
    void ServeConnection(QLocalSocket* socket);
    bool AskRunningInstance(const QStringList& files) const;

    QString runtimeFolder_;
    QString executablePath_;
    int lockFd_ = -1;  // held (flock) for the life of the process when first
    QLocalServer* server_ = nullptr;
};
