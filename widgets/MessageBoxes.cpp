// The one message box of the program, with its log line, its unattended mode and its test seam.
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {
// The one seam, shared by SetMessageSeam and ShowMessage. It is built on first use, so it is ready
// even for a message sent during static initialisation, and it starts empty, which means real
// boxes.
TMessageSeam& Seam()
{
    static TMessageSeam seam;
    return seam;
}

QMessageBox::Icon IconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Information:
        return QMessageBox::Information;
    case TMessageKind::Question:
        return QMessageBox::Question;
    case TMessageKind::Error:
        return QMessageBox::Critical;
    // Warning leaves the switch for the return below, which also serves as the result for a value
    // outside the enumeration.
    case TMessageKind::Warning:
        break;
    }
    return QMessageBox::Warning;
}

QString WordOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Information:
        return QStringLiteral("Information");
    case TMessageKind::Question:
        return QStringLiteral("Question");
    case TMessageKind::Error:
        return QStringLiteral("Error");
    case TMessageKind::Warning:
        break;
    }
    return QStringLiteral("Warning");
}
}  // namespace

void SetMessageSeam(TMessageSeam seam)
{
    Seam() = std::move(seam);
}

void LogLine(const QString& text)
{
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid throughout fprintf.
    std::fprintf(stderr, "Clipwright: %s\n", text.toLocal8Bit().constData());
}

QMessageBox::StandardButton DismissAnswer(QMessageBox::StandardButtons buttons)
{
    if (buttons & QMessageBox::Cancel)
        return QMessageBox::Cancel;
    if (buttons & QMessageBox::No)
        return QMessageBox::No;
    // Each standard button is one bit, so shifting walks them from the lowest value up. "First"
    // means the lowest bit, not the place on screen: for Yes and Save the answer is Save.
    for (unsigned b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(b)))
            return QMessageBox::StandardButton(b);
    }
    // Reached when the set holds no standard button at all.
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ShowMessage(TMessageKind kind, QMessageBox::StandardButtons buttons, const QString& text,
    QWidget* parent, const QString& objectName, const QString& caption, TMessageEcho echo)
{
    // Logged before the seam or the box, so the line is out even if the program is ended while the
    // box is open.
    if (echo == TMessageEcho::Log)
        LogLine(text);
    // Done before the seam is called, so that a test sees the same buttons a user would.
    if (!buttons)
        buttons = QMessageBox::Ok;  // as Qt would show it
    if (Seam())
        return Seam()({kind, buttons, text, parent, objectName, caption, echo});

    QMessageBox box(IconOf(kind), caption.isEmpty() ? WordOf(kind) : caption, text, buttons, parent);
    box.setObjectName(objectName);
    box.setTextFormat(Qt::PlainText);
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());  // plain buttons, as everywhere in the program
    // Tested after the seam, so an installed seam answers first. The timer fires inside the event
    // loop that exec() runs, and done() makes exec() return the chosen answer. With box as its
    // context, the timer is dropped if the box is closed and destroyed earlier.
    if (qEnvironmentVariableIntValue("CLIPWRIGHT_DISMISS_MESSAGES") == 1) {
        const QMessageBox::StandardButton answer = DismissAnswer(buttons);
        QTimer::singleShot(300, &box, [&box, answer] { box.done(answer); });
    }
    return QMessageBox::StandardButton(box.exec());
}

void ShowWarning(QWidget* parent, const QString& text)
{
    ShowMessage(TMessageKind::Warning, QMessageBox::Ok, text, parent, QStringLiteral("WarningBox"));
}

bool OpenWithDesktop(QWidget* parent, const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    // A local file is named by its plain path, without the "file:" scheme.
    const QString what = url.isLocalFile() ? url.toLocalFile() : url.toString();
    ShowWarning(parent, QStringLiteral("No application is set up to open %1 on this computer.").arg(what));
    return false;
}
