// HttpsTestServer: one request per connection, answered from the route table.
#include "HttpsTestServer.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <memory>

// Serves canned answers over TLS, one per connection. Start has to succeed first: it has openssl
// make a certificate and key, loads both and listens on a port the system picks, which Url then
// puts into addresses. Serve fills the route table; incomingConnection sets up TLS on a new
// socket, gathers the request and hands it to Answer, which counts it and replies in the route's
// mode. Held sockets wait in held_ until Release. Connections are handled through Qt signals, so
// the caller's event loop must run.
bool HttpsTestServer::Start(QString* error)
{
    const QString certPath = dir_.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certPath});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile cert(certPath), key(keyPath);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("certificate files missing");
        return false;
    }
    certificate_ = QSslCertificate(cert.readAll(), QSsl::Pem);
    key_ = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    if (certificate_.isNull() || key_.isNull() || !QSslSocket::supportsSsl()) {
        *error = QStringLiteral("no TLS support for the test certificate");
        return false;
    }
    if (!listen(QHostAddress::LocalHost)) {
        *error = errorString();
        return false;
    }
    return true;
}

QString HttpsTestServer::Url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void HttpsTestServer::Serve(const QString& path, const QByteArray& body, Mode mode)
{
    routes_.insert(path, {body, mode});
}

void HttpsTestServer::Release()
{
    for (auto& [socket, body] : held_) {
        // Null when the client has gone and its socket was deleted meanwhile. The headers went out
        // earlier, so only the body is written.
        if (socket) {
            socket->write(body);
            socket->disconnectFromHost();
        }
    }
    held_.clear();
}

void HttpsTestServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    // A request can arrive in pieces, so the bytes are kept across signals until the blank line
    // that ends the headers. The answered property then stops further data from bringing a second
    // answer.
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
        *request += socket->readAll();
        if (request->contains("\r\n\r\n") && !socket->property("answered").toBool()) {
            socket->setProperty("answered", true);
            Answer(socket, *request);
        }
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->startServerEncryption();
}

void HttpsTestServer::Answer(QSslSocket* socket, const QByteArray& request)
{
    // GET /a HTTP/1.1 splits into three parts and gives /a; a line without a space gives the empty
    // path.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    // Counted before the lookup, so requests that get a 404 count too.
    requests_[path] += 1;
    const auto route = routes_.constFind(path);
    if (route == routes_.cend()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (route->mode == Mode::RedirectToHttp) {
        socket->write("HTTP/1.1 302 Found\r\nConnection: close\r\nContent-Length: 0\r\nLocation: http://127.0.0.1:"
            + QByteArray::number(serverPort()) + path.toUtf8() + "\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    switch (route->mode) {
    case Mode::Normal:
    case Mode::Hold:
    case Mode::Trickle:
        head += "Content-Length: " + QByteArray::number(route->body.size()) + "\r\n";
        break;
    case Mode::Huge:
        head += "Content-Length: 1099511627776\r\n";
        break;
    case Mode::Truncated:
        head += "Content-Length: " + QByteArray::number(route->body.size() + 100) + "\r\n";
        break;
    // Without a length the closing marks the end of the body. The redirect has returned above and
    // is listed to keep the switch complete.
    case Mode::NoLength:
    case Mode::RedirectToHttp:
        break;
    case Mode::Overlong:
        // A body of 300 bytes is announced as 200. The body must have at least 100 bytes, or the
        // number turns negative.
        head += "Content-Length: " + QByteArray::number(route->body.size() - 100) + "\r\n";
        break;
    }
    socket->write(head + "\r\n");
    if (route->mode == Mode::Hold) {
        socket->flush();
        held_.append({socket, route->body});
        return;
    }
    if (route->mode == Mode::Trickle) {
        // The timer goes with the socket when the client gives up.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The lambda keeps its own copy of the body, because the route may be replaced while bytes
        // are still going out. A body of 3 bytes takes three ticks, about 150 ms, and the last one
        // closes the connection.
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = route->body] {
            socket->write(body.mid(*sent, 1));
            if (++*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(TrickleMs);
        return;
    }
    socket->write(route->body);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
}
