// TDesktopUpdateHost: the program's message boxes, the desktop's browser, a detached process, quit.
#include "UpdateHost.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "MessageBoxes.h"

// Carries out the update's requests on the desktop, each with a single call. Ask maps the host's
// own kinds to those of the message boxes and counts any answer but OK as a no.
bool TDesktopUpdateHost::Ask(QWidget* parent, Kind kind, const QString& text, bool withCancel)
{
    const TMessageKind messageKind = kind == Kind::Information ? TMessageKind::Information
        : kind == Kind::Warning                                  ? TMessageKind::Warning
                                                                 : TMessageKind::Error;
    const QMessageBox::StandardButtons buttons = withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    return ShowMessage(messageKind, buttons, text, parent, QStringLiteral("UpdateMessageBox")) == QMessageBox::Ok;
}

void TDesktopUpdateHost::OpenLink(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

bool TDesktopUpdateHost::StartProgram(const QString& program)
{
    // The working folder is set to the program's own, whatever ours is at the moment.
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

void TDesktopUpdateHost::EndApplication()
{
    // Only asks the event loop to end; the call returns, and the caller's remaining code still
    // runs.
    QCoreApplication::quit();
}
