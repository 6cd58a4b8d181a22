// Fusion with a dark or light palette and one style sheet: every window of the program gets its
// look here.
#include "ProgramStyle.h"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>

namespace ProgramStyle {
namespace {

// Fusion, except that a header text too long for its section ends in "…": Qt 6.4 cuts it off at
// both sides, which hides that anything is missing.
class TElidingHeaderStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style handed to it.
    TElidingHeaderStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (element == CE_HeaderLabel) {
            // The newer option type is tried first because such an option also passes the cast to
            // QStyleOptionHeader. Taking that branch would copy just the base part and lose the
            // added fields.
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeaderV2*>(option))
                return DrawElided(*header, painter, widget);
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
                return DrawElided(*header, painter, widget);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    // The option is taken by value, so its text can be shortened without touching the caller's.
    // The template keeps the option's full type in that copy.
    template <class Option>
    void DrawElided(Option header, QPainter* painter, const QWidget* widget) const
    {
        // With a section 100 pixels wide and a small icon size of 16, the text gets 100 - 16 - 2 =
        // 82 pixels.
        int room = header.rect.width();
        if (!header.icon.isNull())
            room -= pixelMetric(PM_SmallIconSize, &header, widget) + 2;  // the icon beside the text
        // In a section narrower than its icon the room would be negative, so it is held at 0. Text
        // that fits comes back unchanged.
        header.text = header.fontMetrics.elidedText(header.text, Qt::ElideRight, std::max(room, 0));
        // Calls the base class directly; going through this class's own drawControl would elide
        // again without end.
        QProxyStyle::drawControl(CE_HeaderLabel, &header, painter, widget);
    }
};

// The style sheet names its colours @name@; each has a dark and a light value.
struct TColourName {
    // Written without the @ signs, which StyleSheet adds when it searches.
    const char* name;
    const char* dark;
    const char* light;
};
// A name used in the sheet needs an entry here, or its @name@ stays in the text as it is and the
// rule is not valid. Both values must be given, as StyleSheet picks one by scheme.
const TColourName ColourNames[] = {
    {"window", "#23272f", "#f3f4f7"},
    {"panel", "#2b303a", "#ffffff"},
    {"border", "#3e4552", "#c9cdd6"},
    {"menuhover", "#3a4252", "#e2e6f0"},
    {"disabled", "#626977", "#a0a6b2"},
    {"text", "#e4e8f0", "#1f2330"},
    {"muted", "#969eae", "#6a7282"},
    {"field", "#b9c1d0", "#3d4454"},
    {"button", "#363c49", "#eceef3"},
    {"edge", "#4a5262", "#b8bdc8"},
    {"buttonhover", "#414958", "#e0e5f2"},
    {"pressed", "#2d323d", "#d4d9e6"},
    {"buttonoff", "#2c313b", "#f0f1f4"},
    {"edgeoff", "#383e4a", "#d8dbe2"},
    {"startoff", "#8c93a3", "#9aa0ac"},
    {"startedgeoff", "#454c5a", "#d0d4dc"},
    {"base", "#1e2128", "#ffffff"},
    {"readonly", "#c6ccd8", "#3d4454"},
    {"altrow", "#23262e", "#f6f7fa"},
    {"selection", "#465680", "#c7d2f0"},
    // The task list: the window's field colour in the dark look, a soft grey in the light one.
    {"list", "#1e2128", "#f2f2f2"},
    {"handle", "#e4e8f0", "#5d6678"},
    {"listhover", "#2a2f3a", "#e2e5f0"},
    {"listselection", "#4a5a96", "#5865b4"},
};

// The values follow the field order of TColors: Window, Panel, Base, Border, Text, TextMuted,
// TextDisabled, Accent, AccentHover. The first seven repeat the sheet's window, panel, base,
// border, text, muted and disabled, in both schemes (35, 39, 47 is #23272f), so a change to one
// belongs in the other table too.
const TColors DarkColours{{35, 39, 47}, {43, 48, 58}, {30, 33, 40}, {62, 69, 82}, {228, 232, 240}, {150, 158, 174},
    {98, 105, 119}, {115, 137, 202}, {185, 207, 252}};
const TColors LightColours{{243, 244, 247}, {255, 255, 255}, {255, 255, 255}, {201, 205, 214}, {31, 35, 48},
    {106, 114, 130}, {160, 166, 178}, {72, 96, 176}, {40, 64, 150}};

// Points at one of the two constant tables and is switched by Apply. It starts on the dark one, so
// Colors() can be used before any scheme is applied.
const TColors* current = &DarkColours;

// Colours written out as numbers, such as #7389ca, are the same in both schemes; those between @
// signs are filled in by StyleSheet. The names after # select widgets by objectName, and role or
// problem in brackets by a dynamic property, so renaming one in the code silently drops its rule.
const char* const StyleSheetText = R"(
QMainWindow, QDialog { background: @window@; }
QMenuBar { background: @panel@; border-bottom: 1px solid @border@; padding: 2px 4px; }
QMenuBar::item { padding: 4px 10px; border-radius: 4px; background: transparent; }
QMenuBar::item:selected { background: @menuhover@; }
/* A menu taller than the screen scrolls instead of running off it. */
QMenu { background: @panel@; border: 1px solid @border@; padding: 4px; menu-scrollable: 1; }
QMenu::item { padding: 5px 28px 5px 26px; border-radius: 4px; }
QMenu::item:selected { background: #7389ca; color: white; }
QMenu::item:disabled { color: @disabled@; }
QMenu::separator { height: 1px; background: @border@; margin: 4px 8px; }
QMenu::indicator { width: 14px; height: 14px; left: 6px; }

QLabel { color: @text@; background: transparent; }
QLabel[role="caption"] { color: @muted@; font-size: 11px; font-weight: 600; letter-spacing: 1px; }
QLabel[role="hint"] { color: @muted@; }
QLabel[role="field"] { color: @field@; }

QFrame#Panel1 { background: black; border: 1px solid @border@; border-radius: 6px; }
QFrame#PlayerBar, QFrame#SettingsPanel { background: @panel@; border: 1px solid @border@; border-radius: 6px; }

QSlider::groove:horizontal { height: 5px; background: @base@; border: 1px solid @edge@; border-radius: 3px; }
QSlider::handle:horizontal { width: 12px; margin: -5px 0; background: @handle@; border-radius: 6px; }
QSlider::handle:horizontal:disabled { background: @disabled@; }
QSlider#SOUND_VOL::sub-page:horizontal { background: #7389ca; border-radius: 3px; }
QWidget#PLAY_BAR { background: #7389ca; border-radius: 2px; }
QToolButton#SOUND_ON, QToolButton#SOUND_OFF { padding: 2px; }

QPushButton, QToolButton {
    color: @text@; background: @button@; border: 1px solid @edge@; border-radius: 5px;
    padding: 3px 10px;
}
QPushButton:hover, QToolButton:hover { background: @buttonhover@; border-color: #7389ca; }
QPushButton:pressed, QToolButton:pressed { background: @pressed@; }
QPushButton:disabled, QToolButton:disabled { color: @disabled@; background: @buttonoff@; border-color: @edgeoff@; }
QPushButton:default { border-color: #7389ca; }
/* The list's buttons share one row with the window at its narrowest. */
QWidget#ListButtons QPushButton { padding: 3px 6px; }

QPushButton#StartButton {
    color: white; font-size: 18px; font-weight: 600; border: 1px solid #8ea2e0; border-radius: 10px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8aa0e2, stop:1 #5a68bd);
    padding: 6px 18px; text-align: center;
}
QPushButton#StartButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9db0ec, stop:1 #6878cc);
}
QPushButton#StartButton:pressed { background: #5a68bd; }
QPushButton#StartButton:disabled { color: @startoff@; background: @button@; border-color: @startedgeoff@; }

QPushButton#LogoAddButton {
    color: white; font-size: 14px; font-weight: 600; border: 1px solid #8ea2e0; border-radius: 8px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #8aa0e2, stop:1 #5a68bd);
    padding: 8px 22px;
}
QPushButton#LogoAddButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #9db0ec, stop:1 #6878cc);
}

