// The online update end to end against a local HTTPS server: description, messages, the update
// window's downloads, "Update.dat", the date bookkeeping and the hand-over to the upgrade program.
#include <QApplication>
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "HttpsTestServer.h"
#include "RecordingUpdateHost.h"
#include "UpdateCheck.h"
#include "UpdateHost.h"
#include "UpdateMessages.h"
#include "UpdateTransfer.h"
#include "UpdateWindow.h"

namespace {
using Kind = TUpdateHost::Kind;
// The address that TUpdateCheck asks and under which the tests place their descriptions; the two
// must be the same.
const QString DescriptionPath = QStringLiteral("/update/cwpro/up.txt");

// Repeatable contents: each byte is 7 more than the one before, wrapped to a char, so 'a' gives
// 97, 104, 111. The values repeat only after 256 bytes, so lost or shifted data shows, and the
// seed tells files apart.
QByteArray Pattern(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7);
    return data;
}

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Drives whole updates against one HTTPS server shared by the suite. Each test has its own program
// folder, settings and recording host. A test serves a description and files, runs the check to
// its end, then looks at the messages, the folder and the programs started.
class UpdateFlowTest : public ::testing::Test {
protected:
    // A failed start is only noted here; SetUp() then fails each test with the stored reason, and
    // no test works with a server that is not running.
    static void SetUpTestSuite()
    {
        server = new HttpsTestServer;
        QString error;
        if (!server->Start(&error)) {
            startError = error;
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also holds after a failed start.
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // Must come first: the lines below use the server to build the address and to get its
        // certificate.
        ASSERT_TRUE(server) << startError.toStdString();
        ASSERT_TRUE(program.isValid());
        check = std::make_unique<TUpdateCheck>(server->Url(DescriptionPath), QStringLiteral("2.0"), host, settings);
        // Without this the server counts as unreachable, as UntrustedCertificateIsUnreachable
        // shows. It has to be set before the first run.
        check->Network().TrustCertificates({server->Certificate()});
    }

    // Serves a description offering version 2.1 with the given files (address, destination line).
    void Offer(const QList<QPair<QString, QString>>& files, const QByteArray& end = "<end>\n")
    {
        // Version 2.1 against the check's own 2.0, so the update is always offered. The message
        // line is the first text the download tests expect from the host.
        QByteArray text = "2.1\nVersion 2.1 is here.\n<download>\n";
        for (const auto& [url, destination] : files)
            text += url.toUtf8() + "\n" + destination.toUtf8() + "\n";
        // The closing mark is a parameter so that a test can leave it out and let the list end
        // with the text.
        server->Serve(DescriptionPath, text + end);
    }

    // Run() returns before the transfers are over, so this keeps the event loop going until the
    // check is no longer busy. If that takes too long, the assertion leaves only this helper; the
    // calling test goes on.
    void RunCheck(bool interactive = true)
    {
        check->Run(interactive, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !check->Busy(); }, 20000)) << "check did not end";
    }

    QString InProgram(const QString& name) const { return program.filePath(name); }

    QStringList LeftoverParts() const
    {
        // Looks through subfolders and at hidden names too, so a partial file is found next to any
        // target.
        QStringList found;
        QDirIterator it(program.path(), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // Nothing was placed, listed or started.
    void ExpectNothingInstalled(const QStringList& names)
    {
        for (const QString& name : names)
            EXPECT_FALSE(QFile::exists(InProgram(name))) << name.toStdString();
        EXPECT_TRUE(LeftoverParts().isEmpty()) << LeftoverParts().join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(InProgram(QStringLiteral("Update.dat"))));
        EXPECT_TRUE(host.started.isEmpty());
        EXPECT_FALSE(host.ended);
    }

    // Static because gtest creates a new fixture object for each test, while the server has to
    // outlive them all.
    static inline HttpsTestServer* server = nullptr;
    static inline QString startError;
    QTemporaryDir program;
    TSettings settings{TProgramPaths(program.path(), [](const QString&) { return true; }), QLocale::c()};
    RecordingHost host;
    // Declared last and so destroyed first, while the host and the settings it was given still
    // exist.
    std::unique_ptr<TUpdateCheck> check;
};

