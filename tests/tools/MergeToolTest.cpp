// The Merge dialog's lists and buttons: the naming counter, merge, split, add and remove, moving
// members, renaming, summed durations.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "MergeBoard.h"
#include "MergeDialog.h"

namespace {

// Ids run on from firstId, so Files(3, 300) gives a, b and c the ids 300 to 302. Paths start at
// a.avi in each call, so lists from two calls differ only in their ids. The single letter limits
// count to 26.
QList<TMergeItem> Files(int count, int firstId = 100)
{
    QList<TMergeItem> files;
    for (int i = 0; i < count; ++i)
        files << TMergeItem{QStringLiteral("/v/%1.avi").arg(char('a' + i)), firstId + i};
    return files;
}

// Drops the ids so that a whole order can be compared in one line; ids are checked on single items
// instead.
QStringList Paths(const QList<TMergeItem>& items)
{
    QStringList paths;
    for (const TMergeItem& item : items)
        paths << item.path;
    return paths;
}

}  // namespace

TEST(MergeBoard, NamingCounterSkipsNamesInUseAndNeverGoesBack)
{
    MergeBoard board;
    // Eight files last through the test: the first merge is split again, the next three take two
    // each, and two remain for the refused merge at the end.
    board.files = Files(8);
    int nextId = 1;
    EXPECT_EQ(board.groups[board.Merge({1, 0}, nextId++)].name, "Merged Item 1");
    board.Split(0);  // the number is not reused
    EXPECT_EQ(board.groups[board.Merge({0, 1}, nextId++)].name, "Merged Item 2");
    board.Rename(0, "merged item 3");  // case ignored
    // The counter reads 3 here and the next merge must come out as 4, because the renamed group
    // holds number 3 in spite of its lower-case spelling.
    EXPECT_EQ(board.GroupCounter, 3);
    EXPECT_EQ(board.groups[board.Merge({0, 1}, nextId++)].name, "Merged Item 4");
    EXPECT_EQ(board.groups[board.Merge({0, 1}, nextId++)].name, "Merged Item 5");
    // The refusal is reported as -1, which must not be used as an index into groups as the results
    // above are.
    EXPECT_EQ(board.Merge({0}, nextId), -1);  // one file is no group
}

TEST(MergeBoard, MembersKeepListOrderAndIdsThroughEveryMove)
{
    MergeBoard board;
    board.files = Files(5);
    // Rows 3, 0 and 1 are d, a and b. The group lists them as a, b, d, and c and e stay behind as
    // rows 0 and 1.
    const int g = board.Merge({3, 0, 1}, 7);  // selection order does not matter
    EXPECT_EQ(Paths(board.groups[g].members), (QStringList{"/v/a.avi", "/v/b.avi", "/v/d.avi"}));
    EXPECT_EQ(board.groups[g].id, 7);
    EXPECT_EQ(Paths(board.files), (QStringList{"/v/c.avi", "/v/e.avi"}));

    // The row counts in the remaining list, where 1 is now e. It is appended, giving a, b, d, e,
    // and moving member 3 up by one then gives a, b, e, d.
    board.AddToGroup(g, {1});
    EXPECT_EQ(board.groups[g].members.last(), (TMergeItem{"/v/e.avi", 104}));
    EXPECT_TRUE(board.MoveMember(g, 3, -1));
    // A move past either end is refused and must leave the order as it is, which the path check
    // after it confirms.
    EXPECT_FALSE(board.MoveMember(g, 0, -1));
    EXPECT_FALSE(board.MoveMember(g, 3, 1));
    EXPECT_EQ(Paths(board.groups[g].members), (QStringList{"/v/a.avi", "/v/b.avi", "/v/e.avi", "/v/d.avi"}));

    // Members close up after a removal, so index 0 is first a and then b. Each goes to the end of
    // the file list, behind c.
    EXPECT_TRUE(board.RemoveMember(g, 0));
    EXPECT_TRUE(board.RemoveMember(g, 0));
    EXPECT_FALSE(board.RemoveMember(g, 0));  // a group keeps two members
    EXPECT_EQ(Paths(board.files), (QStringList{"/v/c.avi", "/v/a.avi", "/v/b.avi"}));

    // The last two members, e and d, return in group order, so d ends the list and still has the
    // id it was created with.
    board.Split(g);
    EXPECT_TRUE(board.groups.isEmpty());
    EXPECT_EQ(board.files.last(), (TMergeItem{"/v/d.avi", 103}));
    EXPECT_EQ(board.files.size(), 5);
}

