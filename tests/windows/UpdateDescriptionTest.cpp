// The update description's format and the checks on download destinations, without network.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "UpdateDescription.h"

namespace {
using Kind = TUpdateDescription::Kind;

// Both versions are read as numbers and the offered one must be strictly greater. Text that is no
// number counts as 0 and so never beats "2.0".
TEST(UpdateVersion, ComparedAsDecimalNumbers)
{
    struct Case {
        const char* own;
        const char* offered;
        bool newer;
    };
    // "10" separates number from text order: as text it would sort before "2.0" and the update
    // would be missed.
    const Case cases[] = {
        {"2.0", "2.1", true},
        {"2.0", "2.0", false},
        {"2.0", "2", false},
        {"2.0", "1.9", false},
        {"2.0", "10", true},
        {"2.0", "2.10", true},    // decimal 2.1, not a third part
        {"2.0", " 2.5\r", true},  // CRLF file
        {"2.0", "new", false},    // not a number: 0
        {"2.0", "", false},
    };
    for (const Case& c : cases) {
        // Puts both versions into a failure message, since most cases share the same own version.
        SCOPED_TRACE(std::string(c.own) + " vs " + c.offered);
        EXPECT_EQ(UpdateIsNewer(QString::fromLatin1(c.own), QString::fromLatin1(c.offered)), c.newer);
    }
}

// The first line is the version, then comes the message up to a marker. That is either a link, or
// a download list of address and destination lines in pairs, which ends at "<end>" or with the
// text.
TEST(UpdateDescription, KindsMessageLinkAndFiles)
{
    struct Case {
        const char* name;
        const char* text;
        // Decides which of the following columns are compared. For NotNewer, NoDownload and
        // Malformed they stay empty and are not looked at.
        Kind kind;
        const char* message;
        const char* link;
        QStringList urls;
        QStringList targets;
    };
    // In "two files" the message is the two lines before the marker, the pairs fill both lists,
    // and "ignored" after the end mark is dropped. A link's message gains one more line break:
    // "See the new site\n" becomes "See the new site\n\n".
    const Case cases[] = {
        {"equal version", "2.0\nSame again\n<download>\nhttps://h/a\nTarget: \n<end>\n", Kind::NotNewer, "", "", {}, {}},
        {"no marker", "2.1\nJust news\n", Kind::NoDownload, "", "", {}, {}},
        {"version only", "2.1", Kind::NoDownload, "", "", {}, {}},
        {"link", "2.1\nSee the new site\n<link>https://example.org/new\n<download>\n", Kind::Link,
            "See the new site\n\n", "https://example.org/new", {}, {}},
        {"link in a CRLF file", "2.1\r\nNews\r\n<link>https://example.org/x\r\n<download>\r\n", Kind::Link,
            "News\r\n\n", "https://example.org/x", {}, {}},
        {"link that is not a web address", "2.1\nRun me\n<link>file:///bin/sh\n<download>\n", Kind::Malformed,
            "", "", {}, {}},
        {"two files", "2.1\nVersion 2.1\nis out.\n<download>\nhttps://h/u/a.bin\nTarget: \nhttps://h/u/b.bin\nTarget: \\sub\\\n<end>\nignored\n",
            Kind::Files, "Version 2.1\nis out.\n", "", {"https://h/u/a.bin", "https://h/u/b.bin"}, {"Target: ", "Target: \\sub\\"}},
        {"byte-order mark", "\xEF\xBB\xBF" "2.1\nHi\n<download>\nhttps://h/a\nTarget: \n<end>\n", Kind::Files, "Hi\n", "",
            {"https://h/a"}, {"Target: "}},
        {"CRLF lines", "2.1\r\nHi\r\n<download>\r\nhttps://h/a\r\nTarget: x\r\n<end>\r\n", Kind::Files, "Hi\r\n", "",
            {"https://h/a"}, {"Target: x"}},
        {"list ends with the text", "2.1\nHi\n<download>\nhttps://h/a\nTarget: \n", Kind::Files, "Hi\n", "",
            {"https://h/a"}, {"Target: "}},
        {"address without destination", "2.1\nHi\n<download>\nhttps://h/a\n", Kind::Malformed, "", "", {}, {}},
        {"empty list", "2.1\nHi\n<download>\n<end>\n", Kind::Malformed, "", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The own version is always 2.0, so a description for 2.0 is NotNewer even though its
        // download list is complete.
        const TUpdateDescription d = ParseUpdateDescription(QByteArray(c.text), QStringLiteral("2.0"));
        EXPECT_EQ(d.kind, c.kind);
        if (c.kind == Kind::Link || c.kind == Kind::Files) {
            EXPECT_EQ(d.message, QString::fromLatin1(c.message));
        }
        if (c.kind == Kind::Link) {
            EXPECT_EQ(d.link, QString::fromLatin1(c.link));
        }
        if (c.kind == Kind::Files) {
            EXPECT_EQ(d.urls, c.urls);
            // Destinations keep their "Target: " prefix and backslashes; only the line end is
            // gone. They belong to the addresses by position, and ResolveUpdateTarget interprets
            // them later.
            EXPECT_EQ(d.targets, c.targets);
        }
    }
}

// ResolveUpdateTarget joins the program folder, the destination and the address's file name. It
// returns no path for a plain-http address, a missing file name, a way out of the folder or a
// symbolic link.
TEST(UpdateTarget, StaysInsideTheProgramFolder)
{
    QTemporaryDir dir;
    const QString program = dir.path();
    // "lib/real" exists while "lib/new" is left out on purpose, so both an existing and a future
    // folder are covered.
    ASSERT_TRUE(QDir(program).mkpath(QStringLiteral("lib/real")));
    // On Unix these are symbolic links. They lead out of the program folder although their own
    // paths lie inside it, so looking at the text of a path alone would not notice them.
    ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), program + QStringLiteral("/lib/out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), program + QStringLiteral("/passwd")));
    // Opening for writing creates an empty file, which a later case then names as if it were a
    // folder.
    QFile plain(program + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        const char* url;
        const char* destination;
        const char* expected;  // relative to the program folder; nullptr: refused
    };
    // "Target: \lib\real\" loses its eight-character prefix and one leading separator, and its
    // backslashes become slashes, which gives "lib/real/a.bin". With two leading backslashes one
    // separator is left, so the path is still absolute and is refused.
    const Case cases[] = {
        {"https://h/p/a.bin", "Target: ", "a.bin"},
        {"https://h/p/a.bin", "Target: \\", "a.bin"},
        {"https://h/p/a.bin", "Target: \\lib\\real\\", "lib/real/a.bin"},
        {"https://h/p/a.bin", "Target: lib/new", "lib/new/a.bin"},  // created when downloading
        {"https://h/p/a.bin", "short", "a.bin"},                     // shorter than the skipped prefix
        {"http://h/p/a.bin", "Target: ", nullptr},                   // plain http
        {"ftp://h/p/a.bin", "Target: ", nullptr},
        {"https://h/p/", "Target: ", nullptr},                       // no file name
        {"https://h/p/..", "Target: ", nullptr},
        {"https://h/p/a.bin", "Target: ..\\..\\", nullptr},
        {"https://h/p/a.bin", "Target: lib/../../x", nullptr},
        {"https://h/p/a.bin", "Target: \\\\server\\share", nullptr},  // absolute after one separator
        {"https://h/p/a.bin", "Target: /etc", "etc/a.bin"},           // a leading separator is dropped
        {"https://h/p/a.bin", "Target: lib//real", nullptr},
        {"https://h/p/a.bin", "Target: lib/out", nullptr},            // symbolic link to a folder
        {"https://h/p/passwd", "Target: ", nullptr},                  // symbolic link as the file
        {"https://h/p/a.bin", "Target: plain", nullptr},              // a file where a folder must be
        {"https://h/p/lib", "Target: ", nullptr},                     // a folder where the file goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.destination);
        QString why;
        const auto path = ResolveUpdateTarget(program, QString::fromLatin1(c.url), QString::fromLatin1(c.destination), &why);
        // The result is asserted here, since the next line reads the path; the message shows the
        // reason for an unexpected refusal.
        if (c.expected) {
            ASSERT_TRUE(path.has_value()) << why.toStdString();
            EXPECT_EQ(*path, program + QLatin1Char('/') + QString::fromLatin1(c.expected));
        } else {
            EXPECT_FALSE(path.has_value()) << path.value_or(QString()).toStdString();
            // A refusal must also give its reason.
            EXPECT_FALSE(why.isEmpty());
        }
    }
}
}  // namespace