// Descriptions that lead to no download. A scheduled check keeps quiet about having no update or
// no connection, but an oversized description is reported even then.
TEST_F(UpdateFlowTest, DescriptionOutcomesAndTheirMessages)
{
    struct Case {
        const char* name;
        QByteArray body;
        HttpsTestServer::Mode mode;
        // True for a check the user asked for, false for a scheduled one. Two of the situations
        // appear in both forms to show the difference.
        bool interactive;
        QStringList texts;
    };
    // The oversized body is the limit plus the four bytes of its version line, so it passes the
    // limit only just.
    const Case cases[] = {
        {"equal version, from the preferences", "2.0\nNothing new\n<download>\n", HttpsTestServer::Mode::Normal, true,
            {UpdateMessages::NoUpdates}},
        {"equal version, scheduled", "2.0\nNothing new\n<download>\n", HttpsTestServer::Mode::Normal, false, {}},
        {"no download marker", "2.1\nNews only\n", HttpsTestServer::Mode::Normal, true, {}},
        {"no content length", "2.1\nHi\n<download>\n", HttpsTestServer::Mode::NoLength, true,
            {UpdateMessages::NoConnection}},
        {"no content length, scheduled", "2.1\nHi\n<download>\n", HttpsTestServer::Mode::NoLength, false, {}},
        {"truncated description", "2.1\nHi\n<download>\n", HttpsTestServer::Mode::Truncated, true,
            {UpdateMessages::NoConnection}},
        {"redirected to plain http", "2.1\nHi\n<link>https://example.org/\n<download>\n",
            HttpsTestServer::Mode::RedirectToHttp, true, {UpdateMessages::NoConnection}},
        {"oversized description", "2.1\n" + QByteArray(TUpdateCheck::MaxDescriptionBytes, 'x'),
            HttpsTestServer::Mode::Normal, false, {UpdateMessages::ServerUnavailable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the test's one host, so messages from the case before must go.
        host.boxes.clear();
        server->Serve(DescriptionPath, c.body, c.mode);
        RunCheck(c.interactive);
        EXPECT_EQ(host.Texts(), c.texts);
        EXPECT_TRUE(host.links.isEmpty());
        EXPECT_FALSE(check->Window(nullptr)->isVisible());
    }
}

TEST_F(UpdateFlowTest, UntrustedCertificateIsUnreachable)
{
    server->Serve(DescriptionPath, "2.1\nHi\n<link>https://example.org/\n<download>\n");
    // Replaces the list set in SetUp() with an empty one. Nothing else changes, so the failure can
    // only come from the certificate.
    check->Network().TrustCertificates({});
    RunCheck();
    EXPECT_EQ(host.Texts(), QStringList{UpdateMessages::NoConnection});
    EXPECT_TRUE(host.links.isEmpty());
}

TEST_F(UpdateFlowTest, LinkOpensTheAddressAndDownloadsNothing)
{
    // Holds a link and a file list. The link wins; an attempt at the listed address would fail and
    // add a message of its own.
    server->Serve(DescriptionPath, "2.1\nA new version waits on our site.\n<link>https://example.org/get\n<download>\n"
                                   "https://127.0.0.1:1/never\nTarget: \n<end>\n");
    RunCheck();
    ASSERT_EQ(host.boxes.size(), 1);
    // The message line plus the extra line break that the parser adds for links.
    EXPECT_EQ(host.boxes[0].text, QStringLiteral("A new version waits on our site.\n\n"));
    EXPECT_TRUE(host.boxes[0].withCancel);
    EXPECT_EQ(host.links, QStringList{QStringLiteral("https://example.org/get")});

    // Cancel on the message opens nothing.
    host.links.clear();
    // Every box is now answered with Cancel.
    host.answer = [](const RecordingHost::Box&) { return false; };
    RunCheck();
    EXPECT_TRUE(host.links.isEmpty());
}

// All addresses and destinations are checked before the first request, so one bad entry stops the
// whole update, and the user is not even shown the offer.
TEST_F(UpdateFlowTest, RefusedFilesAreNeverRequested)
{
    server->Serve(QStringLiteral("/r/a.bin"), "data");
    struct Case {
        const char* name;
        QString url;
        QString destination;
    };
    // The first address differs from a good one only in its scheme: it names the same server, port
    // and file.
    const Case cases[] = {
        {"plain http address", QStringLiteral("http://127.0.0.1:%1/r/a.bin").arg(server->serverPort()), "Target: "},
        {"destination above the program folder", server->Url("/r/a.bin"), "Target: ..\\..\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        // A good file first: the refusal must come before anything is downloaded.
        Offer({{server->Url("/r/a.bin"), "Target: "}, {c.url, c.destination}});
        RunCheck();
        EXPECT_EQ(host.Texts(), QStringList{UpdateMessages::ServerUnavailable});
        // Zero although the first entry of the list is a good one.
        EXPECT_EQ(server->Requests("/r/a.bin"), 0);
        ExpectNothingInstalled({"a.bin"});
    }
}

// The complete successful run: download, placing, "Update.dat", the final message, the start of
// "Upgrade" and the end of the application.
TEST_F(UpdateFlowTest, TwoFilesAreDownloadedListedAndHandedOver)
{
    // The sizes differ widely, so one file is large enough to arrive in many pieces while the
    // other is small.
    const QByteArray a = Pattern(300000, 'a'), b = Pattern(5000, 'b');
    server->Serve("/two/clipwright", a);
    server->Serve("/two/b.dat", b);
    // An older program file is replaced but stays executable.
    QFile old(InProgram("clipwright"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Adds the owner's execute right to the old file, which the new one has to take over.
    old.setPermissions(old.permissions() | QFile::ExeOwner);
    // Without "<end>": the list ends with the text.
    Offer({{server->Url("/two/clipwright"), "Target: "}, {server->Url("/two/b.dat"), "Target: \\data\\more\\"}}, "");

    // Fetched before the run so that the signal below is connected in time for the first file; the
    // check uses this same window.
    UpdateWindow* window = check->Window(nullptr);
    auto* counter = window->findChild<QLabel*>("Label1");
    QStringList counts;
    // Reads the label inside the signal, so the window must update the counter before it emits
    // fileStarted.
    QObject::connect(window, &UpdateWindow::fileStarted, [&] { counts << counter->text(); });
    RunCheck();

    EXPECT_EQ(counts, (QStringList{"[1/2]", "[2/2]"}));
    EXPECT_EQ(ReadFile(InProgram("clipwright")), a);
    EXPECT_TRUE(QFile::permissions(InProgram("clipwright")) & QFile::ExeOwner);
    // The folders "data/more" did not exist before; they are created from the destination.
    EXPECT_EQ(ReadFile(InProgram("data/more/b.dat")), b);
    // One entry per line with CR LF after each, the last included: first the executable's name,
    // then the full paths in the order of the list.
    EXPECT_EQ(ReadFile(InProgram("Update.dat")),
        (UpdateWindow::ExecutableName() + "\r\n" + InProgram("clipwright") + "\r\n" + InProgram("data/more/b.dat") + "\r\n")
            .toUtf8());
    EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n", UpdateMessages::Finished}));
    EXPECT_EQ(host.started, QStringList{InProgram("Upgrade")});
    // The application ends only after "Upgrade" was started;
    // MissingUpgradeProgramIsReportedAndTheProgramGoesOn covers the other case.
    EXPECT_TRUE(host.ended);
    EXPECT_TRUE(LeftoverParts().isEmpty());
    // A finished update counts as a check made today: the date is stored and the counter set to 0.
    EXPECT_EQ(settings.Setup().Read(SetupKeys::Date), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(settings.Setup().Read(SetupKeys::Date_count), 0);
    EXPECT_EQ(check->UpdateUrls().size(), 2);
    EXPECT_FALSE(window->isVisible());
}

// An update is all or nothing: when the second file fails, the first, already downloaded, must not
// be placed either.
TEST_F(UpdateFlowTest, FailedFileLeavesEveryFileAsItWas)
{
    server->Serve("/bad/a.bin", Pattern(4000, 'a'));
    server->Serve("/bad/short.bin", Pattern(4000, 's'), HttpsTestServer::Mode::Truncated);
    server->Serve("/bad/nolength.bin", Pattern(4000, 'n'), HttpsTestServer::Mode::NoLength);
    struct Case {
        const char* name;
        const char* second;
        QString message;
    };
    // The message depends on when the failure comes. A download that breaks off midway is a
    // download error; a response without a length or for a missing file counts as no connection.
    const Case cases[] = {
        {"truncated download", "/bad/short.bin", UpdateMessages::DownloadError},
        {"no content length", "/bad/nolength.bin", UpdateMessages::NoConnection},
        {"missing on the server", "/bad/gone.bin", UpdateMessages::NoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        Offer({{server->Url("/bad/a.bin"), "Target: "}, {server->Url(c.second), "Target: "}});
        RunCheck();
        EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n", c.message}));
        // The part after the last slash is the local name: "/bad/short.bin" gives "short.bin".
        ExpectNothingInstalled({"a.bin", QString::fromLatin1(c.second).section('/', -1)});
    }
}

TEST_F(UpdateFlowTest, NothingBeyondTheStatedLengthIsWritten)
{
    // The server states 100 bytes fewer than it has, so of 5000 bytes the file gets 4900.
    const QByteArray body = Pattern(5000, 'o');
    server->Serve("/over/o.bin", body, HttpsTestServer::Mode::Overlong);
    Offer({{server->Url("/over/o.bin"), "Target: "}});
    RunCheck();
    // The bytes past the stated length are not part of the response: the file stops there.
    EXPECT_EQ(ReadFile(InProgram("o.bin")), body.left(body.size() - 100));
    EXPECT_TRUE(LeftoverParts().isEmpty());
}

// A server that trickles keeps no transfer open for ever: the rate is checked over each grace
// period, and the whole transfer has a deadline even at an acceptable rate.
TEST_F(UpdateFlowTest, ATransferIsBoundInTimeAndRate)
{
    const QByteArray body = Pattern(2000, 't');  // 100 s at the trickle's pace
    server->Serve("/slow/t.bin", body, HttpsTestServer::Mode::Trickle);
    server->Serve("/slow/fast.bin", body);
    // Bytes per second at one byte every TrickleMs. The 100 s noted for 2000 bytes make that 20.
    const int perSecond = 1000 / HttpsTestServer::TrickleMs;
    struct Case {
        const char* name;
        const char* path;
        TTransferBounds bounds;
        TUpdateTransfer::Result result;
    };
    // The bounds are deadline and grace period in milliseconds, then bytes per second. At 20 bytes
    // a second the first case demands 80 and fails on the rate. The second asks for only 5, so it
    // is the deadline of 1200 ms that ends it.
    const Case cases[] = {
        {"below the minimum rate", "/slow/t.bin", {60000, 600, perSecond * 4}, TUpdateTransfer::Result::TooSlow},
        {"past the deadline", "/slow/t.bin", {1200, 600, perSecond / 4}, TUpdateTransfer::Result::TooSlow},
        {"quick enough", "/slow/fast.bin", {20000, 600, perSecond * 4}, TUpdateTransfer::Result::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check->Network().SetBounds(c.bounds);
        TUpdateTransfer transfer(check->Network(), QUrl(server->Url(c.path)), nullptr, -1);
        // Far shorter than the 100 s the whole body would need, so waiting for its natural end
        // cannot pass as success.
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.Done(); }, 20000)) << "the transfer went on";
        EXPECT_EQ(transfer.Outcome(), c.result);
        if (c.result == TUpdateTransfer::Result::TooSlow)
            EXPECT_LT(transfer.Received(), body.size());
        else
            EXPECT_EQ(transfer.Body(), body);
    }
}

TEST_F(UpdateFlowTest, ASlowOrOversizedFileIsRefusedAndNothingIsInstalled)
{
    // At least 1000 bytes a second over each 600 ms. The trickling file stays far below this and
    // fails long before the 60 s deadline, which keeps the test short.
    check->Network().SetBounds({60000, 600, 1000});
    server->Serve("/refuse/a.bin", Pattern(4000, 'a'));
    server->Serve("/refuse/slow.bin", Pattern(2000, 's'), HttpsTestServer::Mode::Trickle);
    server->Serve("/refuse/huge.bin", Pattern(4000, 'h'), HttpsTestServer::Mode::Huge);
    for (const char* second : {"/refuse/slow.bin", "/refuse/huge.bin"}) {
        SCOPED_TRACE(second);
        host.boxes.clear();
        Offer({{server->Url("/refuse/a.bin"), "Target: "}, {server->Url(second), "Target: "}});
        UpdateWindow* window = check->Window(nullptr);
        // Created before the run so that no start of a file is missed.
        QSignalSpy started(window, &UpdateWindow::fileStarted);
        RunCheck();
        EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n", UpdateMessages::DownloadError}));
        // A length past any update's file is refused on its headers: the second file never starts.
        const bool huge = QString(second).contains("huge");
        // The slow file starts and fails later, which makes two; the huge one is turned away
        // before its start, which leaves only the first file's signal.
        EXPECT_EQ(started.count(), huge ? 1 : 2);
        ExpectNothingInstalled({"a.bin", QString::fromLatin1(second).section('/', -1)});
    }
}

// Without root no small full file system can be made: a file-size limit on this process stands in
// (EFBIG where a full disk gives ENOSPC). Either way the disk takes part of a block and refuses the
// rest, and the message names the file and the cause, not "Unknown error".
TEST_F(UpdateFlowTest, AWriteTheDiskRefusesNamesTheFileAndTheCause)
{
    // About three times the limit set below, so the write is sure to meet it.
    server->Serve("/disk/big.bin", Pattern(300 * 1024, 'd'));
    Offer({{server->Url("/disk/big.bin"), "Target: "}});
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 102523 bytes. Only the soft limit is lowered; the hard one stays, so the old value can be
    // set again without special rights.
    small.rlim_cur = 100 * 1024 + 123;  // inside a block, not on its edge
    setrlimit(RLIMIT_FSIZE, &small);
    // By default this signal ends the process. Once it is ignored, the write fails with EFBIG and
    // the code can handle it.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    RunCheck();
    // Both settings hold for the whole process, so they are put back before the checks and the
    // following tests. RunCheck() returns here even when its own assertion fails.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // The message names the final file and not the partial one, and the cause is the system's own
    // text for EFBIG.
    EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n",
                                QString("Cannot create file \"%1\". %2").arg(InProgram("big.bin"),
                                    QString::fromLocal8Bit(std::strerror(EFBIG)))}));
    ExpectNothingInstalled({"big.bin"});
}

// If "Upgrade" cannot be started, the application must not end. The downloaded files stay listed
// in "Update.dat".
TEST_F(UpdateFlowTest, MissingUpgradeProgramIsReportedAndTheProgramGoesOn)
{
    server->Serve("/up/u.bin", Pattern(100, 'u'));
    Offer({{server->Url("/up/u.bin"), "Target: "}});
    host.startSucceeds = false;
    RunCheck();
    EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n", UpdateMessages::Finished,
                                QString("Cannot run \"%1\".").arg(InProgram("Upgrade"))}));
    EXPECT_FALSE(host.ended);
    EXPECT_TRUE(QFile::exists(InProgram("Update.dat")));
}

