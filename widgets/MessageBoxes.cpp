// Warning boxes with a hook for tests and an unattended mode for whole-program runs.
#include "MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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
