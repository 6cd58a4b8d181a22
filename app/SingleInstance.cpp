// TSingleInstance: flock on the lock file, then a local socket for activation.
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr char MutexName[] = "Ozel_ReelforgePro";
// Requests: "activate\n" alone, or "open\n", one percent-encoded path per line and an empty line.
constexpr char ActivateRequest[] = "activate\n";
constexpr char OpenRequest[] = "open\n";
constexpr char ActivateReply[] = "ok\n";
// Bounds on what a connection may send: a path of PATH_MAX bytes, all encoded, fits a line.
constexpr qint64 MaxLineBytes = 3 * 4096 + 2;
constexpr int MaxFiles = 10000;
// The running instance may still be starting up when a second start asks it.
constexpr int ConnectPatienceMs = 3000;
constexpr int NoServerPatienceMs = 500;
}  // namespace

TSingleInstance::TSingleInstance(QString runtimeFolder, QString executablePath, QObject* parent)
    : QObject(parent), runtimeFolder_(std::move(runtimeFolder)), executablePath_(std::move(executablePath))
{
}

TSingleInstance::~TSingleInstance()
{
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString TSingleInstance::DefaultRuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString TSingleInstance::DefaultExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString TSingleInstance::LockFilePath() const
{
    return QDir(runtimeFolder_).filePath(QString::fromLatin1(MutexName) + QStringLiteral(".lock"));
}

QString TSingleInstance::ServerPath() const
{
    QString canonical = QFileInfo(executablePath_).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(executablePath_).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtimeFolder_).filePath(QStringLiteral("clipwright-") + QString::fromLatin1(hash.left(16)));
}

TSingleInstance::TOutcome TSingleInstance::Acquire(const QStringList& files)
{
    QDir().mkpath(runtimeFolder_);
    const QByteArray lockPath = QFile::encodeName(LockFilePath());
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file (no usable runtime folder) the program still runs rather than refusing.
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        StartServer();
        return soFirst;
    }
    ::close(lockFd_);
    lockFd_ = -1;
    return AskRunningInstance(files) ? soActivated : soSilent;
}

bool TSingleInstance::StartServer()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a run that ended without cleaning up.
    QLocalServer::removeServer(ServerPath());
    if (!server_->listen(ServerPath()))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            ServeConnection(socket);
    });
    return true;
}

void TSingleInstance::ServeConnection(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // What this connection asked for so far; lives as long as the socket.
    struct Request {
        bool open = false;
        QStringList files;
    };
    auto request = std::make_shared<Request>();
    auto answer = [this, socket, request] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(MaxLineBytes);
            if (!line.endsWith('\n')) {
                socket->abort();  // longer than any path: not our program talking
                return;
            }
            if (!request->open) {
                if (line == OpenRequest) {
                    request->open = true;
                    continue;
                }
                if (line == ActivateRequest) {
                    socket->write(ActivateReply);
                    socket->flush();
                    emit activationRequested();
                }
                socket->disconnectFromServer();
                return;
            }
            if (line != "\n") {
                if (request->files.size() >= MaxFiles) {
                    socket->abort();
                    return;
                }
                request->files << QString::fromUtf8(QByteArray::fromPercentEncoding(line.chopped(1)));
                continue;
            }
            socket->write(ActivateReply);
            socket->flush();
            const QStringList files = request->files;
            request->open = false;
            request->files.clear();
            socket->disconnectFromServer();
            emit filesReceived(files);
            emit activationRequested();
            return;
        }
        if (socket->bytesAvailable() > MaxLineBytes)
            socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, answer);
    answer();
}

bool TSingleInstance::AskRunningInstance(const QStringList& files) const
{
    QDeadlineTimer deadline(ConnectPatienceMs);
    const QString path = ServerPath();
    while (!deadline.hasExpired()) {
        // No socket file for a while: no instance of this program (a copy elsewhere holds the lock).
        if (!QFileInfo::exists(path)) {
            if (deadline.remainingTime() < ConnectPatienceMs - NoServerPatienceMs)
                return false;
            QThread::msleep(50);
            continue;
        }
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(500)) {
            if (files.isEmpty()) {
                socket.write(ActivateRequest);
            } else {
                QByteArray request(OpenRequest);
                for (const QString& file : files)
                    request += file.toUtf8().toPercentEncoding("/") + '\n';
                socket.write(request + '\n');
            }
            socket.waitForBytesWritten(1000);
            const bool answered = socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            return answered && socket.readLine(64) == ActivateReply;
        }
        QThread::msleep(100);
    }
    return false;
}
