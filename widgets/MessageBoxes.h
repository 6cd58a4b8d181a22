// Messages to the user: modal boxes in the program's look, log lines on the standard error stream,
// and the desktop's handlers for addresses, files and folders.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QUrl;
class QWidget;

enum class TMessageKind { Information, Warning, Question, Error };

// Whether a message also goes out as a log line (LogLine), so that a program that ends after it
// leaves a trace; a question that reports no fault stays quiet.
enum class TMessageEcho { Log, Quiet };

// One box as ShowMessage shows it, and as the test seam receives it.
struct TMessage {
    TMessageKind kind = TMessageKind::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // Shown as plain text: file names and the update server's words are never read as markup.
    QString text;
    QWidget* parent = nullptr;
    // How tests and readers find the box (QObject::objectName).
    QString objectName;
    // Empty: the kind's word ("Information", "Warning", "Question", "Error").
    QString caption;
    TMessageEcho echo = TMessageEcho::Log;
};

// Shows the message modally and returns the button pressed. Main thread only.
// CLIPWRIGHT_DISMISS_MESSAGES=1 in the environment closes each box itself shortly after showing
// it, answering DismissAnswer, so that a whole program can be run unattended on a failure path.
QMessageBox::StandardButton ShowMessage(TMessageKind kind, QMessageBox::StandardButtons buttons, const QString& text,
    QWidget* parent, const QString& objectName, const QString& caption = QString(),
    TMessageEcho echo = TMessageEcho::Log);

// The answer of a box closed without a choice: Cancel, else No, else its first button.
QMessageBox::StandardButton DismissAnswer(QMessageBox::StandardButtons buttons);

// The program's common warning: "Warning" with OK, found as "WarningBox".
void ShowWarning(QWidget* parent, const QString& text);

// Writes "Clipwright: <text>" and a line break to the standard error stream.
void LogLine(const QString& text);

// Opens a web or mail address, a file or a folder with the desktop's handler. When the desktop has
// none for it, says so in a warning (naming the path or address) and returns false.
bool OpenWithDesktop(QWidget* parent, const QUrl& url);

// Tests put a seam in place of every box: it gets each message (after its log line) and answers
// for the user. nullptr restores the boxes.
using TMessageSeam = std::function<QMessageBox::StandardButton(const TMessage& message)>;
void SetMessageSeam(TMessageSeam seam);
