// Drop-down boxes that a screen reader announces by the name they were given (their label), with
// the chosen item as the value. Qt's own interface on Linux announces the chosen item as the name,
// so "Resolution: Keep Original" would be read as "Keep Original".
#pragma once

// Installs the interface for every QComboBox with an accessible name; boxes without one keep
// Qt's. Call it before the first box is asked for (a window's constructor); calling it again does
// nothing. Main thread only.
void AnnounceComboBoxesByName();
