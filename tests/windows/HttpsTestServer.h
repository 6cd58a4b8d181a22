// A small HTTPS server on 127.0.0.1 for the update tests: a certificate made by openssl when it
// starts, routes with the misbehaviours the tests need, all in the test's own event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

class HttpsTestServer : public QTcpServer {
    Q_OBJECT
public:
    enum class Mode {
        Normal,     // Content-Length and the whole body
        NoLength,   // the body without a Content-Length, ended by closing
        Truncated,  // a Content-Length above the body, then closed
        Hold,       // headers at once, the body only on Release()
        Overlong,   // a Content-Length 100 bytes short of the body, then all of it
        RedirectToHttp,  // 302 to the same path over plain http
        Trickle,    // Content-Length and the body one byte every TrickleMs
        Huge,       // a Content-Length of 1 TiB, then the body and closed
    };
    static constexpr int TrickleMs = 50;

    // Makes the certificate and listens; false with the reason in *error.
    bool Start(QString* error);
    QString Url(const QString& path) const;
    const QSslCertificate& Certificate() const { return certificate_; }

    void Serve(const QString& path, const QByteArray& body, Mode mode = Mode::Normal);
    void Release();  // sends the bodies of held requests
    int Requests(const QString& path) const { return requests_.value(path); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Route {
        QByteArray body;
        Mode mode = Mode::Normal;
    };
    void Answer(QSslSocket* socket, const QByteArray& request);

    QTemporaryDir dir_;
    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QString, Route> routes_;
    QHash<QString, int> requests_;
    QList<QPair<QPointer<QSslSocket>, QByteArray>> held_;
};
