// The program as a whole, started as real processes: one instance per user, activation of the
// running one, and the end after a broken media library.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "MainWindow.h"
#include "SingleInstance.h"

// Starts copies of the program with QProcess and checks how they behave beside an instance that
// already holds the runtime folder. In most tests a TSingleInstance in this process plays the
// running instance, so QSignalSpy can count what the started program sends it. Two tests differ:
// one lets two real processes meet, the other starts a lone program with a broken library. The
// usual path is CopyProgram, Acquire on the in-process instance, start with Environment(), Finish,
// then the exit code and the signal counts. Acquire has to come before the start, or the started
// program would itself be first.
class StartupProcessTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs the slots on one object, so this folder and the program copies in it last from
    // test to test.
    QTemporaryDir temp_;
    QString runtime_;

    // Variables for the child processes. The system's own are kept as the base, while runtime and
    // configuration folders move below temp_, so an instance the user has open is not met.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_);
        env.insert("XDG_CONFIG_HOME", temp_.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CLIPWRIGHT_DISMISS_MESSAGES", "1");
        return env;
    }

    // A copy of the program in its own folder, so that its settings stay out of the build tree.
    QString CopyProgram(const QString& folderName) const
    {
        const QString folder = temp_.filePath(folderName);
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath("clipwright");
        // QFile::copy does not overwrite, and several tests ask for "first", so an existing copy
        // is used again.
        if (!QFile::exists(path)) {
            QFile::copy(CLIPWRIGHT_EXE, path);
            // The execute bit has to be on the copy, or QProcess could not start it.
            QFile::setPermissions(path, QFile::permissions(CLIPWRIGHT_EXE));
        }
        return path;
    }

    TSettings SettingsIn(const QString& folder) const
    {
        // The C locale keeps the settings independent of the machine's language.
        return TSettings(TProgramPaths(folder, [](const QString&) { return true; }), QLocale::c());
    }

    // Waits with the event loop running, so that this process can answer a second start.
    static bool Finish(QProcess& process, int timeoutMs)
    {
        // The spy is connected before the state is read, so an end during the wait is caught. A
        // process that has already ended emits nothing more, hence the check of its state first.
        // QProcess::waitForFinished would not run this thread's event loop, and the in-process
        // instance could not answer.
        QSignalSpy finished(&process, &QProcess::finished);
        return process.state() == QProcess::NotRunning || finished.wait(timeoutMs);
    }