TEST(MergeBoard, SummedDurationAndItemText)
{
    // Microseconds in, whole seconds out: 255 s is 4 min 15 s. Hours run past 24 instead of
    // wrapping, and fractions are cut off, so one microsecond short of an hour shows 59:59.
    const struct {
        qint64 us;
        const char* text;
    } durations[] = {
        {(90 + 165) * 1000000LL, "00:04:15"},
        {25 * 3600 * 1000000LL, "25:00:00"},
        {999999, "00:00:00"},
        {3599999999LL, "00:59:59"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(SummedDurationText(d.us), d.text) << d.us;
    EXPECT_EQ(GroupItemText("Merged Item 1"), "Merged Item 1");
    // The part after the last separator is shown. Here the colon comes later than the slash, so
    // "one" is dropped too.
    EXPECT_EQ(GroupItemText("parts/one:two"), "two");
    EXPECT_EQ(GroupItemText("a\\b"), "b");
}

class MergeDialogTest : public ::testing::Test {
protected:
    // Gives null unless a child has both this object name and this type, so the names used in the
    // tests must match those the dialog sets.
    template <typename T>
    T* Find(const char* name) { return dialog.findChild<T*>(name); }
    void SelectFiles(const QList<int>& rows)
    {
        auto* list = Find<QListWidget>("ListBox1");
        // Selecting a row adds to what is already selected, so the old selection is cleared to
        // make the given rows the whole of it.
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    }

    // Declared before the dialog, so it is initialised by the time the dialog holds a function
    // that reads it. Each test gets a new fixture, so its first merged group has id 50.
    int nextId = 50;
    MergeDialog dialog{[this] { return nextId++; }};
};

// Each caption fits its button with room to spare, and the buttons stay apart and in the dialog.
TEST_F(MergeDialogTest, GroupButtonCaptionsFitTheirButtons)
{
    // A desktop's larger font, as set before the dialog opens.
    const QFont appFont = QApplication::font();
    QFont large = appFont;
    large.setPointSizeF(12);
    QApplication::setFont(large);
    // Hides the fixture's dialog, which was built before the font was enlarged. The application
    // font is global and is put back for the tests that follow.
    MergeDialog dialog{[] { return 1; }};
    QApplication::setFont(appFont);
    dialog.show();
    // A null rectangle intersects nothing, so the first button passes the overlap check.
    QRect previous;
    for (const char* name : {"button_merge", "button_split", "Button_up", "button_down"}) {
        SCOPED_TRACE(name);
        auto* button = dialog.findChild<QPushButton*>(name);
        ASSERT_TRUE(button);
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 10);
        EXPECT_TRUE(dialog.rect().contains(button->geometry()));
        EXPECT_FALSE(button->geometry().intersects(previous));
        previous = button->geometry();
    }
}

TEST_F(MergeDialogTest, ButtonsFollowSelectionAndGroupSize)
{
    dialog.Load(Files(4), {});
    dialog.show();
    auto* merge = Find<QPushButton>("button_merge");
    auto* remove = Find<QToolButton>("YCLButton2");
    EXPECT_FALSE(merge->isEnabled());
    SelectFiles({0});
    EXPECT_FALSE(merge->isEnabled());
    SelectFiles({0, 2, 3});
    // Asserted because click() does nothing on a disabled button, and the checks below would then
    // fail for a misleading reason.
    ASSERT_TRUE(merge->isEnabled());
    merge->click();
    EXPECT_EQ(Find<QListWidget>("ListBox2")->item(0)->text(), "Merged Item 1");
    // The new group is chosen at once: its three members are listed without a click on it.
    EXPECT_EQ(Find<QListWidget>("ListBox3")->count(), 3);
    EXPECT_EQ(dialog.Board().groups[0].id, 50);
    EXPECT_TRUE(Find<QPushButton>("button_split")->isEnabled());

    auto* members = Find<QListWidget>("ListBox3");
    members->setCurrentRow(0);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("Button_up")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("button_down")->isEnabled());
    remove->click();
    // A row is chosen again so that the button is disabled by the group's size and not by a
    // missing selection. The file list then holds b, left out of the merge, and the removed a.
    members->setCurrentRow(0);
    EXPECT_FALSE(remove->isEnabled());  // two members left
    EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 2);

    Find<QPushButton>("button_split")->click();
    EXPECT_EQ(Find<QListWidget>("ListBox2")->count(), 0);
    EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 4);
}

TEST_F(MergeDialogTest, OpensWithNoGroupChosen)
{
    const QList<TMergeGroup> groups{{"Merged Item 1", 9, Files(2)}, {"Merged Item 2", 12, Files(3, 300)}};
    dialog.Load(Files(1, 200), groups);
    dialog.show();
    auto* list = Find<QListWidget>("ListBox2");
    EXPECT_EQ(list->count(), 2);
    EXPECT_FALSE(list->selectionModel()->hasSelection());
    EXPECT_EQ(Find<QListWidget>("ListBox3")->count(), 0);
    EXPECT_FALSE(Find<QPushButton>("button_split")->isEnabled());
    // Called directly because the disabled button would swallow a click; the method itself has to
    // cope with no selection.
    dialog.SplitSelected();  // nothing chosen, nothing split
    EXPECT_EQ(dialog.Board().groups.size(), 2);

    // Choosing a group shows its members and lets it be split.
    list->setCurrentRow(1);
    EXPECT_EQ(Find<QListWidget>("ListBox3")->count(), 3);
    EXPECT_TRUE(Find<QPushButton>("button_split")->isEnabled());
}

TEST_F(MergeDialogTest, RenameInPlaceAcceptsAnyTextOnLeaving)
{
    TMergeGroup group{"Merged Item 1", 9, Files(2)};
    dialog.Load(Files(1, 200), {group});
    dialog.show();
    auto* groups = Find<QListWidget>("ListBox2");
    groups->setCurrentRow(0);  // the dialog opens with no group chosen
    groups->setFocus();
    QTest::keyClick(groups, Qt::Key_F2);
    auto* edit = Find<QLineEdit>("Edit1");
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "Merged Item 1");
    edit->setText("Holiday");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(groups->item(0)->text(), "Holiday");
    EXPECT_EQ(dialog.Board().groups[0].name, "Holiday");
    // Only the name changes; the id still identifies the group after a rename.
    EXPECT_EQ(dialog.Board().groups[0].id, 9);
}

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin while being
    // constructed. A value set from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
