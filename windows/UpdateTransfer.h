// Downloads of the online update over HTTPS with the certificate checked: the description file
// into memory, the update's files into a file. Asynchronous: the caller's event loop runs on and
// a transfer reports through its signals.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

class QIODevice;
class QNetworkReply;
class QTimer;

// How long a transfer may take: the whole of it, and the rate it must keep over each grace
// period once the first has passed. A server that sends a byte now and then no longer holds the
// update open for ever (the idle timeout alone only ends a transfer that sends nothing).
struct TTransferBounds {
    int totalMs = 30 * 60 * 1000;
    int graceMs = 30 * 1000;
    qint64 minBytesPerSecond = 2048;
};

// One network access for the update: the system's proxy settings, the program's name as agent,
// redirects only to https, no compression (the length the server states is the length written).
class TUpdateNetwork : public QObject {
    Q_OBJECT
public:
    explicit TUpdateNetwork(QObject* parent = nullptr);

    // Certificates to trust besides the system's. Only tests call this, for their own server.
    void TrustCertificates(const QList<QSslCertificate>& certificates);

    // nullptr for anything but an https address.
    QNetworkReply* Get(const QUrl& url);

    // The bounds of the transfers started from now on.
    void SetBounds(const TTransferBounds& bounds) { bounds_ = bounds; }
    const TTransferBounds& Bounds() const { return bounds_; }

private:
    QNetworkAccessManager manager_;
    TTransferBounds bounds_;
    QList<QSslCertificate> extraTrust_;
};

class TUpdateTransfer : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Complete,    // exactly the stated length arrived
        Unreachable, // no connection, no trusted certificate, an error status, or no length stated
        TooLarge,    // the stated length is above the limit, or more data than stated arrived
        Incomplete,  // the data ended before the stated length
        WriteFailed, // the sink refused data (text in SinkError())
        Cancelled,
        TooSlow,     // the whole transfer outlasted its bound, or the rate fell below the minimum
    };

    // Starts at once. sink == nullptr keeps the body in memory (Body()). maxLength bounds the
    // stated length (-1: no bound).
    TUpdateTransfer(TUpdateNetwork& network, const QUrl& url, QIODevice* sink, qint64 maxLength,
        QObject* parent = nullptr);
    ~TUpdateTransfer() override;

    void Cancel();

    qint64 Length() const { return length_; }      // -1 until the server stated it
    qint64 Received() const { return received_; }
    const QByteArray& Body() const { return body_; }
    QString SinkError() const { return sinkError_; }
    bool Done() const { return done_; }
    Result Outcome() const { return result_; }

signals:
    void lengthKnown(qint64 length);
    void progressed(qint64 received, qint64 length);
    void finished(TUpdateTransfer::Result result);

private:
    void OnHeaders();
    void OnData();
    void OnFinished();
    void Finish(Result result);
    void CheckRate();

    QNetworkReply* reply_ = nullptr;
    QIODevice* sink_ = nullptr;
    qint64 maxLength_ = -1;
    qint64 length_ = -1;
    qint64 received_ = 0;
    QByteArray body_;
    QString sinkError_;
    QTimer* deadline_ = nullptr;
    QTimer* rateCheck_ = nullptr;
    qint64 minBytesPerCheck_ = 0;
    qint64 receivedAtCheck_ = 0;
    bool done_ = false;
    Result result_ = Result::Unreachable;
};
