// The uninstaller's one window: the status texts, the current file and the progress bar while the
// listed files and folders are removed, then the final message.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QTimer;

class UninstallWindow : public QWidget {
    Q_OBJECT
public:
    // askFirst: ask the question before anything (only under the program's installed name).
    // programFolder: the folder of the running executable; the list and the prefix follow from it.
    UninstallWindow(bool askFirst, const QString& programFolder);

    // Set when the user declined or the list was refused: the program ends without removing.
    bool Aborted() const { return abort_; }
    // Set when the list was missing or not a list: the program ends with a failure status.
    bool ListRefused() const { return listRefused_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void RunRemoval();
    void RemoveDesktopEntries();
    // Waits while the window keeps painting.
    void Pause(int ms);

    bool abort_ = false;
    bool listRefused_ = false;
    bool working_ = false;
    std::string prefix_;
    std::vector<std::string> listLines_;  // as read, bytes kept: names need not be valid text
    QLabel* currentFile_ = nullptr;     // Label30
    QProgressBar* progress_ = nullptr;  // ProgressBar1
    QListWidget* lines_ = nullptr;      // ListBox1, hidden
    QTimer* startTimer_ = nullptr;      // Timer1
};

// Message boxes of the uninstaller. With CLIPWRIGHT_DISMISS_MESSAGES=1 in the environment each box
// closes itself shortly after showing (the question then counts as No), so that scripts and tests
// can run the program unattended.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);
void ShowMessage(QWidget* parent, const QString& title, const QString& text, bool questionIcon);
bool Unattended();