private slots:
    // Qt Test calls this before each test; mkpath succeeds on a folder that is already there.
    void init()
    {
        QVERIFY(temp_.isValid());
        runtime_ = temp_.filePath("runtime");
        QDir().mkpath(runtime_);
        // The XDG base directory rules want the runtime folder open to its owner alone.
        QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void secondStartActivatesTheFirstAndExits()
    {
        const QString program = CopyProgram("first");
        TSingleInstance first(runtime_, program);
        QCOMPARE(first.Acquire(), TSingleInstance::soFirst);
        MainWindow window(SettingsIn(QFileInfo(program).path()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window has to be minimized first, so that its state at the end shows the effect of
        // the activation.
        window.showMinimized();
        QVERIFY(window.isMinimized());
        connect(&first, &TSingleInstance::activationRequested, &window, &MainWindow::ActivateFromOtherInstance);
        QSignalSpy activated(&first, &TSingleInstance::activationRequested);

        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(program);
        QVERIFY(Finish(second, 20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(activated.count(), 1);
        QVERIFY(!window.isMinimized());
    }

    // Paths reach the running instance whole and absolute, whatever characters they hold.
    void secondStartHandsOverItsFiles()
    {
        const QString program = CopyProgram("first");
        TSingleInstance first(runtime_, program);
        QCOMPARE(first.Acquire(), TSingleInstance::soFirst);
        QSignalSpy received(&first, &TSingleInstance::filesReceived);
        QSignalSpy activated(&first, &TSingleInstance::activationRequested);
        const QString work = temp_.filePath("work");
        QDir().mkpath(work);

        QProcess second;
        second.setProcessEnvironment(Environment());
        // Relative arguments are resolved against this folder, which the expected paths start
        // with.
        second.setWorkingDirectory(work);
        // Seven arguments give six paths, because "--" ends the options and lets "-dash.avi" pass
        // as a file. "sub/../b%20c.mkv" is shortened but keeps its "%20" as a plain path, while
        // the file URL is decoded: "x%20y.mp3" becomes "x y.mp3".
        second.start(program, {"clip one.mp4", "sub/../b%20c.mkv", "/media/\u00fcn\u00ef\nline.wav",
                                  "file:///media/x%20y.mp3", "folder", "--", "-dash.avi"});
        QVERIFY(Finish(second, 20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        const QStringList expected = {work + "/clip one.mp4", work + "/b%20c.mkv",
            QString::fromUtf8("/media/\u00fcn\u00ef\nline.wav"), "/media/x y.mp3", work + "/folder", work + "/-dash.avi"};
        QCOMPARE(received[0][0].toStringList(), expected);
        QCOMPARE(activated.count(), 1);
    }

    void unknownOptionEndsWithAMessage()
    {
        const QString program = CopyProgram("first");
        TSingleInstance first(runtime_, program);
        QCOMPARE(first.Acquire(), TSingleInstance::soFirst);
        QSignalSpy activated(&first, &TSingleInstance::activationRequested);
        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(program, {"clip.mp4", "--bogus"});
        QVERIFY(Finish(second, 20000));
        // A valid file before the bad option does not save the start: the code is 2 and the
        // running instance hears nothing.
        QCOMPARE(second.exitCode(), 2);
        QVERIFY(second.readAllStandardError().contains("Unknown option: --bogus"));
        QCOMPARE(activated.count(), 0);
    }

    void copyInAnotherFolderExitsSilently()
    {
        // Both copies share runtime_, so the second finds the place taken although its folder
        // differs. It ends with code 0 and sends no activation.
        TSingleInstance first(runtime_, CopyProgram("first"));
        QCOMPARE(first.Acquire(), TSingleInstance::soFirst);
        QSignalSpy activated(&first, &TSingleInstance::activationRequested);

        QProcess copy;
        copy.setProcessEnvironment(Environment());
        copy.start(CopyProgram("elsewhere"));
        QVERIFY(Finish(copy, 20000));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        QCOMPARE(activated.count(), 0);
        QCOMPARE(copy.readAllStandardOutput(), QByteArray());
    }

    void twoRealProgramsOnlyOneRuns()
    {
        const QString program = CopyProgram("real");
        QProcess first;
        first.setProcessEnvironment(Environment());
        first.start(program);
        QVERIFY(first.waitForStarted());
        // The first is up once its activation socket exists.
        const QString socket = TSingleInstance(runtime_, program).ServerPath();
        // waitForStarted tells only that the process exists. A second start before the socket is
        // there could not reach the first.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);

        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(program);
        QVERIFY(Finish(second, 20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(Finish(first, 20000));
        // Its lock went with it: the next start is a first start again.
        TSingleInstance next(runtime_, program);
        QCOMPARE(next.Acquire(), TSingleInstance::soFirst);
    }

    void socketLeftByAnEndedRunIsReplaced()
    {
        const QString program = CopyProgram("stale");
        // Asked for the path alone; without Acquire it does not become the first instance.
        TSingleInstance probe(runtime_, program);
        QFile stale(probe.ServerPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        TSingleInstance first(runtime_, program);
        QCOMPARE(first.Acquire(), TSingleInstance::soFirst);
        QSignalSpy activated(&first, &TSingleInstance::activationRequested);
        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(program);
        QVERIFY(Finish(second, 20000));
        QCOMPARE(second.exitCode(), 0);
        // The activation arriving shows that a working socket has taken the place of the plain
        // file.
        QCOMPARE(activated.count(), 1);
    }

    void brokenLibAvEndsTheProgramWithTheWarning()
    {
        const QString program = CopyProgram("broken");
        const QString folder = QFileInfo(program).path();
        QDir(folder).mkpath("LibAV");
        QFile broken(QDir(folder).filePath("LibAV/libavcodec.so.59"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The library is present but its bytes are no loadable image, so loading fails rather than
        // the search for it.
        broken.write(QByteArray(4096, '\x7f'));
        broken.close();

        QProcess run;
        run.setProcessEnvironment(Environment());
        run.start(program);
        QVERIFY(Finish(run, 30000));
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        // A normal exit with code 1 tells an orderly end from a crash in the loader.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(errors.contains("Can not find required files, please reinstall!"), qPrintable(errors));
        QVERIFY2(errors.contains("Load library " + broken.fileName() + " error"), qPrintable(errors));
        QVERIFY(!QFile::exists(QDir(folder).filePath("Setup.ini")));  // the start-up stopped there
    }
};

// Creates the application object that MainWindow needs. Environment() reaches the child processes
// only; this process keeps its own platform setting.
QTEST_MAIN(StartupProcessTest)
#include "StartupProcessTest.moc"
