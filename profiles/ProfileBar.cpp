// TProfileBar: the painted profile bar with its three bands and the ways it opens the menu.
#include "ProfileBar.h"

#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ProfileIcons.h"

namespace {

// Screen readers meet the bar as the drop-down box it acts as: named "Profile", the chosen
// profile as its value, and its menu opened by the box's actions.
class TProfileBarAccessible : public QAccessibleWidget {
public:
    explicit TProfileBarAccessible(TProfileBar* bar) : QAccessibleWidget(bar, QAccessible::ComboBox) {}

    // Only the value is answered here; the name set in the bar's constructor comes from the base
    // class.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Bar()->Caption();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both actions send the signal a mouse press sends, so the menu opens by the same path.
    void doAction(const QString& actionName) override
    {
        if (actionName == showMenuAction() || actionName == pressAction())
            emit Bar()->pressed();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because ProfileBarFactory creates this interface for a TProfileBar only.
    TProfileBar* Bar() const { return static_cast<TProfileBar*>(object()); }
};

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* ProfileBarFactory(const QString&, QObject* object)
{
    if (auto* bar = qobject_cast<TProfileBar*>(object))
        return new TProfileBarAccessible(bar);
    return nullptr;
}

}  // namespace

TProfileBar::TProfileBar(QWidget* parent) : QWidget(parent)
{
    // A static initialiser runs once, so the factory is installed with the first bar and not again
    // for later ones.
    static const bool announced = [] {
        QAccessible::installFactory(ProfileBarFactory);
        return true;
    }();
    Q_UNUSED(announced);
    setObjectName(QStringLiteral("profile_bar"));
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(BarWidth, BarHeight);  // its size outside a layout; a layout may widen or narrow it
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Choose the output profile"));
    // Reachable by Tab and opened by Space, Enter or Alt+Down like a drop-down box.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Profile"));
}

void TProfileBar::SetProfile(const QString& caption, int category)
{
    // Menu captions mark their shortcut letter with an ampersand, which the bar would draw as a
    // character: M&P4 becomes MP4.
    caption_ = QString(caption).remove(QLatin1Char('&'));
    category_ = category;
    hint_ = false;
    UpdateAccessibleValue();
}

void TProfileBar::SetHint(const QString& hint)
{
    caption_ = hint;
    // Below 1, so paintEvent draws no group icon beside the hint.
    category_ = 0;
    hint_ = true;
    UpdateAccessibleValue();
}

void TProfileBar::UpdateAccessibleValue()
{
    setAccessibleDescription(caption_);
    update();
    // Sent after caption_ has changed, since a screen reader may answer by asking for the value at
    // once.
    QAccessibleValueChangeEvent event(this, caption_);
    QAccessible::updateAccessibility(&event);
}

// Uses repaint, which draws before it returns, so the pressed band is on screen before
// mousePressEvent goes on to open the menu. A queued update could wait behind the menu.
void TProfileBar::PaintProfileBar(Band band)
{
    band_ = band;
    repaint();
}

QPixmap TProfileBar::BandPixmap(Band band, int width)
{
    // The lower limit leaves room for the arrow and keeps the pixmap from being null at width 0,
    // where nothing could be painted.
    const int w = qMax(width, 30);
    QPixmap pixmap(w, BarHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Both tables are indexed by Band, so their order must follow the enum: normal, hover,
    // pressed.
    static const QColor tops[] = {QColor(72, 128, 196), QColor(96, 156, 226), QColor(40, 88, 150)};
    static const QColor bottoms[] = {QColor(38, 82, 140), QColor(52, 108, 178), QColor(58, 112, 178)};
    QLinearGradient g(0, 0, 0, BarHeight);
    g.setColorAt(0, tops[band]);
    g.setColorAt(1, bottoms[band]);
    p.fillRect(pixmap.rect(), g);
    // A soft top highlight and a dark bottom line give the bar its raised look.
    p.fillRect(QRect(0, 0, w, 1), band == bdPressed ? QColor(30, 60, 100) : QColor(255, 255, 255, 90));
    p.fillRect(QRect(0, BarHeight - 1, w, 1), QColor(20, 45, 80));
    // The drop-down sign at the right end.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(248, 248, 248));
    // At width 489 the centre is 475 by 11.5, and the arrow reaches from 470 to 480 across and
    // from 8.5 to 14.5 down.
    const QPointF c(w - 14, BarHeight / 2.0 + 1);
    const QPointF arrow[] = {c + QPointF(-5, -3), c + QPointF(5, -3), c + QPointF(0, 3)};
    p.drawPolygon(arrow, 3);
    return pixmap;
}

void TProfileBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, BandPixmap(band_, width()));
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setBold(!hint_);
    font.setItalic(hint_);
    p.setFont(font);
    p.setPen(hint_ ? QColor(214, 222, 238) : QColor(248, 248, 248));
    // Leaves 25 pixels on each side, for the 16-pixel icon at the left and the arrow at the right:
    // 439 remain of 489. Longer text is elided to this width.
    const QRect textArea(25, 3, width() - 50, BarHeight - 4);
    p.drawText(textArea, Qt::AlignLeft | Qt::AlignTop,
               p.fontMetrics().elidedText(ShownText(), Qt::ElideRight, textArea.width()));
    if (category_ >= 1)
        p.drawPixmap(5, 2, GroupIconPixmap(category_, 16));
    if (hasFocus()) {
        p.setPen(QPen(QColor(248, 248, 248), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// The opening keys end here; the others go to the base class, which leaves them for the parent
// widget.
void TProfileBar::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool altDown = key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || altDown || key == Qt::Key_F4) {
        emit pressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Repaints because the dotted frame in paintEvent depends on the focus; focusOutEvent does the
// same to remove it.
void TProfileBar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TProfileBar::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TProfileBar::enterEvent(QEnterEvent*)
{
    PaintProfileBar(bdHover);
}

void TProfileBar::leaveEvent(QEvent*)
{
    PaintProfileBar(bdNormal);
}

void TProfileBar::mousePressEvent(QMouseEvent* event)
{
    // The right button changes neither the band nor the menu, and its release is ignored likewise.
    if (event->button() == Qt::RightButton)
        return;
    PaintProfileBar(bdPressed);
    emit pressed();
}

void TProfileBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        PaintProfileBar(bdNormal);
}
