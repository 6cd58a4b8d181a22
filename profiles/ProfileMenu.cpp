// TProfileMenu: the owner-drawn groups and items of the profile menu, Recent and User Defined.
#include "ProfileMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "Catalogue.h"
#include "ProfileIcons.h"
#include "ProfileRules.h"
#include "Settings.h"

namespace {

// Builds a popup of profile groups from the catalogue and the settings, and paints its rows
// itself. Build creates one submenu per group and fills it with item actions; each item's widget
// draws the profile and triggers the action when chosen, and AddItem has wired that trigger to the
// profileChosen signal. The last choice is held as a group name and a position, re-read from the
// settings on each opening and compared while painting. Build has to run before either Rebuild
// method, since both add items to groups that it creates. The proxy style at the end supplies the
// group rows, the frame and the scroller size that the item widgets reckon with.
const QColor MenuBackground(248, 248, 248);
const QColor HoverBackground(199, 211, 216);
const QColor MarkBackground(40, 118, 212);
const QColor TextColour(40, 61, 81);
const QColor DisabledTextColour(150, 160, 172);
const char* const GroupCaptions[pgCount] = {"Recent", "Common Video", "Common Audio", "SWF Video", "User Defined"};

// Sized in pixels because the row heights and drawing rectangles here are pixel counts too. The
// SansSerif hint steers the substitute where Tahoma is not installed.
QFont MenuFont(bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

// Takes the text by value because remove changes it in place. Without this the painter would draw
// the mnemonic marks as plain characters.
QString WithoutAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Climbs the QObject parents, starting with the widget itself. Gives nullptr for a widget outside
// a profile menu, so callers test the result.
TProfileMenu* RootMenuOf(const QWidget* widget)
{
    for (QObject* o = const_cast<QWidget*>(widget); o; o = o->parent())
        if (auto* root = qobject_cast<TProfileMenu*>(o))
            return root;
    return nullptr;
}

// The widget of a profile item: draws it and turns a click into the item's trigger.
class TProfileItemWidget : public QWidget {
public:
    TProfileItemWidget(TProfileItem* item, QWidget* parent) : QWidget(parent), item_(item)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        // Lets the item take the focus by Tab or click, which keyPressEvent and the focus
        // highlight depend on.
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(item->objectName());
        icon_ = ProfileIconPixmap(item->IconName());
        // The mask depends on the menu's height, which can change while this widget neither moves
        // nor resizes, so the parent's events are watched as well.
        if (parent)
            parent->installEventFilter(this);
    }

    // The measured height; grows by whole rows when this system's type wraps the description
    // into more lines than the measure allows for.
    QSize sizeHint() const override
    {
        const int measured = SubmenuItemHeight(int(item_->Description().size()));
        const QFontMetrics fm(MenuFont());
        // Wraps at the width paintEvent gives the description, 380 - 48 = 332 pixels; the huge
        // height only keeps the measure from being limited.
        const int textHeight =
            fm.boundingRect(QRect(0, 0, ProfileItemWidth - 48, 100000), Qt::TextWordWrap, item_->Description()).height();
        // Rounds up to whole lines: a text 31 pixels high at a line spacing of 15 gives (31 + 14)
        // / 15 = 3 lines.
        const int lines = item_->Description().isEmpty() ? 0 : (textHeight + fm.lineSpacing() - 1) / fm.lineSpacing();
        // The same formula as SubmenuItemHeight, with the lines really needed. Taking the larger
        // value means the item can grow beyond the measure but not shrink below it.
        return {ProfileItemWidth, qMax(measured, 17 * (lines + 1) + 10)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRect r = rect();
        const bool highlighted = underMouse() || hasFocus();
        const TProfileMenu* root = RootMenuOf(this);
        // Hover and focus win over the mark, so the last choice loses its blue while the pointer
        // is on it and regains it afterwards.
        const bool marked = !highlighted && root && root->IsLastChoice(item_);
        QColor background = highlighted ? HoverBackground : MenuBackground;
        QColor text = TextColour;
        if (marked) {
            background = MarkBackground;
            text = Qt::white;
        }
        p.fillRect(r, background);
        QFont bold = MenuFont(true);
        bold.setUnderline(true);
        p.setFont(bold);
        p.setPen(text);
        p.drawText(QRect(r.left() + 43, r.top(), r.width() - 48, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   WithoutAmpersands(item_->Caption()));
        // Painted after the row's background to keep the badge column in the menu's colour when
        // the row is highlighted or marked. The texts start at 43, clear of this 40 pixel strip.
        p.fillRect(QRect(r.left(), r.top(), 40, r.height()), MenuBackground);
        p.drawPixmap(r.left() + 4, r.top(), icon_);
        const QRect box(r.left() + 43, r.top() + 15, r.width() - 48, r.height() - 30);
        p.setFont(MenuFont());
        p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item_->Description());
    }

    // In a menu that scrolls, the items leave its scroll arrows in view: the menu draws the arrows
    // under its child widgets.
    void moveEvent(QMoveEvent*) override { UpdateMask(); }
    // Returns false so that the menu still handles its own resize after the mask has been brought
    // up to date.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            UpdateMask();
        return false;
    }
    void resizeEvent(QResizeEvent*) override { UpdateMask(); }

    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

    // A release outside the widget chooses nothing, so a press can be taken back by dragging off
    // the item.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Choose();
    }

