// The end-of-batch notification and the sleep lock against stand-ins for the desktop's
// notification service and the login manager, on a private message bus this test starts and ends.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QScopeGuard>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "DesktopNotifier.h"
#include "ProgramStyle.h"
#include "SleepInhibitor.h"

namespace {

// Stands in for the desktop's notification service: records each call and answers with an id.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, icon, summary, body;
        uint replaces = 0;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int)
    {
        calls.append({app, icon, summary, body, replaces, actions, hints});
        return uint(40 + calls.size());
    }
};

// Stands in for logind's manager: each Inhibit hands out the read end of a fresh pipe and keeps
// the write end, so the test can see when the caller has closed its lock.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList calls;
    QList<int> writeEnds;
    ~FakeLoginManager() override
    {
        for (int fd : writeEnds)
            ::close(fd);
    }
    // True while somebody still holds the read end of lock n.
    bool LockOpen(int n) const
    {
        pollfd p{writeEnds.at(n), POLLOUT, 0};
        return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLERR | POLLHUP));
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        calls << QStringList{what, who, why, mode}.join('|');
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        writeEnds << ends[1];
        QDBusUnixFileDescriptor lock(ends[0]);  // a duplicate goes into the reply
        ::close(ends[0]);
        return lock;
    }
};

// Stands in for the desktop's settings portal: answers Read with a colour scheme.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<uint> scheme{1};  // set by the test, read by the portal's thread

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Older portals wrap the value twice.
        if (group == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme.load())));
        return QDBusVariant(QString());
    }
};

}  // namespace

class DesktopBusTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    int connections_ = 0;

    QDBusConnection Connect()
    {
        const QString name = QStringLiteral("test-%1").arg(++connections_);
        return QDBusConnection::connectToBus(address_, name);
    }

