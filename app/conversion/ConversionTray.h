// The notification-area icon of a batch: eleven progress pictures (tenths), a hint, and the menu
// "Open Window", "Pause"/"Resume", "Exit". It only reports what the user chose; the conversion
// controller decides what that means.
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <array>
#include <functional>

#include "TaskKinds.h"

class QAction;
class QMenu;

// Picture n (0..10) shows n tenths of a ring filled.
QIcon TrayProgressPicture(int tenths);

class ConversionTray : public QObject {
    Q_OBJECT
public:
    explicit ConversionTray(QObject* parent = nullptr);
    ~ConversionTray() override;

    void SetPicture(int index);
    int Picture() const { return picture_; }
    void SetHint(const QString& hint);
    QString Hint() const;

    // The pause item follows the batch: "Pause" while it runs, "Resume" while paused, otherwise
    // disabled with its last caption.
    void ShowBatchState(TBatchState state);
    QAction* OpenWindowItem() const { return openWindow_; }
    QAction* PauseItem() const { return pause_; }
    QAction* ExitItem() const { return exit_; }
    QMenu* Menu() const { return menu_; }

    void Show();
    void Hide();
    // A balloon from the icon; nothing while the icon is hidden (the windows show the news then).
    void ShowMessage(const QString& title, const QString& text);
    bool IsShown() const { return shown_; }
    // Whether the desktop has a tray to hold the icon; without one the program must not hide in it.
    bool Available() const { return available_ ? available_() : false; }
    void SetAvailabilityQuery(std::function<bool()> available) { available_ = std::move(available); }

signals:
    void openWindowRequested();
    void pauseRequested();   // the pause item chosen while the batch runs
    void resumeRequested();  // ... while it is paused
    void exitRequested();
    // A click on the icon: the main window comes to the foreground.
    void foregroundRequested();

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void PauseChosen();

    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* openWindow_;
    QAction* pause_;
    QAction* exit_;
    std::array<QIcon, 11> pictures_;
    int picture_ = 0;
    TBatchState state_ = TBatchState::Idle;
    bool shown_ = false;
    std::function<bool()> available_ = &QSystemTrayIcon::isSystemTrayAvailable;
};
