// The kept list in one process: every field and node kind through the file and back, fields of a
// newer program kept, the damaged-file rule, the state rules of a start, coalesced writes, the
// line above the list after a crash and Edit > "Clear Done Entries".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <functional>

#include "ListFile.h"
#include "ListKeeper.h"
#include "ListRestore.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "TaskListModel.h"
#include "TaskListRules.h"
#include "TaskListView.h"
#include "TreeFields.h"

namespace {

// A different value per field and seed, none of them a default, so a field that is dropped or
// swapped with another shows.
void Distinct(QString& v, int seed) { v = QStringLiteral("v%1 \u00e9\"\\/\n").arg(seed); }
// A flag has only one value besides false, so the seed is not used; a flag that is dropped on the
// way reads back false and shows.
void Distinct(bool& v, int) { v = true; }
void Distinct(double& v, int seed) { v = seed + 0.123456789; }
void Distinct(qint32& v, int seed) { v = -1000 - seed; }
// The base does not fit in 32 bits, so a field narrowed to an int shows, yet it is below 2^53, so
// a JSON number held as a double still carries it exactly.
void Distinct(qint64& v, int seed) { v = 4'000'000'000'000LL + seed; }
// Two items, one with a line break, a space and a non-ASCII letter, so a list that gets joined and
// split on the way would come back different.
void Distinct(QStringList& v, int seed) { v = {QStringLiteral("a%1.srt").arg(seed), QStringLiteral("b \u00e9\n%1.de.srt").arg(seed)}; }
// Gives the values 0 to 7 in turn. The lists built below set the kind again through Kind(), so
// this value matters only to a record used without it.
void Distinct(TNodeKind& v, int seed) { v = TNodeKind(seed % 8); }
// Gives 1 to 6 and leaves out 0: seed 103 gives 1 + 103 % 6 = 2.
void Distinct(TEntryState& v, int seed) { v = TEntryState(1 + seed % 6); }
void Distinct(TRateMode& v, int) { v = TRateMode::Quality; }
// Four neighbouring numbers, so two sides that change places show as well as a rectangle that is
// lost.
void Distinct(TEdgeRect& v, int seed) { v = {seed, seed + 1, seed + 2, seed + 3}; }

// Walks the field table and lets the type of each member pick its Distinct overload. The overloads
// take plain references, so a field of a type without one does not compile until an overload is
// added here. With seed 3 the fields get 300, 301, 302 and so on, so records of different seeds
// share no numbers while the table has fewer than 100 fields.
TTree EveryFieldSet(int seed)
{
    TTree record;
    int field = 0;
    ForEachTreeField([&](const char*, auto member) { Distinct(record.*member, seed * 100 + field++); });
    return record;
}

// Compares every field through the one table; names the field that differs.
void ExpectSameRecord(const TTree& a, const TTree& b, const std::string& where)
{
    // EXPECT and not ASSERT, so one run names all the fields that differ. Doubles are compared
    // exactly: the file has to give back the same value, not a near one.
    ForEachTreeField([&](const char* name, auto member) { EXPECT_TRUE(a.*member == b.*member) << where << ": " << name; });
}

// Compares two node trees level by level and builds a path such as "entries/0/2/1" for the failure
// text, which leads to the node by its row on each level.
void ExpectSameNodes(const std::vector<TListNode>& a, const std::vector<TListNode>& b, const std::string& where)
{
    // The sizes must match before the loop, since b is read with the indexes of a. The assertion
    // leaves only this call, so after a difference in one node's children the nodes beside it are
    // still compared.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string here = where + "/" + std::to_string(i);
        ExpectSameRecord(a[i].record, b[i].record, here);
        EXPECT_EQ(a[i].checkable, b[i].checkable) << here;
        EXPECT_EQ(a[i].checked, b[i].checked) << here;
        EXPECT_EQ(a[i].unknown, b[i].unknown) << here;
        ExpectSameNodes(a[i].children, b[i].children, here);
    }
}

// The last member, the fields of a newer program, starts empty; tests that need such fields put
// them into the JSON instead.
TListNode Node(TTree record, bool checkable, bool checked, std::vector<TListNode> children = {})
{
    return TListNode{std::move(record), checkable, checked, std::move(children), {}};
}

// Works on its own copy of the record and hands it back, so calls can be nested inside Node().
TTree Kind(TTree record, TNodeKind kind)
{
    record.Kind = kind;
    return record;
}

