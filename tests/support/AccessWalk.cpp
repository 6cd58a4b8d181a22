// The accessibility walk: names through Qt's accessibility interfaces, reach through real Tab keys.
#include "AccessWalk.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTest>

namespace testsupport {
namespace {

// Shown controls a user acts on or reads: whatever Tab can reach, and every button, box, slider,
// list, edit and progress bar. The parts of another control (a spin box's edit, a list's header
// and scroll bars) are announced with it.
bool Interactive(const QWidget* widget)
{
    if (!widget->isVisibleTo(widget->window()))
        return false;
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget)
        || qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))
        return false;
    return (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QProgressBar*>(widget);
}

// Controls a user operates (a progress bar is only read, so Tab need not stop there).
bool Operable(const QWidget* widget)
{
    return Interactive(widget) && widget->isEnabled() && !qobject_cast<const QProgressBar*>(widget);
}

QString Describe(const QWidget* widget, const QString& name)
{
    return QStringLiteral("'%1' (%2 %3)").arg(name, widget->metaObject()->className(), widget->objectName());
}

QWidget* FocusOrProxy(QWidget* widget)
{
    while (widget && widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

// Tab stops at one radio button of a group (the checked one) and the arrow keys go through the
// others, as everywhere on the desktop: the group is reached when one of them is.
bool ReachedAsGroup(const QWidget* widget, const QSet<const QWidget*>& reached)
{
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    if (!radio)
        return false;
    for (const QWidget* other : reached) {
        const auto* otherRadio = qobject_cast<const QRadioButton*>(other);
        if (!otherRadio)
            continue;
        if (radio->group() ? radio->group() == otherRadio->group()
                           : radio->autoExclusive() && otherRadio->autoExclusive() && !otherRadio->group()
                               && otherRadio->parentWidget() == radio->parentWidget())
            return true;
    }
    return false;
}

}  // namespace

QStringList UnnamedControls(QWidget* window)
{
    QStringList faults;
    QHash<QString, const QWidget*> named;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !Interactive(widget))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        if (name.isEmpty() || name != name.trimmed())
            faults << Describe(widget, name);
        else if (qobject_cast<const QComboBox*>(widget) && widget->accessibleName().isEmpty())
            faults << Describe(widget, name) + QStringLiteral(" named by its value, not its label");
        else if (!widget->accessibleName().isEmpty() && name != widget->accessibleName())
            faults << Describe(widget, name) + QStringLiteral(" instead of '%1'").arg(widget->accessibleName());
        else if (named.contains(name))
            faults << Describe(widget, name) + QStringLiteral(" as %1 is").arg(named[name]->objectName());
        else
            named.insert(name, widget);
    }
    return faults;
}

QStringList UnreachableControls(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("%1 never became active").arg(window->objectName())};
    QWidget* first = window->focusWidget();
    if (!first || first->window() != window) {
        // Nothing has focus yet: let Tab choose the first control, as it does for a user.
        window->setFocus();
        QTest::keyClick(window, Qt::Key_Tab);
        first = QApplication::focusWidget();
    }
    QSet<const QWidget*> reached;
    for (QWidget* focus = first; focus && !reached.contains(focus) && reached.size() < 500;) {
        reached.insert(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !Operable(widget) || reached.contains(FocusOrProxy(widget))
            || ReachedAsGroup(widget, reached))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        faults << Describe(widget, face ? face->text(QAccessible::Name) : QString()) + QStringLiteral(" never reached by Tab");
    }
    return faults;
}

QStringList AccessFaults(QWidget* window)
{
    QStringList faults = UnnamedControls(window) + UnreachableControls(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (const QString& fault : UnnamedControls(window) + UnreachableControls(window))
                if (!faults.contains(fault))
                    faults << tabs->tabText(page) + QStringLiteral(": ") + fault;
        }
        tabs->setCurrentIndex(shown);
    }
    return faults;
}

}  // namespace testsupport
