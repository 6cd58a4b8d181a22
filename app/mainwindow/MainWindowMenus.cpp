// MainWindow's menu bar: five menus with their items in order and initial states, and the Help
// actions that open the maker's addresses and the help file.
#include "MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QUrl>

#include "MessageBoxes.h"
#include "AboutWindow.h"
#include "PreferencesWindow.h"
#include "PreviewPane.h"
#include "Artwork.h"
#include "BuildSettings.h"
#include "SplashWindow.h"

namespace {

using Artwork::TIcon;

// Appends to the end of the menu, so the order of the calls is the order on screen. The menu owns
// the action, and the object name lets it be looked up apart from its visible text. An item made
// with enabled = false starts grey, and a disabled action does not trigger, by its shortcut
// either.
QAction* Item(QMenu* menu, const QString& name, const QString& text, bool enabled = true)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setEnabled(enabled);
    return action;
}

// The bar owns the menu and shows menus in the order they were added.
QMenu* Menu(QMenuBar* bar, const QString& name, const QString& title)
{
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(name);
    return menu;
}

}  // namespace

// The call order gives the bar File, Edit, Tools, Actions, Help. BuildHelpMenu also has to come
// after BuildFileAndEditMenus because it connects the Preferences item created there.
void MainWindow::BuildMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    BuildFileAndEditMenus();
    BuildToolsAndActionsMenus();
    BuildHelpMenu();
}

void MainWindow::BuildFileAndEditMenus()
{
    // A reference, not a copy: the pointers stored here are used later by other methods, for
    // example CreateTools connecting Effects and Crop.
    TMainMenus& m = menus_;
    m.File = Menu(menuBar(), QStringLiteral("FileMenu"), QStringLiteral("&File"));
    m.AddFiles = Item(m.File, QStringLiteral("AddFilesItem"), QStringLiteral("&Add Files"));
    m.AddFiles->setIcon(Artwork::Icon(TIcon::AddFiles));
    m.AddFolder = Item(m.File, QStringLiteral("AddFolderItem"), QStringLiteral("Add F&older"));
    m.AddFolder->setIcon(Artwork::Icon(TIcon::Folder));
    m.Information = Item(m.File, QStringLiteral("InformationItem"), QStringLiteral("&Information"), false);
    m.Information->setIcon(Artwork::Icon(TIcon::Info));
    m.Preferences = Item(m.File, QStringLiteral("PreferencesItem"), QStringLiteral("&Preferences..."));
    m.Preferences->setIcon(Artwork::Icon(TIcon::Settings));
    m.File->addSeparator();
    m.Exit = Item(m.File, QStringLiteral("ExitItem"), QStringLiteral("E&xit"));
    m.Exit->setIcon(Artwork::Icon(TIcon::Exit));
    // The standard key lets Qt pick the platform's own binding for opening; Exit below has a fixed
    // combination.
    m.AddFiles->setShortcut(QKeySequence::Open);
    m.Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Leaves through close(), so the window's close event runs and can still refuse, which
    // quitting the application directly would bypass.
    connect(m.Exit, &QAction::triggered, this, &QWidget::close);

    m.Edit = Menu(menuBar(), QStringLiteral("EditMenu"), QStringLiteral("&Edit"));
    m.Remove = Item(m.Edit, QStringLiteral("RemoveItem"), QStringLiteral("&Remove"), false);
    m.Remove->setIcon(Artwork::Icon(TIcon::Remove));
    m.Clear = Item(m.Edit, QStringLiteral("ClearItem"), QStringLiteral("C&lear"), false);
    m.ClearDone = Item(m.Edit, QStringLiteral("ClearDoneItem"), QStringLiteral("Clear &Done Entries"), false);
    m.SelectAll = Item(m.Edit, QStringLiteral("SelectAllItem"), QStringLiteral("Select &All"), false);
    m.ProfileSettings = Item(m.Edit, QStringLiteral("ProfileSettingsItem"), QStringLiteral("Profile &Settings"), false);
    m.CheckAll = Item(m.Edit, QStringLiteral("CheckAllItem"), QStringLiteral("&Check All"), false);
    m.Remove->setShortcut(QKeySequence::Delete);
    m.SelectAll->setShortcut(QKeySequence::SelectAll);
    m.UncheckAll = Item(m.Edit, QStringLiteral("UncheckAllItem"), QStringLiteral("&Uncheck All"), false);
}