// A list with every kind of node: a file with its clip, crop and effect markers and their lines,
// a subtitle file beside it, a merged group with its marker and members, an unchecked file, and each state.
TKeptList EveryKindOfList()
{
    TKeptList list;
    int seed = 1;
    // Each call uses up one seed, so no two nodes of the list hold the same record. The order in
    // which the arguments below are evaluated is up to the compiler, so a test must not count on a
    // certain seed sitting in a certain node.
    auto next = [&seed] { return EveryFieldSet(seed++); };
    auto line = [&] { return Node(Kind(next(), TNodeKind::Description), false, false); };
    // A line under a marker: it has no check box, so both flags are false.
    list.entries.push_back(Node(Kind(next(), TNodeKind::Entry), true, true,
        {Node(Kind(next(), TNodeKind::ClipMarker), true, true, {line(), line()}),
            Node(Kind(next(), TNodeKind::CropMarker), true, false, {line()}),
            Node(Kind(next(), TNodeKind::EffectMarker), true, true, {line(), line(), line()}),
            Node(Kind(next(), TNodeKind::SubtitleFile), true, false)}));
    // The group is an ordinary entry with its flag set; what is joined hangs below it as children.
    // It gets a plain name in place of the generated text.
    TTree group = Kind(next(), TNodeKind::Entry);
    group.MergeGroup = true;
    group.ItemText = QStringLiteral("Holiday (joined)");
    list.entries.push_back(Node(group, true, true,
        {Node(Kind(next(), TNodeKind::MergeMarker), false, false),
            Node(Kind(next(), TNodeKind::Member), true, true), Node(Kind(next(), TNodeKind::Member), true, false)}));
    // States are set by hand here because Distinct never gives the value 0, and all seven have to
    // pass through the file. The failed entry is the one left unchecked, so a top-level check mark
    // is seen in both positions.
    for (TEntryState state : {TEntryState::None, TEntryState::Ready, TEntryState::Waiting, TEntryState::Converting,
             TEntryState::Done, TEntryState::Failed, TEntryState::Stopped}) {
        TTree entry = Kind(next(), TNodeKind::Entry);
        entry.State = state;
        list.entries.push_back(Node(entry, true, state != TEntryState::Failed));
    }
    list.nextEntryId = 5'000'000'000'000LL;  // past every id of the records
    // Each selected row is a path of row numbers from the top: {0} is the first entry, {1, 2} the
    // group's third child, and {0, 2, 1} the second line under the effect marker of the first
    // entry. Three depths are covered.
    list.selection = {{0}, {1, 2}, {0, 2, 1}};
    list.running = true;
    return list;
}

void ExpectSameList(const TKeptList& a, const TKeptList& b)
{
    ExpectSameNodes(a.entries, b.entries, "entries");
    EXPECT_EQ(a.nextEntryId, b.nextEntryId);
    EXPECT_EQ(a.selection, b.selection);
    EXPECT_EQ(a.running, b.running);
    EXPECT_EQ(a.unknown, b.unknown);
}

// A file that cannot be opened gives the same empty result as an empty one, so callers that must
// tell them apart check for the file themselves.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when all the bytes were accepted. Empty input counts as success, 0 == 0, and leaves an
// empty file, which the "empty" case below relies on.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives bare names, not paths. Folders are listed too, because a folder found in the list's place
// is moved aside under the same kind of name.
QStringList BrokenFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("list.json.broken-*")}, QDir::AllEntries | QDir::Hidden);
}

}  // namespace

TEST(ListFile, EveryFieldAndNodeKindComesBackAsWritten)
{
    const TKeptList written = EveryKindOfList();
    TKeptList read;
    QString error;
    ASSERT_TRUE(ListFile::Read(ListFile::Write(written), read, error)) << error.toStdString();
    ExpectSameList(written, read);

    // And through the model, which is what the window keeps.
    TaskListModel model;
    // The model holds the nodes and the id counter but not the selection or the running flag, so
    // only the first two are compared after this.
    model.SetNodes(read.entries, read.nextEntryId);
    ExpectSameNodes(written.entries, model.Nodes(), "model");
    EXPECT_EQ(model.NextEntryId(), written.nextEntryId);
}

TEST(ListFile, FieldsOfANewerProgramAreKeptOnRewrite)
{
    QJsonObject document = QJsonDocument::fromJson(ListFile::Write(EveryKindOfList())).object();
    // Unknown fields go in at three depths: beside the entries, in an entry, and in a marker below
    // that entry. Each level has to carry its own.
    document.insert("queueNote", "from a newer program");
    QJsonArray entries = document["entries"].toArray();
    QJsonObject first = entries[0].toObject();
    first.insert("ColourLabel", QJsonArray{1, 2, 3});
    QJsonArray children = first["children"].toArray();
    QJsonObject marker = children[0].toObject();
    marker.insert("Speed", 1.5);
    // toObject() and toArray() return copies, so the changed pieces are put back from the inside
    // out; leaving out one of these steps would lose the added field without an error.
    children[0] = marker;
    first["children"] = children;
    entries[0] = first;
    document["entries"] = entries;

    TKeptList read;
    QString error;
    ASSERT_TRUE(ListFile::Read(QJsonDocument(document).toJson(), read, error)) << error.toStdString();
    TaskListModel model;
    model.SetNodes(read.entries, read.nextEntryId);
    // Only the nodes take the trip through the model. The field beside the entries stays in the
    // list that was read, while those of the entry and the marker must survive in the model.
    read.entries = model.Nodes();
    const QJsonObject rewritten = QJsonDocument::fromJson(ListFile::Write(read)).object();
    EXPECT_EQ(rewritten["queueNote"].toString(), QString("from a newer program"));
    const QJsonObject entry = rewritten["entries"].toArray()[0].toObject();
    EXPECT_EQ(entry["ColourLabel"].toArray(), (QJsonArray{1, 2, 3}));
    EXPECT_EQ(entry["children"].toArray()[0].toObject()["Speed"].toDouble(), 1.5);
}