// Cancel before any data has arrived closes the window without a question, as nothing would be
// lost.
TEST_F(UpdateFlowTest, CancelBeforeTheFirstBlockAsksNothing)
{
    // Hold keeps the file back until Release(), so the moment of the click does not depend on
    // timing.
    server->Serve("/hold/a.bin", Pattern(1000, 'h'), HttpsTestServer::Mode::Hold);
    Offer({{server->Url("/hold/a.bin"), "Target: "}});
    UpdateWindow* window = check->Window(nullptr);
    QSignalSpy started(window, &UpdateWindow::fileStarted);
    // Run() is called directly, because RunCheck() would wait for an end that comes only with the
    // click.
    check->Run(true, nullptr);
    ASSERT_TRUE(started.wait(20000));
    window->findChild<QPushButton*>("bsSkinButton2")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(check->Busy());
    // Lets the held response go after the cancel. The short wait gives late data a chance to
    // arrive, and it must change nothing.
    server->Release();
    QTest::qWait(100);
    EXPECT_EQ(host.Texts(), QStringList{"Version 2.1 is here.\n"});
    ExpectNothingInstalled({"a.bin"});
}

// Once data has arrived, Cancel asks first. "No" keeps the download going, and "OK" gives up every
// file, also those already complete.
TEST_F(UpdateFlowTest, CancelAfterDataAsksAndThenKeepsNothing)
{
    server->Serve("/late/a.bin", Pattern(2000, 'a'));
    server->Serve("/late/b.bin", Pattern(2000, 'b'), HttpsTestServer::Mode::Hold);
    Offer({{server->Url("/late/a.bin"), "Target: "}, {server->Url("/late/b.bin"), "Target: "}});
    UpdateWindow* window = check->Window(nullptr);
    QSignalSpy started(window, &UpdateWindow::fileStarted);
    check->Run(true, nullptr);
    // The start of the second file means that the first is complete, so there is data to lose when
    // Cancel is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 2; }, 20000));

    // "No" goes on downloading; the file that ends meanwhile waits for the answer.
    host.answer = [](const RecordingHost::Box& b) { return b.text != UpdateMessages::ConfirmCancel; };
    window->findChild<QPushButton*>("bsSkinButton2")->click();
    EXPECT_TRUE(window->isVisible());
    // Without an answer function the host says OK, so the second question is confirmed.
    host.answer = nullptr;
    window->findChild<QPushButton*>("bsSkinButton2")->click();
    EXPECT_FALSE(window->isVisible());
    server->Release();
    QTest::qWait(100);
    EXPECT_EQ(host.Texts(), (QStringList{"Version 2.1 is here.\n", UpdateMessages::ConfirmCancel,
                                UpdateMessages::ConfirmCancel}));
    // "a.bin" was downloaded in full but is not placed, since the update as a whole did not
    // finish.
    ExpectNothingInstalled({"a.bin", "b.bin"});
}

