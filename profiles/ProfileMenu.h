// PROMenu: the owner-drawn profile menu. Five groups (R0 Recent, R1 Common Video, R2 Common Audio,
// R3 SWF Video, R4 User Defined), each a submenu of profile items that show the profile's badge,
// name and description. The last choice stays marked, and opening the menu from the profile bar
// opens the last-used group by itself.
#pragma once

#include <QMenu>
#include <QProxyStyle>
#include <QWidgetAction>

#include "TFormat.h"

class QLineEdit;
class TProfileCatalogue;
class TSettings;

// One profile item: a widget action whose widget draws the profile and triggers on a click.
class TProfileItem : public QWidgetAction {
    Q_OBJECT
public:
    // prefix: 'C' group item, 'H' Recent item, 'U' item rebuilt after "Save as".
    TProfileItem(QChar prefix, int index, const TFormat& profile, QObject* parent);
    int ProfileIndex() const { return index_; }
    QString Caption() const { return caption_; }
    QString IconName() const { return icon_; }
    QString Description() const { return description_; }
    // Position of the item within its submenu, from 0.
    int Position() const;
    // Name of the item's group ("R0" ... "R4").
    QString GroupName() const;

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    int index_;
    QString caption_, icon_, description_;
};

class TProfileMenu : public QMenu {
    Q_OBJECT
public:
    TProfileMenu(TProfileCatalogue& catalogue, const TSettings& settings, QWidget* parent = nullptr);

    // Clears the menu and creates the five groups with their items.
    void Build();
    void RebuildRecent();
    // After "Save as": one item per occupied Save_N slot, newest first.
    void RebuildUserDefined();

    QMenu* Group(int n) const { return groups_[n]; }
    // The search field at the top of a group longer than SearchFrom items; nullptr for others.
    QLineEdit* SearchField(int n) const;
    static constexpr int SearchFrom = 12;
    QList<TProfileItem*> Items(int group) const;

    // Set by pressing the profile bar; cleared once the last-used group has been opened.
    void SetAutoOpen(bool on) { autoOpen_ = on; }
    bool AutoOpen() const { return autoOpen_; }

    // Whether the item is the marked last choice ([LastClick] Root and Subitem).
    bool IsLastChoice(const TProfileItem* item) const;
    // Re-reads [LastClick] of Setup.ini (done whenever the menu or a group opens).
    void RefreshLastClick();

signals:
    void profileChosen(TProfileItem* item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddItem(int group, QChar prefix, int index);
    void ClearGroup(int group);
    // Puts the search field at the top of each long group (again after a rebuild).
    void AddSearchFields();
    void Filter(int group, const QString& text);
    void ChooseFirstShown(int group);

    TProfileCatalogue& catalogue_;
    const TSettings& settings_;
    QMenu* groups_[pgCount] = {};
    QWidgetAction* searches_[pgCount] = {};
    bool autoOpen_ = false;
    QString lastRoot_;
    int lastSubitem_ = -1;
};

// Measures and draws the five group items and the menus' frames.
class TProfileMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// Item sizes of the menu.
constexpr int GroupItemWidth = 130;
constexpr int GroupItemHeight = 25;
constexpr int ProfileItemWidth = 380;