// The keeper's own writes, at once and from its worker, keep the fields of a newer program too.
TEST(ListKeeper, FieldsOfANewerProgramSurviveTheKeepersWrites)
{
    QJsonObject document = QJsonDocument::fromJson(ListFile::Write(EveryKindOfList())).object();
    document.insert("queueNote", "from a newer program");
    QTemporaryDir folder;
    const QString path = folder.filePath("list.json");
    ASSERT_TRUE(WriteBytes(path, QJsonDocument(document).toJson()));

    // Load comes before Attach: Attach writes the file at once, and the unknown field beside the
    // entries has no place in the model, so the keeper has to carry it over from what it loaded.
    ListKeeper keeper(path);
    const TListLoad load = keeper.Load();
    ASSERT_TRUE(load.found);
    TaskListModel model;
    // No view is given, so there is no selection to put back in this test.
    ListKeeper::Restore(load.list, model, nullptr);
    keeper.Attach(&model, nullptr);  // writes at once
    EXPECT_EQ(QJsonDocument::fromJson(ReadBytes(path)).object()["queueNote"].toString(), QString("from a newer program"));
    // Any change will do here; it makes the keeper write a second time, now through the delayed
    // path.
    model.RemoveEntry(model.index(0, 0));
    // First the event loop runs past the coalescing delay so that the write gets started, then
    // WaitForWrites waits for the worker. The other way round, the wait could end before there was
    // a write to wait for.
    QTest::qWait(ListKeeper::CoalesceMs + 200);
    keeper.WaitForWrites();
    const QJsonObject written = QJsonDocument::fromJson(ReadBytes(path)).object();
    EXPECT_EQ(written["entries"].toArray().size(), int(load.list.entries.size()) - 1);
    EXPECT_EQ(written["queueNote"].toString(), QString("from a newer program"));
}

TEST(ListFile, AFileWithoutNewerFieldsReadsWithDefaults)
{
    // An older list: only a few fields per entry.
    const QByteArray old = R"({"format": "clipwright-list", "version": 1, "running": false, "nextEntryId": 5,
        "selection": [], "entries": [{"ItemText": "a.avi", "EntryId": 4, "checkable": true, "checked": true}]})";
    TKeptList read;
    QString error;
    ASSERT_TRUE(ListFile::Read(old, read, error)) << error.toStdString();
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].record.ItemText, QString("a.avi"));
    // The fields given are taken over and those left out keep the defaults of the record, so a
    // field added to the table later does not make older lists unreadable.
    EXPECT_EQ(read.entries[0].record.EntryId, 4);
    EXPECT_EQ(read.entries[0].record.InterruptCount, 0);
}

