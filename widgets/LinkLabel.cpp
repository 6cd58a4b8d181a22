// LinkLabel: RGB(115, 137, 202) at rest, RGB(185, 207, 252) under the mouse, hand cursor.
#include "LinkLabel.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include "MessageBoxes.h"
#include "ProgramStyle.h"

namespace {

// A screen reader meets the label as a link named by its text, followed by its press action.
class TLinkAccessible : public QAccessibleWidget {
public:
    // The Link role tells a screen reader what the object is. The class keeps no state of its own
    // and reads the label again on each query.
    explicit TLinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* link = static_cast<const LinkLabel*>(object());
        // An accessible name set on the widget wins; otherwise the visible text serves, so a label
        // nobody named is still announced.
        if (t == QAccessible::Name)
            return link->accessibleName().isEmpty() ? link->text() : link->accessibleName();
        if (t == QAccessible::Value)
            return link->Address();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        // Goes through Activate, so a press from a screen reader emits clicked() and opens the
        // address just as a mouse click does.
        if (actionName == pressAction())
            static_cast<LinkLabel*>(object())->Activate();
    }
    // Enter and Space are handled in keyPressEvent and are not listed as shortcuts here.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* LinkFactory(const QString&, QObject* object)
{
    // Qt asks the factory about objects of other classes too. A null result means "not mine" and
    // lets Qt go on to its other factories.
    if (auto* link = qobject_cast<LinkLabel*>(object))
        return new TLinkAccessible(link);
    return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, const QString& urlPrefix, QWidget* parent)
    : QLabel(text, parent), urlPrefix_(urlPrefix)
{
    // A static local is initialised once per process, so the first label built installs the
    // factory and later ones don't add it again.
    static const bool announced = [] {
        QAccessible::installFactory(LinkFactory);
        return true;
    }();
    Q_UNUSED(announced);
    // Reached by Tab and opened by Enter or Space, as a browser's links are.
    setFocusPolicy(Qt::StrongFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    // The scheme applied last at this moment decides the colour. A later change of scheme reaches
    // the label with its next mouse or focus event, as those handlers read Colors() afresh.
    SetColour(ProgramStyle::Colors().Accent);
}

QColor LinkLabel::CurrentColour() const
{
    return palette().color(QPalette::WindowText);
}

QString LinkLabel::Address() const
{
    // The text is part of the address: "mailto:" with the text "a" gives "mailto:a". Changing the
    // label's text therefore changes what it opens.
    return urlPrefix_ + text();
}

void LinkLabel::SetColour(const QColor& colour)
{
    // The style sheet's label colour would override the palette; set both the same way.
    setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // CurrentColour reads this role back, so the palette entry has to follow the style sheet.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void LinkLabel::enterEvent(QEnterEvent* event)
{
    SetColour(ProgramStyle::Colors().AccentHover);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    SetColour(ProgramStyle::Colors().Accent);
    QLabel::leaveEvent(event);
}

void LinkLabel::Activate()
{
    // Listeners run before the address is opened. The top-level window is the parent of the
    // warning shown if opening fails.
    emit clicked();
    OpenWithDesktop(window(), QUrl(Address()));
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the label and released outside it opens nothing, which lets the
    // user back out of a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Activate();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        Activate();
        // The key is used up here; keys other than these three go on to QLabel.
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event)
{
    SetColour(ProgramStyle::Colors().AccentHover);
    QLabel::focusInEvent(event);
}

void LinkLabel::focusOutEvent(QFocusEvent* event)
{
    SetColour(ProgramStyle::Colors().Accent);
    QLabel::focusOutEvent(event);
}
