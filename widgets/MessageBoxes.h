// Messages to the user: modal boxes in the program's look, warning type with one OK button, and
// the desktop's handlers for addresses, files and folders.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Shows text modally and returns when the user has closed the box. The text also goes to the
// standard error stream, so a program that ends after a message leaves a trace in logs.
void ShowWarning(QWidget* parent, const QString& text);

// Opens a web or mail address, a file or a folder with the desktop's handler. When the desktop has
// none for it, says so in a warning (naming the path or address) and returns false.
bool OpenWithDesktop(QWidget* parent, const class QUrl& url);

// Tests put a hook in place of the box (nullptr restores it). A process started with
// CLIPWRIGHT_DISMISS_MESSAGES=1 closes each box itself shortly after showing it, so that a whole
// program can be run unattended on a failure path.
using TMessageHook = std::function<void(const QString& text)>;
void SetMessageHook(TMessageHook hook);