    // Keys other than these go to the base class, which ignores them, so they travel on to the
    // menu for its own navigation.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            Choose();
        else
            QWidget::keyPressEvent(event);
    }

private:
    // Clips the item to the part of a shrunken menu between the two scroll arrows. A menu with its
    // full height has no arrows, so there the mask is removed.
    void UpdateMask()
    {
        const QWidget* menu = parentWidget();
        if (!menu || menu->height() >= menu->sizeHint().height()) {
            clearMask();
            return;
        }
        const int band = menu->style()->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, menu)
            + menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
        // With this menu's style the band is 14 + 1 = 15 pixels. In a menu 600 high the free part
        // is rows 15 to 584, so an item at 560 that is 44 high keeps its top 25 rows.
        const QRect shown(0, band, menu->width(), menu->height() - 2 * band);
        // A mask is given in the widget's own coordinates, hence the shift back by its position in
        // the menu.
        const QRect mine = geometry().intersected(shown).translated(-pos());
        // An empty region would clear the mask: one outside the widget hides it all.
        setMask(mine.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(mine));
    }

    void Choose()
    {
        // Close the whole menu chain first, as a normal menu choice does.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w))
                menu->hide();
        if (TProfileMenu* root = RootMenuOf(this))
            root->hide();
        // Comes last because a receiver of profileChosen may rebuild the group and so discard this
        // item; nothing after this call uses it.
        item_->trigger();
    }

    // The action that created this widget; not owned here.
    TProfileItem* item_;
    QPixmap icon_;
};

}  // namespace

// Copies the texts out of the profile, so the item does not depend on the record staying in place
// when the catalogue grows. The prefix keeps names apart when one profile is in two groups: index
// 12 is "H12" in Recent and "C12" in its own group.
TProfileItem::TProfileItem(QChar prefix, int index, const TFormat& profile, QObject* parent)
    : QWidgetAction(parent), index_(index), caption_(profile.Name), icon_(profile.Icon), description_(profile.Description)
{
    setObjectName(QString(prefix) + QString::number(index));
    setText(caption_);
    setData(index);
}

// Qt calls this when the action is put into a menu and passes that menu as the parent. UpdateMask,
// Choose and the search for the root menu rely on this parent.
QWidget* TProfileItem::createWidget(QWidget* parent)
{
    return new TProfileItemWidget(this, parent);
}

// Filtered-out items are counted too, since actions() also lists hidden ones, so typing in the
// search field does not move the mark. Gives -1 without a menu as parent or once the item has been
// removed from it.
int TProfileItem::Position() const
{
    // Among the group's profiles: the search field above them is not one.
    const auto* menu = qobject_cast<const QMenu*>(parent());
    if (!menu)
        return -1;
    int position = 0;
    for (QAction* a : menu->actions()) {
        if (a == this)
            return position;
        if (qobject_cast<TProfileItem*>(a))
            ++position;
    }
    return -1;
}

