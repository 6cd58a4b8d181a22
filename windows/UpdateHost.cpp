// TDesktopUpdateHost: Qt message boxes, the desktop's browser, a detached process, quit.
#include "UpdateHost.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

bool TDesktopUpdateHost::Ask(QWidget* parent, Kind kind, const QString& text, bool withCancel)
{
    std::fprintf(stderr, "Clipwright: %s\n", text.toLocal8Bit().constData());
    const QMessageBox::Icon icon = kind == Kind::Information ? QMessageBox::Information
        : kind == Kind::Warning                                ? QMessageBox::Warning
                                                               : QMessageBox::Critical;
    const QString title = kind == Kind::Information ? QStringLiteral("Information")
        : kind == Kind::Warning                       ? QStringLiteral("Warning")
                                                      : QStringLiteral("Error");
    QMessageBox box(icon, title, text, withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("UpdateMessageBox"));
    box.setTextFormat(Qt::PlainText);  // the server's message is shown as text, never as markup
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());  // plain buttons, as everywhere in the program
    if (qEnvironmentVariableIntValue("CLIPWRIGHT_DISMISS_MESSAGES") == 1)
        QTimer::singleShot(300, &box, [&box] { box.done(QMessageBox::Cancel); });
    return box.exec() == QMessageBox::Ok;
}

void TDesktopUpdateHost::OpenLink(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

bool TDesktopUpdateHost::StartProgram(const QString& program)
{
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

void TDesktopUpdateHost::EndApplication()
{
    QCoreApplication::quit();
}
