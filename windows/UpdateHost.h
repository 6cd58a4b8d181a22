// What the online update asks of the program around it: message boxes, the web browser, starting
// the upgrade program and ending. The program uses TDesktopUpdateHost; tests record instead.
#pragma once

#include <QString>

class QWidget;

class TUpdateHost {
public:
    enum class Kind { Information, Warning, Error };
    virtual ~TUpdateHost() = default;

    // A modal box with OK (and Cancel when withCancel); true when OK was pressed.
    virtual bool Ask(QWidget* parent, Kind kind, const QString& text, bool withCancel) = 0;
    virtual void OpenLink(const QString& address) = 0;
    // Starts program (no arguments, working folder = its folder) detached; false when it did not start.
    virtual bool StartProgram(const QString& program) = 0;
    virtual void EndApplication() = 0;
};

class TDesktopUpdateHost : public TUpdateHost {
public:
    bool Ask(QWidget* parent, Kind kind, const QString& text, bool withCancel) override;
    void OpenLink(const QString& address) override;
    bool StartProgram(const QString& program) override;
    void EndApplication() override;
};
