// The accessibility walk of a window as a screen-reader and keyboard user meets it: every
// interactive control has a name of its own, and Tab reaches every enabled one. Qt Widgets only.
#pragma once

#include <QStringList>

class QWidget;

namespace testsupport {

// Each interactive control of window whose announced name is empty or padded with spaces, is not
// the name it was given, is a drop-down box with no name of its own (announced by its chosen
// item), or is another control's too.
QStringList UnnamedControls(QWidget* window);

// Each enabled interactive control of the shown window that Tab never reaches, starting from the
// focus and pressing Tab until the focus comes round again.
QStringList UnreachableControls(QWidget* window);

// Both walks on every page of every tab widget of the shown window.
QStringList AccessFaults(QWidget* window);

}  // namespace testsupport