// Each unusable file goes aside under a new name with its content whole, the user is told why,
// and the next write makes a fresh list.
TEST(ListKeeper, UnusableFilesAreMovedAsideAndNeverLost)
{
    // One good file is the base for most of the bad ones, so each case differs from a usable list
    // in a single respect: a higher version number, or text where a number belongs.
    const QByteArray good = ListFile::Write(EveryKindOfList());
    QJsonObject newer = QJsonDocument::fromJson(good).object();
    newer["version"] = 2;
    QJsonObject wrongType = QJsonDocument::fromJson(good).object();
    QJsonArray entries = wrongType["entries"].toArray();
    QJsonObject entry = entries[0].toObject();
    entry["Duration"] = "long";
    entries[0] = entry;
    wrongType["entries"] = entries;

    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;  // puts the bad thing at path
        const char* reason;                              // part of the text the user reads
    };
    // The garbage is built with its length of 13 because it starts with a zero byte, where a plain
    // C string would end. The lambdas hold references to the documents above, which live until the
    // test ends.
    const std::vector<Case> cases = {
        {"garbage", [](const QString& p) { return WriteBytes(p, QByteArray("\x00\xff garbage {{", 13)); }, "JSON"},
        {"truncated", [&](const QString& p) { return WriteBytes(p, good.left(good.size() / 2)); }, "JSON"},
        {"empty", [](const QString& p) { return WriteBytes(p, {}); }, "JSON"},
        {"newer version", [&](const QString& p) { return WriteBytes(p, QJsonDocument(newer).toJson()); }, "version 2"},
        {"not a list", [](const QString& p) { return WriteBytes(p, "[1, 2, 3]"); }, "not a task list"},
        {"field of the wrong kind", [&](const QString& p) { return WriteBytes(p, QJsonDocument(wrongType).toJson()); },
            "Duration"},
        {"a folder", [](const QString& p) { return QDir().mkpath(p) && WriteBytes(p + "/mine.txt", "keep me"); },
            "folder"},
        {"no permission",
            [&](const QString& p) {
                // The content is good and only the permission is missing, so this shows that a
                // list is set aside even when nothing is known about what it holds.
                return WriteBytes(p, good) && QFile::setPermissions(p, QFileDevice::Permissions());
            },
            "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QByteArray(c.name) == "no permission" && ::geteuid() == 0)
            continue;  // root reads any file
        QTemporaryDir folder;
        const QString path = folder.filePath("list.json");
        ASSERT_TRUE(c.make(path));
        const bool unreadable = QByteArray(c.name) == "no permission";
        // An unreadable file would come back empty from ReadBytes, so the bytes that were put
        // there stand for it. For the folder this value is not used; its inner file is checked
        // instead.
        const QByteArray before = unreadable ? good : ReadBytes(path);

        ListKeeper keeper(path);
        const TListLoad load = keeper.Load();
        EXPECT_FALSE(load.found);
        EXPECT_TRUE(load.damage.contains(QLatin1String(c.reason))) << load.damage.toStdString();
        ASSERT_FALSE(load.movedTo.isEmpty());
        // Exactly one item was set aside, and it is the one the keeper names to the user.
        EXPECT_EQ(BrokenFiles(folder.path()), QStringList{QFileInfo(load.movedTo).fileName()});
        if (QFileInfo(load.movedTo).isDir()) {
            EXPECT_EQ(ReadBytes(load.movedTo + "/mine.txt"), QByteArray("keep me"));
        } else {
            // The moved file still has the permissions it had before, so the owner gets reading
            // back first; otherwise the comparison would see an empty result.
            QFile::setPermissions(load.movedTo, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(ReadBytes(load.movedTo), before);
        }
        // The old name has to be free now, as the fresh list is written there next.
        EXPECT_FALSE(QFileInfo::exists(path));

        TaskListModel model;
        // Attaching an empty model writes at once, which shows that saving goes on after the bad
        // file was set aside.
        keeper.Attach(&model, nullptr);
        TKeptList fresh;
        QString error;
        EXPECT_TRUE(ListFile::Read(ReadBytes(path), fresh, error)) << error.toStdString();
        EXPECT_TRUE(fresh.entries.empty());
    }
}

// A file that cannot be moved aside stays as it is and is never written over.
TEST(ListKeeper, AFileThatCannotBeMovedIsLeftAlone)
{
    const QString path = QStringLiteral("/proc/version");  // unreadable as a list, immovable even for root
    // Only systems with this file can run the test; elsewhere it is skipped and not failed.
    if (!QFileInfo(path).isFile())
        GTEST_SKIP() << "no /proc";
    const QByteArray before = ReadBytes(path);
    ListKeeper keeper(path);
    const TListLoad load = keeper.Load();
    EXPECT_FALSE(load.damage.isEmpty());
    EXPECT_TRUE(load.movedTo.isEmpty());
    // With the file neither readable as a list nor movable, the keeper turns saving off for
    // itself. Attach then writes nothing and even a direct SaveNow is refused, which is what keeps
    // the file whole.
    EXPECT_FALSE(keeper.SavingEnabled());
    TaskListModel model;
    keeper.Attach(&model, nullptr);
    EXPECT_FALSE(keeper.SaveNow());
    EXPECT_EQ(ReadBytes(path), before);
}

namespace {

// The child side of the test below: loads the list at the path in the environment as an
// unprivileged user (dropping root's rights first) and prints what the keeper made of it.
int LoadAsUser()
{
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        // The order matters: groups first, then the group id, then the user id, because once the
        // user id is given up the process may no longer change the others. Setting the real,
        // effective and saved ids leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0) {
            std::perror("dropping root's rights");
            // Any code but 0 makes the parent's check of the exit code fail, with the reason on
            // the error channel, which it passes through.
            return 3;
        }
    }
    // The application object keeps references to argc and argv, so they are locals that outlive
    // it.
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    ListKeeper keeper(qEnvironmentVariable("CLIPWRIGHT_LIST_TEST_LOAD"));
    const TListLoad load = keeper.Load();
    TaskListModel model;
    // Attaching makes the keeper try its first write, so the answer below also tells whether
    // saving works for this user.
    keeper.Attach(&model, nullptr);
    const QJsonObject answer{{"uid", int(::geteuid())}, {"found", load.found}, {"damage", load.damage},
        {"movedTo", load.movedTo}, {"saving", keeper.SavingEnabled()}, {"lastError", keeper.LastError()}};
    // The parent reads the whole of standard output as one JSON document, so nothing else may be
    // printed there.
    std::fputs(QJsonDocument(answer).toJson().constData(), stdout);
    return 0;
}

}  // namespace