// Checks the real message boxes: text from the server must appear literally, and the return value
// must tell OK from Cancel.
TEST(DesktopUpdateHost, ServerTextIsPlainAndCancelSaysNo)
{
    TDesktopUpdateHost host;
    // Qt's automatic format detection would take this for rich text and render the tags, so it
    // shows whether the box asks for plain text.
    const QString text = QStringLiteral("<b>2.1</b> <img src=\"file:///etc/passwd\">");
    struct Case {
        TUpdateHost::Kind kind;
        bool withCancel;
        bool pressOk;
        const char* caption;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {TUpdateHost::Kind::Information, true, true, "Information", QMessageBox::Information},
        {TUpdateHost::Kind::Information, true, false, "Information", QMessageBox::Information},
        {TUpdateHost::Kind::Warning, false, true, "Warning", QMessageBox::Warning},
        {TUpdateHost::Kind::Error, true, false, "Error", QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QString shown, caption, name;
        // Starts with a value other than the expected one, as does the icon, so the checks fail if
        // the timer's function never reached the box.
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        // Ask() blocks until the box is closed, so the function is queued beforehand and runs
        // inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown = box->text();
            format = box->textFormat();
            caption = box->windowTitle();
            name = box->objectName();
            icon = box->icon();
            buttons = box->standardButtons();
            // Closes the box; without this click Ask() would not return.
            box->button(c.pressOk ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(host.Ask(nullptr, c.kind, text, c.withCancel), c.pressOk);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(name, "UpdateMessageBox");
        EXPECT_EQ(icon, c.icon);
        // Cancel is there only when it was asked for; the warning has OK alone.
        EXPECT_EQ(buttons, c.withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Provides the event loop for transfers and timers and is needed by the windows. It must exist
    // before RUN_ALL_TESTS, which also starts the shared server.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
