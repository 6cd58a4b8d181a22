// The uninstaller's window for screen readers and the keyboard: every control named, none twice,
// Tab reaches every enabled one. Its list is missing, so the window shows and removes nothing.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "AccessWalk.h"
#include "UninstallWindow.h"

class UninstallWindowTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsNamedAndReached()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        UninstallWindow window(false, folder.path());
        QVERIFY(window.ListRefused());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList faults = testsupport::AccessFaults(&window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
    }
};

QTEST_MAIN(UninstallWindowTest)
#include "UninstallWindowTest.moc"