QLineEdit, QComboBox {
    color: @text@; background: @base@; border: 1px solid @edge@; border-radius: 4px;
    padding: 2px 6px; selection-background-color: #7389ca;
}
QLineEdit:read-only { color: @readonly@; }
QLineEdit:focus, QComboBox:focus { border-color: #7389ca; }
QLineEdit[problem="true"] { border-color: #d9534f; }
QComboBox:disabled { color: @disabled@; border-color: @edgeoff@; }
QComboBox::drop-down { border: none; width: 18px; }
QComboBox QAbstractItemView { background: @panel@; border: 1px solid @border@; selection-background-color: #7389ca; }

QTreeView { background: @base@; alternate-background-color: @altrow@; border: 1px solid @border@;
    border-radius: 6px; color: @text@; selection-background-color: @selection@; }
QTreeView#Tree1 { background: @list@; color: @text@; }
QTreeView#Tree1::item:selected { background: @listselection@; color: white; }
QTreeView#Tree1::item:hover:!selected { background: @listhover@; }
QHeaderView::section { background: @panel@; color: @field@; border: none; border-right: 1px solid @border@;
    padding: 4px 6px; }

QWidget#MAIN_LOGO { border: 1px solid @border@; border-radius: 6px; }
QWidget#profile_bar { border-radius: 4px; }

/* The file dialog's small tool buttons keep room for their icons. */
QFileDialog QToolButton { padding: 2px; }

QMessageBox { background: @panel@; }
QMessageBox QLabel { color: @text@; }

QToolTip { color: @text@; background: @panel@; border: 1px solid #7389ca; padding: 4px; }
)";

}  // namespace

QString StyleSheet(TScheme scheme)
{
    QString sheet = QString::fromLatin1(StyleSheetText);
    // The closing @ is part of the search, so "@button@" does not match the start of
    // "@buttonhover@" and the order of the table doesn't matter. No colour value contains an @, so
    // a replacement can't create a new name.
    for (const TColourName& colour : ColourNames)
        sheet.replace(QLatin1Char('@') + QLatin1String(colour.name) + QLatin1Char('@'),
            QLatin1String(scheme == TScheme::Light ? colour.light : colour.dark));
    return sheet;
}

namespace {

// The address of the desktop's settings portal on D-Bus. The path, interface, group and key serve
// both the single read and the change signal, so the two follow the same setting.
const char* const PortalService = "org.freedesktop.portal.Desktop";
const char* const PortalPath = "/org/freedesktop/portal/desktop";
const char* const PortalSettings = "org.freedesktop.portal.Settings";
const char* const AppearanceGroup = "org.freedesktop.appearance";
const char* const ColourSchemeKey = "color-scheme";

}  // namespace

int PortalSchemeValue(const QVariant& wrapped)
{
    QVariant value = wrapped;
    // Peels off as many D-Bus wrappers as there are: a 1 inside two variants and a bare 1 both
    // give 1.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const int scheme = value.toInt(&ok);
    // The failure value is -1 and not 0, because toInt also returns 0 when it fails and 0 could be
    // a real answer.
    return ok ? scheme : -1;
}

int ReadPortalColourScheme(QDBusConnection bus)
{
    // Without a session bus the answer is known at once, with no call to wait for.
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(PortalService), QLatin1String(PortalPath),
        QLatin1String(PortalSettings), QStringLiteral("Read"));
    call << QLatin1String(AppearanceGroup) << QLatin1String(ColourSchemeKey);
    // Blocks the calling thread for up to 1000 ms, so a portal that hangs delays the caller by a
    // second at most. An error or a timeout comes back as a message of another type and is turned
    // into -1 below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return PortalSchemeValue(reply.arguments().first());
}

// The callback is stored before the signal is connected, so it is in place for the first
// announcement. Watching() stays false if the bus is not connected or refuses the subscription;
// the object is then harmlessly idle. The slot is looked up by its text signature at run time, so
// a change to SettingChanged's parameters must be repeated in the SLOT text.
TSchemeWatcher::TSchemeWatcher(QDBusConnection bus, std::function<void(TScheme)> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed))
{
    // Any sender: the portal's unique name may change when it restarts.
    watching_ = bus.isConnected()
        && bus.connect(QString(), QLatin1String(PortalPath), QLatin1String(PortalSettings),
            QStringLiteral("SettingChanged"), this, SLOT(SettingChanged(QString, QString, QDBusVariant)));
}