// A list the user may not read is moved aside like any unusable one; when its folder does not let
// it be moved either, it is left as it is and the list is not kept that run, with the reason. Run
// as a child process of another user, as root reads every file.
TEST(ListKeeper, AListTheUserCannotReadIsMovedAsideOrLeftAlone)
{
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    struct Case {
        const char* name;
        bool folderWritable;
    };
    for (const Case& c : {Case{"moved aside", true}, Case{"left alone", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        // A temporary folder is open to its owner only. The other user needs the right to pass
        // through it, or the child would not reach the list's folder at all.
        QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
        const QString folder = base.filePath("lists");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/list.json";
        const QByteArray good = ListFile::Write(EveryKindOfList());
        ASSERT_TRUE(WriteBytes(path, good));
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        // Moving a file needs write access to its folder, not to the file, so handing over the
        // folder alone is enough for the child to set aside a list it cannot read.
        if (root && c.folderWritable) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        }
        // In the second case the folder can be entered and listed but not written, by its owner or
        // by others, so the same refusal is met whether the test was started as root or as a plain
        // user.
        QFile::setPermissions(folder, c.folderWritable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       : QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CLIPWRIGHT_LIST_TEST_LOAD", path);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same program; the variable in its environment makes main() call
        // LoadAsUser instead of running the tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitCode(), 0);
        const QJsonObject answer = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        ASSERT_FALSE(answer.isEmpty());
        if (root) {
            // Shows that the child really gave up root; otherwise the results below would say
            // nothing about a user without rights.
            ASSERT_EQ(answer["uid"].toInt(), int(nobody));
        }

        EXPECT_FALSE(answer["found"].toBool());
        EXPECT_TRUE(answer["damage"].toString().contains("cannot be read")) << answer["damage"].toString().toStdString();
        // Opens the folder again for the checks below and so that the temporary folder can be
        // removed at the end.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.folderWritable) {
            const QString moved = answer["movedTo"].toString();
            EXPECT_EQ(BrokenFiles(folder), QStringList{QFileInfo(moved).fileName()});
            // The moved list still has no permissions at all, so reading is given back before its
            // bytes are compared.
            QFile::setPermissions(moved, QFile::ReadOwner);
            EXPECT_EQ(ReadBytes(moved), good);
            EXPECT_TRUE(answer["saving"].toBool());
            // The fresh, empty list the child wrote in its place.
            TKeptList fresh;
            QString error;
            EXPECT_TRUE(ListFile::Read(ReadBytes(path), fresh, error)) << error.toStdString();
            EXPECT_TRUE(fresh.entries.empty());
        } else {
            EXPECT_TRUE(answer["movedTo"].toString().isEmpty());
            EXPECT_FALSE(answer["saving"].toBool());
            EXPECT_FALSE(answer["lastError"].toString().isEmpty());
            EXPECT_EQ(BrokenFiles(folder), QStringList());
            QFile::setPermissions(path, QFile::ReadOwner);
            EXPECT_EQ(ReadBytes(path), good);  // never written over
            // The failed attempt leaves nothing behind, neither a half-written file nor a second
            // copy.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"list.json"});
        }
    }
}

TEST(ListRestore, StatesAfterAStart)
{
    struct Case {
        TEntryState state;
        int percent, count;
        bool fileThere;
        TEntryState want;
        QString reason;
        int wantCount;
    };
    const QString gone = ListRestore::MissingFileReason() + " (/in/a.avi)";
    // Two examples: converting at 43 % with a count of 0 gives ready, a count of 1 and the note;
    // the same with a count of 1 gives failed and 2. A done or stopped entry has its count set to
    // 0, while a ready one keeps it. A missing file fails ready and converting entries but not a
    // done one, and for a converting one the count still goes up.
    const std::vector<Case> cases = {
        {TEntryState::Done, 100, 1, true, TEntryState::Done, "Joined without re-encoding", 0},
        {TEntryState::Done, 100, 0, false, TEntryState::Done, "Joined without re-encoding", 0},
        {TEntryState::Converting, 43, 0, true, TEntryState::Ready, "Interrupted at 43 %", 1},
        {TEntryState::Converting, 43, 1, true, TEntryState::Failed, ListRestore::StoppedTwiceReason(), 2},
        {TEntryState::Waiting, 0, 0, true, TEntryState::Ready, "", 0},
        {TEntryState::Ready, 0, 1, true, TEntryState::Ready, "Joined without re-encoding", 1},
        {TEntryState::Ready, 0, 0, false, TEntryState::Failed, gone, 0},
        {TEntryState::Converting, 10, 0, false, TEntryState::Failed, gone, 1},
        {TEntryState::Stopped, 10, 1, true, TEntryState::Stopped, "Joined without re-encoding", 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        TTree record;
        record.FilePath = "/in/a.avi";
        // Each case starts with the same reason text, so the table shows where it is kept, where
        // it is replaced and, for a waiting entry, where it is cleared.
        record.SetState(c.state, "Joined without re-encoding");
        record.LastPercent = c.percent;
        record.InterruptCount = c.count;
        std::vector<TListNode> entries{Node(record, true, true)};
        // The check for the file is passed in as a function, so the rules are tested without any
        // file on the disk.
        const TRestoreSummary summary = ListRestore::Apply(entries, [&](const QString&) { return c.fileThere; });
        EXPECT_EQ(entries[0].record.State, c.want);
        EXPECT_EQ(entries[0].record.StateReason, c.reason);
        EXPECT_EQ(entries[0].record.InterruptCount, c.wantCount);
        // Only an entry the program died on twice is left out of the next Start until ticked.
        EXPECT_EQ(entries[0].checked, c.reason != ListRestore::StoppedTwiceReason());
        EXPECT_EQ(summary.entries, 1);
        EXPECT_EQ(summary.done, c.state == TEntryState::Done ? 1 : 0);
    }
}

TEST(ListRestore, AGroupWithAMemberGoneFailsAndNamesIt)
{
    TTree group;
    group.MergeGroup = true;
    group.FilePath = "/out/joined.avi";  // the output: never there before the join
    group.State = TEntryState::Ready;
    TTree member = Kind(TTree{}, TNodeKind::Member);
    member.FilePath = "/in/b.avi";
    std::vector<TListNode> entries{Node(group, true, true, {Node(member, true, true)})};
    // This check knows all paths but the member's, so the failure can only come from looking at
    // the group's children.
    ListRestore::Apply(entries, [](const QString& path) { return path != "/in/b.avi"; });
    EXPECT_EQ(entries[0].record.State, TEntryState::Failed);
    EXPECT_TRUE(entries[0].record.StateReason.contains("/in/b.avi"));

    entries[0].record.State = TEntryState::Ready;
    // With the member there again, the same group stays ready, so the failure above was due to the
    // missing file and not to the group itself.
    ListRestore::Apply(entries, [](const QString&) { return true; });
    EXPECT_EQ(entries[0].record.State, TEntryState::Ready);
}

TEST(ListRestore, TheInterruptionNoteIsTheReadyEntrysTooltip)
{
    TTree record;
    record.ProfileIndex = 0;
    record.HasVideo = record.HasAudio = true;
    record.SetState(TEntryState::Ready, ListRestore::InterruptedNote(43));
    // The note shows up in the tooltip only; the text of the state stays the plain word, so an
    // interrupted entry reads like any other that is ready.
    EXPECT_EQ(EntryToolTip(record), QString("Interrupted at 43 %"));
    EXPECT_EQ(StateText(record), QString("Ready"));
}

// A burst of changes makes one write, and the normal end writes what was still pending.
TEST(ListKeeper, ChangesAreCoalescedAndNoneIsLostAtTheEnd)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("list.json");
    TaskListModel model;
    ListKeeper keeper(path);
    keeper.Attach(&model, nullptr);
    // The bytes of the first write are the mark against which the burst is measured.
    const QByteArray afterAttach = ReadBytes(path);
    ASSERT_FALSE(afterAttach.isEmpty());
    // The loop does not return to the event loop, so a delayed write cannot come due while entries
    // are added.
    for (int i = 0; i < 200; ++i) {
        TTree record;
        record.ItemText = QString::number(i);
        model.AddEntry(record);
    }
    EXPECT_EQ(ReadBytes(path), afterAttach);  // nothing written inside the burst
    QTest::qWait(ListKeeper::CoalesceMs + 200);
    keeper.WaitForWrites();
    TKeptList onDisk;
    QString error;
    ASSERT_TRUE(ListFile::Read(ReadBytes(path), onDisk, error));
    EXPECT_EQ(onDisk.entries.size(), 200u);
    // While a keeper is attached the file says that the program is running; this is how the next
    // start can tell a crash from a normal end.
    EXPECT_TRUE(onDisk.running);

    model.RemoveEntry(model.index(0, 0));
    // The removal is still waiting for its delay here. Finish does not wait for it but writes the
    // last state, 199 entries, and marks the list as ended normally.
    keeper.Finish();
    ASSERT_TRUE(ListFile::Read(ReadBytes(path), onDisk, error));
    EXPECT_EQ(onDisk.entries.size(), 199u);
    EXPECT_FALSE(onDisk.running);
    // Only the list itself is left in the folder, hidden files included, so no helper file of a
    // write stays behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.json"});
}

// The writer's list reuses the copy of every entry unchanged since the last write, copies each
// changed one wherever the change sits, and always gives the bytes of a whole copy.
TEST(ListKeeper, OnlyChangedEntriesAreCopiedAndTheFileIsTheSame)
{
    QTemporaryDir folder;
    TaskListModel model;
    model.SetNodes(EveryKindOfList().entries, 1);
    ListKeeper keeper(folder.filePath("list.json"));
    keeper.Attach(&model, nullptr);
    // Looks the id up by the row at the moment of the call; after an entry is removed the same row
    // means another entry.
    const auto idOf = [&](int row) { return model.Record(model.index(row, 0))->EntryId; };

    struct Case {
        const char* name;
        std::function<void()> change;
        // A function and not a ready list, because the ids are asked for after the change, when
        // the new entry has its id.
        std::function<QList<TEntryId>()> copied;  // the entries that must be fresh copies
    };
    TEntryId added = 0;
    // The cases build on each other in one model, so their order counts: the first three changes
    // use the rows of the full list, before the removal shifts them. A change deep down, such as
    // the second line under the clip marker, makes the whole top-level entry a fresh copy, as
    // entries are what is shared.
    const std::vector<Case> cases = {
        {"nothing", [] {}, [] { return QList<TEntryId>{}; }},
        {"a field of one entry", [&] { model.Record(model.index(2, 0))->EstimateText = "1 MB"; },
            [&] { return QList<TEntryId>{idOf(2)}; }},
        {"a description line under a marker",
            [&] { model.Record(model.index(1, 0, model.index(0, 0, model.index(0, 0))))->ItemText = "End = 1"; },
            [&] { return QList<TEntryId>{idOf(0)}; }},
        {"a member's check mark",
            [&] { model.setData(model.index(2, 0, model.index(1, 0)), Qt::Checked, Qt::CheckStateRole); },
            [&] { return QList<TEntryId>{idOf(1)}; }},
        {"the first entry removed", [&] { model.RemoveEntry(model.index(0, 0)); }, [] { return QList<TEntryId>{}; }},
        {"an entry added",
            [&] {
                TTree record;
                record.ItemText = "new.avi";
                added = model.Record(model.AddEntry(record))->EntryId;
            },
            [&] { return QList<TEntryId>{added}; }},
        {"the same list set again", [&] { model.SetNodes(model.Nodes(), model.NextEntryId()); },
            [] { return QList<TEntryId>{}; }},
    };
    // The first shared list gives the copies against which the first case is compared.
    TSharedList before = keeper.SharedSnapshot(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const TSharedList now = keeper.SharedSnapshot(true);
        // Reuse must not be visible in the file: the shared list and a full copy give the same
        // bytes after each change.
        EXPECT_EQ(ListFile::Write(now), ListFile::Write(keeper.Snapshot(true)));
        // Maps each id to the address of its copy in the previous list. The same address now means
        // that the copy was reused; an id that was not there before gives null and so counts as
        // fresh.
        QHash<TEntryId, const TListNode*> earlier;
        for (const auto& entry : before.entries)
            earlier.insert(entry->record.EntryId, entry.get());
        ASSERT_EQ(int(now.entries.size()), model.EntryCount());
        for (const auto& entry : now.entries) {
            const bool fresh = c.copied().contains(entry->record.EntryId);
            EXPECT_EQ(earlier.value(entry->record.EntryId) == entry.get(), !fresh) << entry->record.ItemText.toStdString();
        }
        // Replaced only after the comparison: the previous list keeps its copies alive until then,
        // so a new copy cannot land on a freed address and pass for a reused one.
        before = now;
    }
}

namespace {

// A program folder with the built-in profiles, and the window that keeps its list there.
struct WindowFolder {
    // Removed with all its content when the struct goes; the tests declare the window after it, so
    // the window ends and writes its list first.
    QTemporaryDir folder;
    WindowFolder() { QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), folder.filePath("format.dat")); }
    TSettings Settings() const
    {
        // The C locale takes the place of the machine's own, so the settings do not depend on
        // where the test runs.
        return TSettings(TProgramPaths(folder.path(), [](const QString&) { return true; }), QLocale::c());
    }
    QString ListPath() const { return folder.filePath("list.json"); }
};

}  // namespace