// The name sits on the group's menu action ("R1"), not on the submenu itself, which is called
// "R1_items".
QString TProfileItem::GroupName() const
{
    const auto* menu = qobject_cast<const QMenu*>(parent());
    return menu ? menu->menuAction()->objectName() : QString();
}

TProfileMenu::TProfileMenu(TProfileCatalogue& catalogue, const TSettings& settings, QWidget* parent)
    : QMenu(parent), catalogue_(catalogue), settings_(settings)
{
    setObjectName(QStringLiteral("PROMenu"));
    // Made from the style's name, so the proxy creates a base style of its own. Given the
    // application's style object, it would take ownership of it.
    setStyle(new TProfileMenuStyle(QApplication::style()->name()));
    // setStyle does not take ownership, so the menu becomes the parent and deletes the style with
    // itself.
    style()->setParent(this);
}

// Can be run again: the old groups go first, and with them the items and search fields they own.
void TProfileMenu::Build()
{
    clear();
    for (QMenu*& g : groups_) {
        delete g;  // with its search field
        g = nullptr;
    }
    // These pointers went stale with the groups, and AddSearchFields skips a group whose pointer
    // is set.
    std::fill(std::begin(searches_), std::end(searches_), nullptr);
    for (int n = 0; n < pgCount; ++n) {
        auto* group = new QMenu(QString::fromLatin1(GroupCaptions[n]), this);
        group->setObjectName(QStringLiteral("R%1_items").arg(n));
        // The groups are plain QMenus, so from this shared style they take the frame, metrics and
        // hints but not the group row's fixed size and drawing.
        group->setStyle(style());
        // This is the name compared with the stored last click; GroupName, IsLastChoice and
        // showEvent all depend on it.
        group->menuAction()->setObjectName(QStringLiteral("R%1").arg(n));
        group->menuAction()->setIcon(GroupIconPixmap(n));
        connect(group, &QMenu::aboutToShow, this, &TProfileMenu::RefreshLastClick);
        // A group taller than the screen scrolls within it instead of running off its edge.
        connect(group, &QMenu::aboutToShow, group, [this, group] {
            if (const QScreen* screen = this->screen())
                group->setMaximumHeight(screen->availableGeometry().height());
        });
        addMenu(group);
        groups_[n] = group;
    }
    RebuildRecent();
    for (int i = 0; i < catalogue_.Count(); ++i) {
        const int group = catalogue_.Formats[size_t(i)].categoryid;
        // Records of any other category get no item here. Recent is filled from the settings, not
        // by category.
        if (group >= pgCommonVideo && group <= pgUserDefined)
            AddItem(group, QLatin1Char('C'), i);
    }
    // Has to follow the filling, as it counts each group's items.
    AddSearchFields();
    RefreshLastClick();
}

// The cast holds because AddSearchFields is the one place that sets these actions, each time with
// a QLineEdit.
QLineEdit* TProfileMenu::SearchField(int n) const
{
    return searches_[n] ? static_cast<QLineEdit*>(searches_[n]->defaultWidget()) : nullptr;
}

// A group of 12 items gets no field, one of 13 does. Groups that already have one are skipped, so
// repeated calls add neither a second field nor second connections.
void TProfileMenu::AddSearchFields()
{
    for (int n = 0; n < pgCount; ++n) {
        QMenu* group = groups_[n];
        if (!group || searches_[n] || Items(n).size() <= SearchFrom)
            continue;
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("R%1_search").arg(n));
        field->setPlaceholderText(QStringLiteral("Type to filter"));
        field->setAccessibleName(QStringLiteral("Filter %1 profiles").arg(group->title()));
        field->setClearButtonEnabled(true);
        connect(field, &QLineEdit::textChanged, this, [this, n](const QString& text) { Filter(n, text); });
        connect(field, &QLineEdit::returnPressed, this, [this, n] { ChooseFirstShown(n); });
        auto* search = new QWidgetAction(group);
        // The action takes over the field and the group owns the action, so deleting the group
        // removes both.
        search->setDefaultWidget(field);
        group->insertAction(group->actions().value(0), search);
        searches_[n] = search;
        // Each opening starts unfiltered, with the field taking the keys.
        connect(group, &QMenu::aboutToShow, field, [field, group, search] {
            // Clearing a filled field emits textChanged, and Filter then shows all items again.
            field->clear();
            // aboutToShow comes before the menu is on screen, so the focus waits for the event
            // loop. With the group as context, the call is dropped if the group is deleted first.
            QTimer::singleShot(0, group, [group, search, field] {
                if (!group->isVisible())
                    return;
                group->setActiveAction(search);
                // A popup hands its keys to its focus widget.
                field->setFocus(Qt::PopupFocusReason);
            });
        });
    }
}