private slots:
    // A bus of our own with no service activation, so nothing of the machine's answers on it.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QFile config(dir_.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n").arg(dir_.path()).toUtf8());
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
        QVERIFY2(daemon_.waitForStarted(5000), "dbus-daemon (package dbus-daemon) is needed");
        QElapsedTimer clock;
        clock.start();
        while (!daemon_.canReadLine() && clock.elapsed() < 10000)
            daemon_.waitForReadyRead(500);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
    }

    void cleanupTestCase()
    {
        for (int i = 1; i <= connections_; ++i)
            QDBusConnection::disconnectFromBus(QStringLiteral("test-%1").arg(i));
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
    }

    // The light or dark preference is read at start and followed while the program runs.
    void colourSchemeIsReadAndFollowed()
    {
        QDBusConnection program = Connect();
        QCOMPARE(ProgramStyle::ReadPortalColourScheme(program), -1);  // no portal on this bus

        QDBusConnection service = Connect();
        // The portal answers on a thread of its own: the program's read blocks this one.
        FakeSettingsPortal portal;
        QThread portalThread;
        portal.moveToThread(&portalThread);
        portalThread.start();
        const auto stopThread = qScopeGuard([&] {
            portalThread.quit();
            portalThread.wait();
        });
        QVERIFY(service.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.portal.Desktop"));
        QCOMPARE(ProgramStyle::ReadPortalColourScheme(program), 1);
        portal.scheme = 2;
        QCOMPARE(ProgramStyle::ReadPortalColourScheme(program), 2);

        QList<ProgramStyle::TScheme> seen;
        ProgramStyle::TSchemeWatcher watcher(program, [&](ProgramStyle::TScheme scheme) { seen << scheme; });
        QVERIFY(watcher.Watching());
        // The bus takes the watcher's match rule without answering; a call on the same connection
        // comes back only after it, so the announcements below cannot overtake it.
        QCOMPARE(ProgramStyle::ReadPortalColourScheme(program), 2);
        auto announce = [&](const QString& group, const QString& key, uint value) {
            QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                "org.freedesktop.portal.Settings", "SettingChanged");
            signal << group << key << QVariant::fromValue(QDBusVariant(value));
            QVERIFY(service.send(signal));
        };
        announce("org.freedesktop.appearance", "color-scheme", 2);
        QTRY_COMPARE(seen, QList<ProgramStyle::TScheme>{ProgramStyle::TScheme::Light});
        announce("org.freedesktop.appearance", "accent-color", 1);  // not ours
        announce("org.freedesktop.appearance", "color-scheme", 1);
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), ProgramStyle::TScheme::Dark);
        service.unregisterService("org.freedesktop.portal.Desktop");
    }

    void notificationCarriesTheCountsAndOpensTheFolder()
    {
        QDBusConnection service = Connect();
        FakeNotifications fake;
        QVERIFY(service.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.Notifications"));

        QStringList opened;
        TDesktopNotifier notifier(Connect(), [&opened](const QString& folder) { opened << folder; });
        QStringList fallbacks;
        const auto fallback = [&fallbacks](const QString& title, const QString& text) { fallbacks << title + ": " + text; };
        notifier.NotifyBatchEnd(3, 1, "/videos/out", fallback);
        QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 1, 10000);
        const FakeNotifications::Call& call = fake.calls[0];
        QCOMPARE(call.app, QString("Clipwright"));
        QCOMPARE(call.icon, QString("clipwright"));
        QCOMPARE(call.summary, QString("Conversion finished with errors"));
        QCOMPARE(call.body, QString("3 files converted, 1 failed."));
        QCOMPARE(call.replaces, 0u);
        QVERIFY(call.actions.contains("open-folder"));
        QCOMPARE(call.actions.at(call.actions.indexOf("open-folder") + 1), QString("Open folder"));
        QCOMPARE(call.hints.value("desktop-entry").toString(), QString("clipwright"));

        // The user picks "Open folder" on another program's notice, then on ours.
        for (uint id : {7u, 41u}) {
            QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "ActionInvoked");
            signal << id << QString("open-folder");
            QVERIFY(service.send(signal));
        }
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{"/videos/out"}, 10000);

        // The next batch replaces the notice still on screen.
        notifier.NotifyBatchEnd(1, 0, "/videos/out", fallback);
        QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 2, 10000);
        QCOMPARE(fake.calls[1].replaces, 41u);
        QCOMPARE(fake.calls[1].summary, QString("Conversion finished"));
        QCOMPARE(fake.calls[1].body, QString("1 file converted."));
        QVERIFY(fallbacks.isEmpty());
        service.unregisterService("org.freedesktop.Notifications");
    }

    void withoutANotificationServiceTheFallbackShows()
    {
        TDesktopNotifier notifier(Connect(), [](const QString&) {});
        QStringList fallbacks;
        notifier.NotifyBatchEnd(2, 0, "/videos/out",
            [&fallbacks](const QString& title, const QString& text) { fallbacks << title + ": " + text; });
        QTRY_COMPARE_WITH_TIMEOUT(fallbacks, QStringList{"Conversion finished: 2 files converted."}, 10000);
    }

    void sleepLockIsHeldUntilReleased()
    {
        QDBusConnection service = Connect();
        FakeLoginManager fake;
        QVERIFY(service.registerObject("/org/freedesktop/login1", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.login1"));

        {
            TSleepInhibitor inhibitor(Connect());
            QSignalSpy answered(&inhibitor, &TSleepInhibitor::holdAnswered);
            inhibitor.Hold();
            inhibitor.Hold();  // held or asked already: no second lock
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
            QCOMPARE(answered[0][0].toBool(), true);
            QCOMPARE(fake.calls, QStringList{"sleep:idle|Clipwright|Converting videos|block"});
            QVERIFY(inhibitor.Held());
            QVERIFY(fake.LockOpen(0));

            inhibitor.Release();
            QVERIFY(!inhibitor.Held());
            QTRY_VERIFY_WITH_TIMEOUT(!fake.LockOpen(0), 5000);

            // Released while the answer is on its way: the lock that arrives is let go at once.
            inhibitor.Hold();
            inhibitor.Release();
            QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 2, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 10000);
            QVERIFY(!inhibitor.Held());
            QTRY_VERIFY_WITH_TIMEOUT(!fake.LockOpen(1), 5000);

            inhibitor.Hold();
            QTRY_VERIFY_WITH_TIMEOUT(inhibitor.Held(), 10000);
            QVERIFY(fake.LockOpen(2));
        }
        // The program ended while converting: the lock went with it.
        QTRY_VERIFY_WITH_TIMEOUT(!fake.LockOpen(2), 5000);
        service.unregisterService("org.freedesktop.login1");
    }

    void withoutALoginManagerTheBatchStillRuns()
    {
        TSleepInhibitor inhibitor(Connect());
        QSignalSpy answered(&inhibitor, &TSleepInhibitor::holdAnswered);
        inhibitor.Hold();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        QCOMPARE(answered[0][0].toBool(), false);
        QVERIFY(!inhibitor.Held());
    }
};

QTEST_GUILESS_MAIN(DesktopBusTest)
#include "DesktopBusTest.moc"
