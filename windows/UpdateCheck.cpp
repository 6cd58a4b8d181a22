// TUpdateCheck: description fetch and the decisions that follow it.
#include "UpdateCheck.h"

#include <QGuiApplication>
#include <QWidget>

#include "MessageBoxes.h"
#include "UpdateDescription.h"
#include "UpdateHost.h"
#include "UpdateMessages.h"
#include "UpdateWindow.h"

// Drives one update check from the fetch of the description to its outcome. Run sets busy_, puts
// up the wait cursor and starts an in-memory transfer; OnDescription takes its result, parses the
// text and asks the user through the host. End clears busy_ on every path, but when files are
// accepted it runs only once the update window closes. The transfer and the window share network_,
// so both must be gone before it is.
TUpdateCheck::TUpdateCheck(QString address, QString ownVersion, TUpdateHost& host, TSettings settings, QObject* parent)
    : QObject(parent), address_(std::move(address)), ownVersion_(std::move(ownVersion)), host_(host),
      settings_(std::move(settings))
{
}

TUpdateCheck::~TUpdateCheck()
{
    // fetch_ is set exactly while the override cursor is up, so an unfinished fetch means one
    // cursor is left to pop.
    if (fetch_) {
        fetch_->disconnect(this);
        QGuiApplication::restoreOverrideCursor();
    }
    delete window_;  // it downloads through our network
}

UpdateWindow* TUpdateCheck::Window(QWidget* dialogParent)
{
    // window_ turns null when a parent deletes the window, and the next call then builds a new
    // one. Otherwise dialogParent has no effect after the first call.
    if (!window_)
        window_ = new UpdateWindow(network_, host_, settings_, dialogParent);
    return window_;
}

void TUpdateCheck::Run(bool interactive, QWidget* dialogParent)
{
    if (busy_)
        return;
    busy_ = true;
    interactive_ = interactive;
    dialogParent_ = dialogParent;
    emit busyChanged(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fetch_ = std::make_unique<TUpdateTransfer>(network_, QUrl(address_, QUrl::StrictMode), nullptr, MaxDescriptionBytes);
    connect(fetch_.get(), &TUpdateTransfer::finished, this, &TUpdateCheck::OnDescription);
}

void TUpdateCheck::OnDescription(TUpdateTransfer::Result result)
{
    // The cursor goes first, so that the message boxes below do not open under a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    const QByteArray body = fetch_->Body();
    fetch_->disconnect(this);
    fetch_.release()->deleteLater();  // we are inside its signal
    QWidget* parent = dialogParent_;

    if (result == TUpdateTransfer::Result::Unreachable || result == TUpdateTransfer::Result::Incomplete
        || result == TUpdateTransfer::Result::TooSlow) {
        if (interactive_)
            host_.Ask(parent, TUpdateHost::Kind::Error, UpdateMessages::NoConnection, false);
        End();
        return;
    }
    // Only TooLarge gets here: without a sink there is no WriteFailed, and nothing cancels this
    // fetch. It is reported on scheduled runs too.
    if (result != TUpdateTransfer::Result::Complete) {
        LogLine(QStringLiteral("update description refused (over %1 bytes)").arg(MaxDescriptionBytes));
        host_.Ask(parent, TUpdateHost::Kind::Warning, UpdateMessages::ServerUnavailable, false);
        End();
        return;
    }

    TUpdateDescription d = ParseUpdateDescription(body, ownVersion_);
    QStringList localPaths;
    if (d.kind == TUpdateDescription::Kind::Files) {
        urls_ = d.urls;
        targets_ = d.targets;
        // Every file is checked before anything is asked or downloaded.
        for (qsizetype i = 0; i < d.urls.size() && d.kind == TUpdateDescription::Kind::Files; ++i) {
            QString why;
            // One refused file ends the loop and turns the whole description Malformed, so nothing
            // is downloaded in part. If all pass, localPaths[i] belongs to urls_[i].
            if (auto path = ResolveUpdateTarget(settings_.Paths().ProgramFolder(), d.urls[i], d.targets[i], &why))
                localPaths << *path;
            else {
                d.kind = TUpdateDescription::Kind::Malformed;
                d.error = why;
            }
        }
    }

    switch (d.kind) {
    case TUpdateDescription::Kind::NotNewer:
        if (interactive_)
            host_.Ask(parent, TUpdateHost::Kind::Information, UpdateMessages::NoUpdates, false);
        break;
    case TUpdateDescription::Kind::NoDownload:
        break;
    case TUpdateDescription::Kind::Malformed:
        LogLine(QStringLiteral("update description refused: ") + d.error);
        host_.Ask(parent, TUpdateHost::Kind::Warning, UpdateMessages::ServerUnavailable, false);
        break;
    case TUpdateDescription::Kind::Link:
        if (host_.Ask(parent, TUpdateHost::Kind::Information, d.message, true))
            host_.OpenLink(d.link);
        break;
    case TUpdateDescription::Kind::Files:
        if (host_.Ask(parent, TUpdateHost::Kind::Information, d.message, true)) {
            UpdateWindow* window = Window(parent);
            // "Update Now" stays disabled until the window closes.
            connect(window, &QDialog::finished, this, &TUpdateCheck::End, Qt::SingleShotConnection);
            // Start comes after the connect, so a window that closes early still reaches End.
            window->Start(urls_, localPaths);
            return;
        }
        break;
    }
    End();
}

void TUpdateCheck::End()
{
    // Cleared before the signal, so a slot that calls Run again is not turned away.
    busy_ = false;
    emit busyChanged(false);
}
