// SIGTERM, SIGINT and SIGHUP end the program gracefully: an idle program as a real process, and a
// converting one in this process through the same handler and closing path.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <memory>

#include "ConversionController.h"
#include "ConvertWindow.h"
#include "Converter.h"
#include "Fixture.h"
#include "MainWindow.h"
#include "QtDispatcher.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TerminationSignals.h"

class TerminationTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    QtDispatcher dispatcher_;  // the engine's events reach the main thread as in the program

    // A program folder as an installation has it: the program and its read-only data.
    QString MakeProgramFolder(const QString& name) const
    {
        const QString folder = temp_.filePath(name);
        QDir().mkpath(folder + "/data");
        QFile::copy(CLIPWRIGHT_EXE, folder + "/clipwright");
        QFile::setPermissions(folder + "/clipwright", QFile::permissions(CLIPWRIGHT_EXE));
        QFile::copy(CLIPWRIGHT_DATA_DIR "/format.dat", folder + "/format.dat");
        QFile::copy(CLIPWRIGHT_DATA_DIR "/oldfilm.dat", folder + "/data/oldfilm.dat");
        return folder;
    }

    static QStringList PartialFiles(const QString& folder)
    {
        QStringList found;
        QDirIterator it(folder, {"*.part"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private slots:
    void initTestCase() { Dispatcher::Install(&dispatcher_); }
    void cleanupTestCase() { Dispatcher::Install(nullptr); }

    // Each signal reaches a program of its own (own runtime folder, so all three run at once).
    void idleProgramEndsGracefullyOnEachSignal()
    {
        struct Run {
            int signal;
            QString folder;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Run> runs;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            Run run{signal, MakeProgramFolder(QString("idle%1").arg(signal)), std::make_unique<QProcess>()};
            const QString runtime = run.folder + "/runtime";
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_RUNTIME_DIR", runtime);
            env.insert("XDG_CONFIG_HOME", run.folder + "/config");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("CLIPWRIGHT_DISMISS_MESSAGES", "1");
            run.process->setProcessEnvironment(env);
            run.process->start(run.folder + "/clipwright");
            QVERIFY(run.process->waitForStarted());
            runs.push_back(std::move(run));
        }
        for (Run& run : runs) {
            // The first showing of the main window counts the day in Setup.ini: the program is up.
            const QString setup = run.folder + "/Setup.ini";
            const auto shown = [&setup] {
                QFile file(setup);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("Date_count=1");
            };
            QTRY_VERIFY_WITH_TIMEOUT(shown(), 60000);
            QCOMPARE(run.process->state(), QProcess::Running);
            ::kill(pid_t(run.process->processId()), run.signal);
        }
        for (Run& run : runs) {
            // It may have ended already, while the others were being waited for.
            const bool finished =
                run.process->state() == QProcess::NotRunning || run.process->waitForFinished(30000);
            QVERIFY2(finished, qPrintable(QString::number(run.signal)));
            QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.process->exitCode(), 0);
            QFile setup(run.folder + "/Setup.ini");
            QVERIFY(setup.open(QIODevice::ReadOnly));
            QVERIFY(setup.readAll().contains("Date_count=1"));
        }
    }

    // A signal during a conversion stops the engine and leaves no temporary file behind.
    void convertingProgramStopsAndCleansUp()
    {
        const QString folder = MakeProgramFolder("busy");
        const QString clip = temp_.filePath("long.avi");
        QVERIFY(testsupport::MakeMedia(clip.toStdString(),
            testsupport::TestClipInputs("640x480", "25", 60) + " -c:v mpeg4 -c:a mp2 -shortest"));
        TSettings settings(TProgramPaths(folder, [](const QString&) { return true; }), QLocale::c());
        settings.Write(SetupKeys::OutputDir, folder + "/out");
        settings.Setup().Write(SetupKeys::Sound, false);

        MainWindow window(settings);
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.List()->AddFiles({clip, clip}), 2);
        TTerminationSignals termination;
        QSignalSpy requested(&termination, &TTerminationSignals::terminationRequested);
        connect(&termination, &TTerminationSignals::terminationRequested, &window, &MainWindow::EndGracefully);

        window.Controls().StartButton->click();
        TaskListModel* model = window.ListModel();
        QTRY_COMPARE_WITH_TIMEOUT(StateText(*model->Record(model->index(0, 0))), QString("Converting"), 30000);
        QVERIFY(!PartialFiles(folder + "/out").isEmpty());  // the outputs are written under hidden names

        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 10000);
        QCOMPARE(requested[0][0].toInt(), SIGTERM);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.Conversion()->Window()->isVisible());
        QVERIFY(!window.Converter().Working() || window.Converter().AllDone());
        QCOMPARE(PartialFiles(folder), QStringList());
        QVERIFY(!QFileInfo::exists(folder + "/Merge"));  // a batch without merged groups makes none
        // What was converted before the stop is a whole file, as after Cancel.
        for (const QFileInfo& output : QDir(folder + "/out").entryInfoList(QDir::Files))
            QVERIFY2(testsupport::Ffprobe().Words("-show_format").Arg(output.filePath().toStdString()).Run().Ok(),
                qPrintable(output.filePath()));
    }
};

QTEST_MAIN(TerminationTest)
#include "TerminationTest.moc"