void MainWindow::BuildToolsAndActionsMenus()
{
    TMainMenus& m = menus_;
    m.Tools = Menu(menuBar(), QStringLiteral("ToolsMenu"), QStringLiteral("&Tools"));
    m.AddProfile = Item(m.Tools, QStringLiteral("AddProfileItem"), QStringLiteral("Add &Profile"), false);
    m.Merge = Item(m.Tools, QStringLiteral("MergeItem"), QStringLiteral("&Merge"), false);
    m.Merge->setIcon(Artwork::Icon(TIcon::Merge));
    m.Clip = Item(m.Tools, QStringLiteral("ClipItem"), QStringLiteral("&Clip"), false);
    m.Clip->setIcon(Artwork::Icon(TIcon::Clip));
    m.Crop = Item(m.Tools, QStringLiteral("CropItem"), QStringLiteral("C&rop"), false);
    m.Crop->setIcon(Artwork::Icon(TIcon::Crop));
    m.Effects = Item(m.Tools, QStringLiteral("EffectsItem"), QStringLiteral("&Effects"), false);
    m.Effects->setIcon(Artwork::Icon(TIcon::Effect));

    m.Actions = Menu(menuBar(), QStringLiteral("ActionsMenu"), QStringLiteral("&Actions"));
    m.StartConversion = Item(m.Actions, QStringLiteral("StartConversionItem"), QStringLiteral("&Start Conversion"));
    m.StartConversion->setIcon(Artwork::Icon(TIcon::Start));
    // Qt tells the main Return key from the keypad's Enter, so both are bound. The first in the
    // list is the action's primary shortcut.
    m.StartConversion->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    m.AfterDone = m.Actions->addMenu(QStringLiteral("&After Done"));
    m.AfterDone->setObjectName(QStringLiteral("AfterDoneMenu"));
    // A submenu has two objects: the menu itself and the action that stands for it in the parent
    // menu. Each gets its own name so either can be found.
    m.AfterDone->menuAction()->setObjectName(QStringLiteral("AfterDoneItem"));
    m.AfterDoneGroup = new QActionGroup(this);
    // Checking one choice unchecks the one before it, so the six items behave as radio buttons.
    m.AfterDoneGroup->setExclusive(true);
    // Each row holds the object name, then the visible text. The row number becomes the index in
    // AfterDoneItems, so index 0 is "No Action" and index 4 is "Restart Computer"; reordering rows
    // changes what an index means to whoever reads that array.
    const char* const choices[6][2] = {
        {"NoActionItem", "No Action"},
        {"ExitAfterDoneItem", "Exit"},
        {"OpenFolderItem", "Open Destination Folder"},
        {"ExitOpenFolderItem", "Exit and Open Destination Folder"},
        {"RestartItem", "Restart Computer"},
        {"ShutDownItem", "Shut Down"},
    };
    // The limit has to match the number of rows above, and AfterDoneItems needs room for as many
    // entries.
    for (int i = 0; i < 6; ++i) {
        QAction* choice = Item(m.AfterDone, QString::fromLatin1(choices[i][0]), QString::fromLatin1(choices[i][1]));
        choice->setCheckable(true);
        choice->setChecked(i == 0);  // not stored: every run starts with "No Action"
        m.AfterDoneGroup->addAction(choice);
        m.AfterDoneItems[size_t(i)] = choice;
    }
}

