// Messages to the user: modal boxes in the program's look, warning type with one OK button.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Shows text modally and returns when the user has closed the box. The text also goes to the
// standard error stream, so a program that ends after a message leaves a trace in logs.
void ShowWarning(QWidget* parent, const QString& text);

// Tests put a hook in place of the box (nullptr restores it). A process started with
// CLIPWRIGHT_DISMISS_MESSAGES=1 closes each box itself shortly after showing it, so that a whole
// program can be run unattended on a failure path.
using TMessageHook = std::function<void(const QString& text)>;
void SetMessageHook(TMessageHook hook);