// After a crash (and only then) one line above the list says what came back; the entry that was
// converting is ready again with its note, the done one stays done, the selection is back.
TEST(KeptListWindow, AfterACrashTheListComesBackWithOneLineAboveIt)
{
    // The same list is started twice, after a crash and after a normal end. The states, the
    // selection and the menu must come out alike; only the line above the list differs.
    for (const bool crashed : {true, false}) {
        SCOPED_TRACE(crashed);
        WindowFolder program;
        const QString clip = program.folder.filePath("a.avi");
        // The file has to exist, as an entry that is not done fails at the start when its file is
        // gone. Its content is not a real clip.
        ASSERT_TRUE(WriteBytes(clip, "stands in for a clip"));
        TKeptList list;
        for (TEntryState state : {TEntryState::Done, TEntryState::Converting, TEntryState::Ready}) {
            TTree r;
            r.FilePath = clip;
            r.ItemText = "a.avi";
            // Takes the next free id and moves the counter on, so the list stays consistent: the
            // counter is past each id in use.
            r.EntryId = list.nextEntryId++;
            r.State = state;
            // All three carry 43 %, but only the converting one may turn it into a note.
            r.LastPercent = 43;
            list.entries.push_back(Node(r, true, true));
        }
        list.selection = {{2}};
        list.running = crashed;
        ASSERT_TRUE(WriteBytes(program.ListPath(), ListFile::Write(list)));

        MainWindow window(program.Settings());
        // The window has to know where its list is kept before the startup work runs.
        window.KeepListIn(program.ListPath());
        ASSERT_TRUE(window.RunStartupWork());
        TaskListModel* model = window.ListModel();
        ASSERT_EQ(model->EntryCount(), 3);
        EXPECT_EQ(model->Record(model->index(0, 0))->State, TEntryState::Done);
        EXPECT_EQ(model->Record(model->index(1, 0))->State, TEntryState::Ready);
        EXPECT_EQ(model->index(1, TaskListModel::StatesColumn).data(Qt::ToolTipRole).toString(), QString("Interrupted at 43 %"));
        EXPECT_EQ(window.ListView()->selectionModel()->selectedRows(), QModelIndexList{model->index(2, 0)});
        // The window is never shown in this test, so isVisible() would be false in both runs;
        // isVisibleTo asks whether the line would show along with the window.
        EXPECT_EQ(window.Controls().RestoreBanner->isVisibleTo(&window), crashed);
        if (crashed) {
            EXPECT_EQ(window.Controls().RestoreBanner->text(),
                QString("The program did not end normally last time: 3 entries came back, 1 already done."));
        }
        EXPECT_FALSE(window.Controls().MAIN_LOGO->isVisibleTo(&window));

        // Edit > "Clear Done Entries" takes the done one only, and the list on disk follows.
        ASSERT_TRUE(window.Menus().ClearDone->isEnabled());
        window.Menus().ClearDone->trigger();
        ASSERT_EQ(model->EntryCount(), 2);
        EXPECT_NE(model->Record(model->index(0, 0))->State, TEntryState::Done);
        EXPECT_NE(model->Record(model->index(1, 0))->State, TEntryState::Done);
        // Writes right away, so the test need not wait for the delayed write that the removal set
        // off.
        ASSERT_TRUE(window.Keeper()->SaveNow());
        TKeptList onDisk;
        QString error;
        ASSERT_TRUE(ListFile::Read(ReadBytes(program.ListPath()), onDisk, error));
        EXPECT_EQ(onDisk.entries.size(), 2u);
        // True in both runs: even a list that was last ended normally is marked as running for as
        // long as the window keeps it.
        EXPECT_TRUE(onDisk.running);
    }
}