// Surrounding blanks and case do not matter: " mp4 " finds a caption with "MP4". Text made of
// blanks alone counts as empty and shows everything.
void TProfileMenu::Filter(int group, const QString& text)
{
    const QString wanted = text.simplified();
    for (TProfileItem* item : Items(group))
        item->setVisible(wanted.isEmpty() || item->Caption().contains(wanted, Qt::CaseInsensitive)
            || item->Description().contains(wanted, Qt::CaseInsensitive));
}

// Return in the search field takes the first item still visible, in menu order. Without a match
// nothing happens and the menu stays open.
void TProfileMenu::ChooseFirstShown(int group)
{
    for (TProfileItem* item : Items(group)) {
        if (item->isVisible()) {
            hide();  // the whole menu closes, as a click on the item closes it
            item->trigger();
            return;
        }
    }
}

// A skipped place leaves no gap: if place 1 is empty, the profile of place 2 becomes the item at
// position 0.
void TProfileMenu::RebuildRecent()
{
    ClearGroup(pgRecent);
    settings_.Setup().View([&](const TIniEditor& ini) {
        for (int k = 1; k <= ProFilesKeys::RecentCount; ++k) {
            const int index = ini.Read(ProFilesKeys::Recent(k));
            // A place that no longer names a profile (the catalogue changed) is left out.
            if (index != -1 && catalogue_.IsValidIndex(index))
                AddItem(pgRecent, QLatin1Char('H'), index);
        }
    });
    // An empty group would open as an empty box.
    groups_[pgRecent]->menuAction()->setEnabled(!Items(pgRecent).isEmpty());
}

// Meant to follow SaveProfileAs, which moves the stored slots and SavedSlotRecords together. Slot
// n, counted from 1, belongs to array element n - 1, and an item needs both an occupied slot and a
// valid record.
void TProfileMenu::RebuildUserDefined()
{
    ClearGroup(pgUserDefined);
    settings_.User().View([&](const TIniEditor& ini) {
        for (int n = 1; n <= SaveSlotKeys::SlotCount; ++n) {
            const int record = catalogue_.SavedSlotRecords[size_t(n - 1)];
            if (ini.Read(SaveSlotKeys::Index(n)) != -1 && catalogue_.IsValidIndex(record))
                AddItem(pgUserDefined, QLatin1Char('U'), record);
        }
    });
    // The group may just have grown past the limit for a search field.
    AddSearchFields();
}

// Returns a list of its own, so ClearGroup can remove actions while walking it. Hidden items are
// included and search fields are not.
QList<TProfileItem*> TProfileMenu::Items(int group) const
{
    QList<TProfileItem*> items;
    if (!groups_[group])
        return items;
    for (QAction* a : groups_[group]->actions())
        if (auto* item = qobject_cast<TProfileItem*>(a))
            items << item;
    return items;
}

// Both parts have to match, as a position alone would occur in several groups.
bool TProfileMenu::IsLastChoice(const TProfileItem* item) const
{
    return item->GroupName() == lastRoot_ && item->Position() == lastSubitem_;
}

// The group becomes the item's parent, which Position and GroupName look up. The index must be
// valid, as it is used unchecked.
void TProfileMenu::AddItem(int group, QChar prefix, int index)
{
    auto* item = new TProfileItem(prefix, index, catalogue_.Formats[size_t(index)], groups_[group]);
    connect(item, &QAction::triggered, this, [this, item] { emit profileChosen(item); });
    groups_[group]->addAction(item);
}