void TSchemeWatcher::SettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal announces changes of other settings as well, so those are dropped here, as is a
    // change when no callback was given.
    if (group != QLatin1String(AppearanceGroup) || key != QLatin1String(ColourSchemeKey) || !changed_)
        return;
    // The new value goes through the same rules as at startup: if the user withdraws the
    // preference, GTK_THEME and then the dark look decide. The callback is also called when the
    // resulting scheme is the one already in use.
    changed_(SchemeFrom(PortalSchemeValue(value.variant()), qEnvironmentVariable("GTK_THEME")));
}

const TColors& Colors()
{
    // The reference is to a constant table and does not switch with the scheme, so call this again
    // after Apply instead of keeping it.
    return *current;
}

TScheme SchemeFrom(int portalValue, const QString& gtkTheme)
{
    if (portalValue == 1)
        return TScheme::Dark;
    if (portalValue == 2)
        return TScheme::Light;
    // Reached for -1 and for any portal value other than 1 and 2. A theme called "Adwaita:dark"
    // gives Dark and "Adwaita" gives Light; with the variable empty or unset the result is Dark.
    if (!gtkTheme.isEmpty())
        return gtkTheme.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? TScheme::Dark : TScheme::Light;
    return TScheme::Dark;
}

TScheme DesktopScheme()
{
    // Asks the portal each time and keeps nothing, so it can block for as long as
    // ReadPortalColourScheme waits.
    return SchemeFrom(ReadPortalColourScheme(QDBusConnection::sessionBus()), qEnvironmentVariable("GTK_THEME"));
}

