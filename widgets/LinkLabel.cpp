// LinkLabel: RGB(115, 137, 202) at rest, RGB(185, 207, 252) under the mouse, hand cursor.
#include "LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include "MessageBoxes.h"
#include "ProgramStyle.h"

LinkLabel::LinkLabel(const QString& text, const QString& urlPrefix, QWidget* parent)
    : QLabel(text, parent), urlPrefix_(urlPrefix)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    SetColour(ProgramStyle::Colors().Accent);
}

QColor LinkLabel::CurrentColour() const
{
    return palette().color(QPalette::WindowText);
}

QString LinkLabel::Address() const
{
    return urlPrefix_ + text();
}

void LinkLabel::SetColour(const QColor& colour)
{
    // The style sheet's label colour would override the palette; set both the same way.
    setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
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

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        OpenWithDesktop(window(), QUrl(Address()));
    }
    QLabel::mouseReleaseEvent(event);
}