void TProfileMenu::ClearGroup(int group)
{
    if (!groups_[group])
        return;
    // The search field stays at the top.
    for (TProfileItem* item : Items(group)) {
        // Removed at once so that Items and Position stop seeing it, but deleted from the event
        // loop: an item whose own trigger led here must outlive that call.
        groups_[group]->removeAction(item);
        item->deleteLater();
    }
}

void TProfileMenu::RefreshLastClick()
{
    settings_.Setup().View([&](const TIniEditor& ini) {
        lastRoot_ = ini.Read(LastClickKeys::Root);
        lastSubitem_ = ini.Read(LastClickKeys::Subitem);
    });
}

// The wish to open a group is dropped only when a group matches the last click; with no match it
// stays set for the next showing.
void TProfileMenu::showEvent(QShowEvent* event)
{
    QMenu::showEvent(event);
    RefreshLastClick();
    if (!autoOpen_)
        return;
    for (int n = 0; n < pgCount; ++n) {
        QAction* groupAction = groups_[n] ? groups_[n]->menuAction() : nullptr;
        if (groupAction && groupAction->objectName() == lastRoot_) {
            autoOpen_ = false;
            // Open the group once the menu is on screen, as a click on its item would.
            QTimer::singleShot(0, this, [this, groupAction] {
                if (isVisible())
                    setActiveAction(groupAction);
            });
            break;
        }
    }
}

QSize TProfileMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                          const QWidget* widget) const
{
    if (type == CT_MenuItem && qobject_cast<const TProfileMenu*>(widget))
        return {GroupItemWidth, GroupItemHeight};
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void TProfileMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || !qobject_cast<const TProfileMenu*>(widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect r = option->rect;
    const bool enabled = option->state & State_Enabled;
    // A disabled group, such as an empty Recent, keeps the plain background even when selected.
    const bool highlighted = enabled && (option->state & State_Selected);
    const QColor text = enabled ? TextColour : DisabledTextColour;
    // Qt goes on to use this painter for other items, so the pen, brush, font and hint are
    // restored at the end.
    painter->save();
    painter->fillRect(r, highlighted ? MarkBackground : MenuBackground);
    QFont font = MenuFont();
    font.setPixelSize(11);  // the group names must leave room for the submenu arrow
    painter->setFont(font);
    painter->setPen(highlighted ? QColor(Qt::white) : text);
    painter->drawText(QRect(r.left() + 25, r.top() + 6, r.width() - 35, r.height() - 6), Qt::AlignLeft | Qt::AlignTop,
                      WithoutAmpersands(item->text));
    painter->fillRect(QRect(r.left(), r.top(), 22, r.height()), MenuBackground);
    item->icon.paint(painter, QRect(r.left() + 4, r.top() + 4, 16, 16));
    // The submenu arrow.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(highlighted ? QColor(Qt::white) : text);
    // In a row 25 high starting at 0 the centre is 12, and the added 0.5 puts the tip on the true
    // middle, 12.5.
    const QPointF tip(r.right() - 5, r.center().y() + 0.5);
    const QPointF arrow[] = {tip + QPointF(-3.5, -3.5), tip, tip + QPointF(-3.5, 3.5)};
    painter->drawPolygon(arrow, 3);
    painter->restore();
}

void TProfileMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
        painter->fillRect(option->rect, MenuBackground);
        painter->setPen(QColor(150, 162, 174));
        // A one pixel pen draws one pixel past the rectangle's width and height, so both shrink by
        // one to keep the right and bottom lines inside.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The panel width leaves room for the frame line. It and the scroller height also form the band
// that UpdateMask keeps free.
int TProfileMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_MenuPanelWidth: return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_SubMenuOverlap: return 0;
    case PM_MenuScrollerHeight: return 14;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int TProfileMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    // Makes a group that reaches its maximum height scroll instead of spreading over several
    // columns.
    if (hint == SH_Menu_Scrollable)
        return 1;
    if (hint == SH_Menu_SubMenuPopupDelay)
        return 150;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
