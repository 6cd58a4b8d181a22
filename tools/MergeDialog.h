// The "Merge" dialog: files outside groups on the left, the groups and the current group's
// members on the right. It edits a copy of the board; the caller takes Board() after "OK".
#pragma once

#include <QDialog>

#include <functional>

#include "MergeBoard.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class MergeDialog : public QDialog {
    Q_OBJECT
public:
    // takeId: the entry-id counter shared with the task list (a new group takes one).
    explicit MergeDialog(std::function<TEntryId()> takeId, QWidget* parent = nullptr);

    // Fills the lists, with no group chosen; the group counter is kept from earlier openings.
    void Load(const QList<TMergeItem>& files, const QList<TMergeGroup>& groups);
    const MergeBoard& Board() const { return board_; }

    void MergeSelected();
    void AddSelectedToGroup();
    void RemoveSelectedMember();
    void SplitSelected();
    void MoveSelected(int step);
    void StartRename();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refill();
    void ShowGroup(int group);
    void UpdateButtons();
    void FinishRename();

    std::function<TEntryId()> takeId_;
    MergeBoard board_;
    int CurrentGroup = -1;
    QListWidget* ListBox1;
    QListWidget* ListBox2;
    QListWidget* ListBox3;
    QToolButton* YCLButton_1;
    QToolButton* YCLButton2;
    QPushButton* button_merge;
    QPushButton* button_split;
    QPushButton* Button_up;
    QPushButton* button_down;
    QLineEdit* Edit1;
};