// An unusable list: the window starts empty and says so once, naming where the file went.
TEST(KeptListWindow, AnUnusableListIsToldOnceAndTheWindowStartsEmpty)
{
    WindowFolder program;
    // The text breaks off inside a key, as after a write that was cut short, so it is not valid
    // JSON.
    ASSERT_TRUE(WriteBytes(program.ListPath(), "{\"format\": \"clipwright-list\", \"ver"));
    QStringList told;
    // Takes the place of the message boxes: it notes the text and answers at once, so no dialog
    // waits for a click. It refers to a local of this test and is therefore taken out again below.
    SetMessageSeam([&told](const TMessage& m) {
        told << m.text;
        return QMessageBox::Ok;
    });
    {
        // The window lives in its own block because its end writes the list once more, and the
        // checks after the block read that last write.
        MainWindow window(program.Settings());
        window.KeepListIn(program.ListPath());
        ASSERT_TRUE(window.RunStartupWork());
        window.show();
        // Lets the events after showing run, so a second message that comes late would be counted
        // as well.
        QTest::qWait(50);
        EXPECT_EQ(window.ListModel()->EntryCount(), 0);
        ASSERT_EQ(told.size(), 1);
        const QStringList broken = BrokenFiles(program.folder.path());
        ASSERT_EQ(broken.size(), 1);
        EXPECT_TRUE(told[0].contains(broken[0]));
        EXPECT_FALSE(window.Controls().RestoreBanner->isVisible());
    }
    SetMessageSeam(nullptr);
    // The window's end marks the list as ended normally.
    TKeptList onDisk;
    QString error;
    ASSERT_TRUE(ListFile::Read(ReadBytes(program.ListPath()), onDisk, error));
    EXPECT_FALSE(onDisk.running);
}

int main(int argc, char** argv)
{
    // Comes before the application and the test framework are set up: the child has to give up its
    // rights first, and the framework's own output would mix with the JSON the parent reads.
    if (qEnvironmentVariableIsSet("CLIPWRIGHT_LIST_TEST_LOAD"))
        return LoadAsUser();
    // The tests run without a display unless the caller has picked a platform. It has to be set
    // before the application object is made, since that is when the platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