QStyle* NewStyle()
{
    return new TElidingHeaderStyle;
}

void Apply(QApplication& app, TScheme scheme)
{
    // Switched before the style, palette and sheet are set, so that code which reads Colors()
    // while widgets react to those changes already gets the new scheme.
    current = scheme == TScheme::Light ? &LightColours : &DarkColours;
    const TColors& c = *current;
    // Once: a later change of look keeps the style object the windows already use.
    if (!dynamic_cast<TElidingHeaderStyle*>(app.style()))
        app.setStyle(NewStyle());
    // The palette serves what the style sheet does not cover, such as items painted straight from
    // palette roles.
    QPalette palette;
    palette.setColor(QPalette::Window, c.Window);
    palette.setColor(QPalette::WindowText, c.Text);
    palette.setColor(QPalette::Base, c.Base);
    palette.setColor(QPalette::AlternateBase, c.Panel);
    palette.setColor(QPalette::Text, c.Text);
    palette.setColor(QPalette::Button, c.Panel);
    palette.setColor(QPalette::ButtonText, c.Text);
    // Selected text is white in both schemes, so Accent has to stay dark enough to read white on.
    palette.setColor(QPalette::Highlight, c.Accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, c.Panel);
    palette.setColor(QPalette::ToolTipText, c.Text);
    palette.setColor(QPalette::PlaceholderText, c.TextMuted);
    palette.setColor(QPalette::Link, c.Accent);
    palette.setColor(QPalette::BrightText, Qt::white);
    // The calls above set a role for all colour groups, the disabled one included. This loop must
    // come after them, or the grey would be overwritten with the normal text colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.TextDisabled);
    app.setPalette(palette);

    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels, like the sizes in the style sheet, so the text keeps its proportion to the
    // paddings there.
    font.setPixelSize(12);
    app.setFont(font);
    // The sheet is built from the same scheme as the palette, so the two agree.
    app.setStyleSheet(StyleSheet(scheme));
}
}  // namespace ProgramStyle
