// The accessible interface of a named drop-down box: name, value, its list and its line edit.
#include "AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace {

// Gives drop-down boxes that carry an accessible name an accessible interface of their own.
// AnnounceComboBoxesByName registers NamedComboBoxFactory with Qt once; the factory then answers
// Qt's requests with this interface for a named combo box and with null for other objects. The
// interface keeps no copy of the box's state: texts and children are read from the box when asked
// for.
class TNamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit TNamedComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return Box()->accessibleName();
        case QAccessible::Value:
            return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The popup list first, then the line edit of an editable box, as Qt's own interface has them.
    int childCount() const override { return Box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(Box()->view());
        if (index == 1 && Box()->isEditable())
            return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Children are matched by the widget behind them, and the numbers must mirror child(): 0
        // is the list, 1 the line edit.
        if (child->object() == Box()->view())
            return 0;
        if (Box()->isEditable() && child->object() == Box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point comes in screen coordinates, while rect() is in the line edit's own, so it is
        // mapped first.
        if (Box()->isEditable() && Box()->lineEdit()->rect().contains(Box()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& actionName) override
    {
        // Both actions do the same: they toggle the popup, closing it if its list is visible.
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (Box()->view()->isVisible())
            Box()->hidePopup();
        else
            Box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(object()); }
};

QAccessibleInterface* NamedComboBoxFactory(const QString&, QObject* object)
{
    auto* box = qobject_cast<QComboBox*>(object);
    // Null leaves the object to Qt's other factories, which is how unnamed boxes keep Qt's
    // interface.
    if (!box || box->accessibleName().isEmpty())
        return nullptr;
    return new TNamedComboBoxAccessible(box);
}

}  // namespace

void AnnounceComboBoxesByName()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(NamedComboBoxFactory);
}
