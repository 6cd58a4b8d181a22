// The program's one look: palette colours, the style sheet and the fonts, applied once to the
// whole application, dark or light after the desktop's preference.
#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class QApplication;
class QDBusVariant;
class QStyle;

namespace ProgramStyle {

struct TColors {
    QColor Window, Panel, Base, Border, Text, TextMuted, TextDisabled;
    QColor Accent;       // also the link colour of the About window
    QColor AccentHover;  // link under the mouse
};

enum class TScheme { Dark, Light };

// The colours of the scheme applied last (dark before any).
const TColors& Colors();

// The desktop's preference: the settings portal's "color-scheme" (1 dark, 2 light), else a
// GTK_THEME naming a dark or a light theme, else the program's own dark look.
TScheme DesktopScheme();
// The portal's "color-scheme" as an integer from its D-Bus value, which comes wrapped in one or
// two variants depending on the portal's version; -1 when it is not a number.
int PortalSchemeValue(const QVariant& value);
// The portal's "color-scheme" read on bus; -1 when no portal answers within a second.
int ReadPortalColourScheme(QDBusConnection bus);
// portalValue: the portal's answer (-1: none); gtkTheme: the GTK_THEME variable.
TScheme SchemeFrom(int portalValue, const QString& gtkTheme);

// The style sheet of a scheme, its colours filled in.
QString StyleSheet(TScheme scheme);

// The program's widget style, the caller's to own: Fusion, whose header texts end in "…" where
// their section is too narrow.
QStyle* NewStyle();

void Apply(QApplication& app, TScheme scheme = TScheme::Dark);

// Follows the desktop's preference while the program runs: the settings portal announces a new
// "color-scheme" of "org.freedesktop.appearance" with its SettingChanged signal.
class TSchemeWatcher : public QObject {
    Q_OBJECT
public:
    TSchemeWatcher(QDBusConnection bus, std::function<void(TScheme)> changed, QObject* parent = nullptr);
    // False without a bus to listen on.
    bool Watching() const { return watching_; }

private slots:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::function<void(TScheme)> changed_;
    bool watching_ = false;
};
}  // namespace ProgramStyle