void MainWindow::BuildHelpMenu()
{
    TMainMenus& m = menus_;
    m.Help = Menu(menuBar(), QStringLiteral("HelpMenu"), QStringLiteral("&Help"));
    m.HomePage = Item(m.Help, QStringLiteral("HomePageItem"), QStringLiteral("&Home Page"));
    m.HomePage->setIcon(Artwork::Icon(TIcon::Web));
    m.ProductPage = Item(m.Help, QStringLiteral("ProductPageItem"), QStringLiteral("&Product Page"));
    m.HelpFile = Item(m.Help, QStringLiteral("HelpItem"), QStringLiteral("He&lp"));
    m.HelpFile->setIcon(Artwork::Icon(TIcon::Help));
    m.HelpFile->setShortcut(QKeySequence::HelpContents);
    m.Email = Item(m.Help, QStringLiteral("EmailItem"), QStringLiteral("E&mail"));
    m.Email->setIcon(Artwork::Icon(TIcon::Mail));
    m.About = Item(m.Help, QStringLiteral("AboutItem"), QStringLiteral("&About"));
    m.About->setIcon(Artwork::Icon(TIcon::About));

    // With this as the context object the connection ends with the window, so the lambda cannot
    // run on a destroyed one.
    connect(m.HomePage, &QAction::triggered, this,
        [this] { OpenAddress(QString::fromLatin1(BuildSettings::HomePage)); });
    connect(m.ProductPage, &QAction::triggered, this,
        [this] {
        // The two parts are joined as they stand, with no slash added, so the settings themselves
        // must supply exactly the separator that is needed.
        OpenAddress(QString::fromLatin1(BuildSettings::HomePage) + QString::fromLatin1(BuildSettings::ProductPagePath));
    });
    connect(m.HelpFile, &QAction::triggered, this, [this] {
        const QString file = settings_.Paths().ProgramFile(QString::fromLatin1(BuildSettings::HelpFile));
        OpenAddress(QUrl::fromLocalFile(file).toString());
    });
    connect(m.Email, &QAction::triggered, this,
        [this] { OpenAddress(QStringLiteral("mailto:") + QString::fromLatin1(BuildSettings::SupportEmail)); });
    connect(m.About, &QAction::triggered, this, &MainWindow::ShowAbout);
    // Connected here although the item sits in the File menu; m.Preferences must already exist.
    connect(m.Preferences, &QAction::triggered, this, &MainWindow::ShowPreferences);
}

void MainWindow::OpenAddress(const QString& address)
{
    // The desktop's handler reports its own failures; a missing handler is ours to tell.
    OpenWithDesktop(this, QUrl(address));
}

// Call this once the menus and preview_ exist, since both are used for a non-null window. Null is
// accepted and just leaves ShowPreferences with nothing to open. Every call with a window adds
// another connection, so once per window is enough.
void MainWindow::SetPreferencesWindow(PreferencesWindow* preferences)
{
    // Stored before the null test, so that passing null also forgets an earlier window.
    preferences_ = preferences;
    if (!preferences_)
        return;
    preferences_->MirrorAfterDone(menus_.AfterDoneItems);
    // The counter box shows the number of the last snapshot saved.
    connect(preview_, &PreviewPane::snapshotSaved, preferences_,
        [preferences](const QString&, int count) { preferences->SetSnapshotCount(count); });
}

// Does nothing until SetPreferencesWindow has supplied a window.
void MainWindow::ShowPreferences()
{
    if (!preferences_)
        return;
    // Done at every opening, so a position the user dragged the dialog to last time is not kept.
    CentreOnScreen(*preferences_);
    // Blocks in a nested event loop until the dialog is closed; the window object stays for the
    // next opening.
    preferences_->exec();
}

void MainWindow::ShowAbout()
{
    if (!about_)
        return;
    CentreOnScreen(*about_);
    about_->exec();
}
