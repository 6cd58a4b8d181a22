// Warning boxes with a hook for tests and an unattended mode for whole-program runs.
#include "MessageBoxes.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {
TMessageHook& Hook()
{
    static TMessageHook hook;
    return hook;
}
}  // namespace

void SetMessageHook(TMessageHook hook)
{
    Hook() = std::move(hook);
}

void ShowWarning(QWidget* parent, const QString& text)
{
    std::fprintf(stderr, "Clipwright: %s\n", text.toLocal8Bit().constData());
    if (Hook()) {
        Hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("WarningBox"));
    box.button(QMessageBox::Ok)->setIcon(QIcon());  // plain buttons, as everywhere in the program
    if (qEnvironmentVariableIntValue("CLIPWRIGHT_DISMISS_MESSAGES") == 1)
        QTimer::singleShot(300, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

bool OpenWithDesktop(QWidget* parent, const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    const QString what = url.isLocalFile() ? url.toLocalFile() : url.toString();
    ShowWarning(parent, QStringLiteral("No application is set up to open %1 on this computer.").arg(what));
    return false;
}
