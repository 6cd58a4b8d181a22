// FitToScreen: the window's children move into a scrolled page of the window's old size.
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {
// What the window manager adds above the client area: its title bar.
constexpr int TitleBarAllowance = 32;
}

void FitToScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || window->layout())
        return;
    const QSize room = screen->availableGeometry().size() - QSize(0, TitleBarAllowance);
    const QSize size = window->size();
    if (size.width() <= room.width() && size.height() <= room.height())
        return;

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("FittedPage"));
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        const bool hidden = child->isHidden();
        const QRect geometry = child->geometry();
        child->setParent(page);
        child->setGeometry(geometry);
        child->setVisible(!hidden);
    }
    page->setFixedSize(size);
    auto* area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("FittedArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    // A scroll bar for one direction takes room from the other: widen for it while the screen allows.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    QSize fitted = size.boundedTo(room);
    if (size.height() > room.height())
        fitted.setWidth(qMin(room.width(), size.width() + bar));
    if (size.width() > room.width())
        fitted.setHeight(qMin(room.height(), size.height() + bar));
    window->setFixedSize(fitted);
    area->setGeometry(QRect(QPoint(0, 0), fitted));
}
