// TUpdateNetwork and TUpdateTransfer over QNetworkAccessManager.
#include "UpdateTransfer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace {
// Fetches one https address into memory or a sink and reports a single result. TUpdateNetwork
// prepares the request; TUpdateTransfer then follows the reply's signals: headers give the stated
// length, data is counted against it, and the end compares the two. Two timers bound the total
// time and the rate. Every ending, from whichever signal or timer, goes through Finish, which lets
// only the first result count.
constexpr int IdleTimeoutMs = 30000;  // a server that stops sending ends the transfer
}

TUpdateNetwork::TUpdateNetwork(QObject* parent) : QObject(parent)
{
    // This setting is static in Qt: it applies to the whole program, not just to this object.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void TUpdateNetwork::TrustCertificates(const QList<QSslCertificate>& certificates)
{
    extraTrust_ = certificates;
}

QNetworkReply* TUpdateNetwork::Get(const QUrl& url)
{
    // The caller has to handle the null; TUpdateTransfer reports it as Unreachable.
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return nullptr;
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to a copy of the default configuration, so the system's certificates stay valid and
    // other requests are unaffected.
    if (!extraTrust_.isEmpty())
        tls.addCaCertificates(extraTrust_);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Our own header keeps Qt from decompressing: the bytes counted are the bytes stated.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(IdleTimeoutMs);
    return manager_.get(request);
}

TUpdateTransfer::TUpdateTransfer(TUpdateNetwork& network, const QUrl& url, QIODevice* sink, qint64 maxLength,
    QObject* parent)
    : QObject(parent), sink_(sink), maxLength_(maxLength)
{
    reply_ = network.Get(url);
    if (!reply_) {
        // Report after the caller has connected to finished().
        QMetaObject::invokeMethod(this, [this] { Finish(Result::Unreachable); }, Qt::QueuedConnection);
        return;
    }
    connect(reply_, &QNetworkReply::metaDataChanged, this, &TUpdateTransfer::OnHeaders);
    connect(reply_, &QNetworkReply::readyRead, this, &TUpdateTransfer::OnData);
    connect(reply_, &QNetworkReply::finished, this, &TUpdateTransfer::OnFinished);

    const TTransferBounds& bounds = network.Bounds();
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { Finish(Result::TooSlow); });
    deadline_->start(bounds.totalMs);
    if (bounds.minBytesPerSecond > 0 && bounds.graceMs > 0) {
        // With the default bounds 2048 * 30000 / 1000 = 61440 bytes must arrive in each 30
        // seconds. The rate is a qint64, so the product is formed in 64 bits.
        minBytesPerCheck_ = bounds.minBytesPerSecond * bounds.graceMs / 1000;
        rateCheck_ = new QTimer(this);
        connect(rateCheck_, &QTimer::timeout, this, &TUpdateTransfer::CheckRate);
        rateCheck_->start(bounds.graceMs);
    }
}

void TUpdateTransfer::CheckRate()
{
    // Data still waiting in the reply counts as arrived.
    const qint64 arrived = received_ + (reply_ ? reply_->bytesAvailable() : 0);
    // Measured per period, not on average: 100000 bytes at the first check and 150000 at the
    // second make 50000, below 61440, so a fast start does not help later.
    if (arrived - receivedAtCheck_ < minBytesPerCheck_) {
        Finish(Result::TooSlow);
        return;
    }
    receivedAtCheck_ = arrived;
}

TUpdateTransfer::~TUpdateTransfer()
{
    if (reply_) {
        // abort() emits finished() at once; still connected, it would call OnFinished on an object
        // being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void TUpdateTransfer::Cancel()
{
    Finish(Result::Cancelled);
}

void TUpdateTransfer::OnHeaders()
{
    // The length is taken once; later header signals must not change it while data is being
    // counted.
    if (done_ || length_ >= 0)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return;  // a redirect: the next response's headers follow
    // Without a stated length a cut-off body could not be told from a whole one. A reply with no
    // HTTP status reads as 0 and fails here too.
    if (status < 200 || status >= 300 || !reply_->hasRawHeader("Content-Length")) {
        Finish(Result::Unreachable);
        return;
    }
    bool ok = false;
    const qint64 length = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0) {
        Finish(Result::Unreachable);
        return;
    }
    // Decided before any of the body is stored. A length equal to the limit passes.
    if (maxLength_ >= 0 && length > maxLength_) {
        Finish(Result::TooLarge);
        return;
    }
    length_ = length;
    emit lengthKnown(length_);
}

void TUpdateTransfer::OnData()
{
    if (done_)
        return;
    if (length_ < 0) {
        OnHeaders();
        // Checked again because OnHeaders may have finished the transfer, or a slot of lengthKnown
        // may have cancelled it.
        if (done_ || length_ < 0)
            return;
    }
    const QByteArray block = reply_->readAll();
    if (block.isEmpty())
        return;
    // Also holds the body to maxLength_, which length_ has already passed. With 100 stated and 90
    // received, a block of 11 is refused whole.
    if (received_ + block.size() > length_) {
        Finish(Result::TooLarge);
        return;
    }
    if (sink_) {
        // A file that takes part of a block (the disk filled up) says why only when the rest is
        // written again: a short count alone leaves its error text "Unknown error".
        for (qint64 written = 0; written < block.size();) {
            const qint64 n = sink_->write(block.constData() + written, block.size() - written);
            // Zero counts as failure as well, or the loop would never end.
            if (n <= 0) {
                sinkError_ = sink_->errorString();
                Finish(Result::WriteFailed);
                return;
            }
            written += n;
        }
    } else {
        body_ += block;
    }
    received_ += block.size();
    emit progressed(received_, length_);
}

void TUpdateTransfer::OnFinished()
{
    if (done_)
        return;
    // Takes in what is still unread before the count is judged; otherwise a complete transfer
    // could look Incomplete.
    OnData();
    if (done_)
        return;
    if (length_ < 0)
        Finish(Result::Unreachable);
    else
        Finish(received_ == length_ ? Result::Complete : Result::Incomplete);
}

void TUpdateTransfer::Finish(Result result)
{
    if (done_)
        return;
    // Set before abort() and the signal, so a call that comes back in here returns at once.
    done_ = true;
    result_ = result;
    if (deadline_)
        deadline_->stop();
    if (rateCheck_)
        rateCheck_->stop();
    if (reply_) {
        // Disconnected first, as abort() would otherwise call OnFinished. The reply is deleted
        // later because this may run inside one of its own signals.
        reply_->disconnect(this);
        if (reply_->isRunning())
            reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    // Comes last, when timers and reply are already settled, so a slot sees the final state.
    emit finished(result);
}
