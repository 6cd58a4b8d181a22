// The program's one message box on the offscreen platform: what it shows, the answer it gives,
// its log line, its unattended mode and the seam the other tests answer through.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "MessageBoxes.h"

namespace {

// What the standard error stream receives while it lives.
class StderrCapture {
public:
    // Puts a file in place of the standard error descriptor. The flush sends text that is already
    // buffered to the old target, so it cannot end up in the capture.
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(dir_.filePath("stderr").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrCapture() { Restore(); }

    // Ends the capture and returns what it caught. The stream is restored first because that
    // flushes the last text into the file. An unreadable file gives a text that no expected log
    // equals, not an empty result that could pass for silence.
    QByteArray Take()
    {
        Restore();
        QFile file(dir_.filePath("stderr"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not captured)");
    }

private:
    // Runs from Take and from the destructor; saved_ at -1 makes a second run do nothing. The
    // flush has to precede dup2, or buffered text would go to the old target instead of the file.
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    // Outlives the destructor's body, so the file is still there while the stream is put back.
    QTemporaryDir dir_;
    int saved_ = -1;
};

// A box left open would hold the test: after a long grace it is closed with an answer no case
// expects, so the case fails instead of hanging. The guard ends with the case.
void CloseLeftOverBoxLater(QObject* guard)
{
    // guard is the timer's context object: Qt drops the call when it is destroyed, so a finished
    // case cannot close the box of a later one when its 20 seconds are over.
    QTimer::singleShot(20000, guard, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Abort);
    });
}

TEST(Messages, TheBoxShowsWhatItIsGivenAndAnswersTheButtonPressed)
{
    // An empty caption takes the title from the kind, as in Warning; a caption replaces it, so the
    // Error case is titled Converting.
    struct Case {
        TMessageKind kind;
        QMessageBox::StandardButtons buttons;
        const char* caption;
        QMessageBox::StandardButton press;
        const char* title;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {TMessageKind::Warning, QMessageBox::Ok, "", QMessageBox::Ok, "Warning", QMessageBox::Warning},
        {TMessageKind::Information, QMessageBox::Ok | QMessageBox::Cancel, "", QMessageBox::Cancel, "Information",
            QMessageBox::Information},
        {TMessageKind::Question, QMessageBox::Yes | QMessageBox::No, "", QMessageBox::Yes, "Question",
            QMessageBox::Question},
        {TMessageKind::Error, QMessageBox::Ok, "Converting", QMessageBox::Ok, "Converting", QMessageBox::Critical},
    };
    QWidget parent;
    parent.show();
    // A file name that looks like markup is shown as written.
    const QString text = QStringLiteral("<b>clip</b>.avi\ncannot be read");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // These start with values no case expects, so a box that was never inspected fails the
        // checks.
        QString shown, title, name;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget* boxParent = nullptr;
        bool plainButtons = false;
        // ShowMessage does not return until the box is closed, so the inspection is queued
        // beforehand and runs in the box's own event loop. A failed ASSERT_TRUE leaves only this
        // lambda, not the test.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown = box->text();
            format = box->textFormat();
            title = box->windowTitle();
            name = box->objectName();
            icon = box->icon();
            buttons = box->standardButtons();
            boxParent = box->parentWidget();
            plainButtons = true;
            for (QAbstractButton* button : box->buttons())
                plainButtons = plainButtons && button->icon().isNull();
            box->button(c.press)->click();
        });
        QObject guard;
        CloseLeftOverBoxLater(&guard);
        const QMessageBox::StandardButton answer = ShowMessage(c.kind, c.buttons, text, &parent,
            QStringLiteral("TestBox"), QString::fromLatin1(c.caption), TMessageEcho::Quiet);
        EXPECT_EQ(answer, c.press);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(name, "TestBox");
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(boxParent, &parent);
        EXPECT_TRUE(plainButtons);
    }
}

TEST(Messages, AnUnattendedRunClosesEachBoxWithTheAnswerThatChangesNothing)
{
    struct Case {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
    };
    // The answer is Cancel or No where one is offered; with Ok alone there is nothing else to
    // give.
    const Case cases[] = {
        {QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
    };
    qputenv("CLIPWRIGHT_DISMISS_MESSAGES", "1");
    for (const Case& c : cases) {
        QObject guard;
        CloseLeftOverBoxLater(&guard);
        const QMessageBox::StandardButton answer = ShowMessage(TMessageKind::Warning, c.buttons,
            QStringLiteral("Nobody is there to answer."), nullptr, QStringLiteral("TestBox"), QString(),
            TMessageEcho::Quiet);
        EXPECT_EQ(answer, c.answer) << int(c.buttons);
    }
    // The variable belongs to the whole process and would close the boxes of later tests too.
    qunsetenv("CLIPWRIGHT_DISMISS_MESSAGES");
}

TEST(Messages, TheSeamTakesEveryBoxAfterItsLogLine)
{
    QList<TMessage> seen;
    // The seam answers in place of the box, so no timer has to press a button. It refers to seen
    // and has to be taken out before that list ends.
    SetMessageSeam([&](const TMessage& message) {
        seen << message;
        return message.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    });
    QWidget parent;
    StderrCapture capture;
    ShowWarning(&parent, QStringLiteral("Müller/clip.avi: no such file"));
    const QMessageBox::StandardButton answer = ShowMessage(TMessageKind::Information,
        QMessageBox::Ok | QMessageBox::Cancel, QStringLiteral("Not for the log"), nullptr, QStringLiteral("QuietBox"),
        QString(), TMessageEcho::Quiet);
    LogLine(QStringLiteral("update description refused (over 1048576 bytes)"));
    const QByteArray logged = capture.Take();
    // Removed before the first ASSERT, which can leave the test early and would keep a dangling
    // reference installed.
    SetMessageSeam(nullptr);

    EXPECT_EQ(answer, QMessageBox::Cancel);  // the seam's answer is the box's
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].kind, TMessageKind::Warning);
    EXPECT_EQ(seen[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(seen[0].caption.isEmpty());  // "Warning"
    EXPECT_EQ(seen[0].objectName, "WarningBox");
    EXPECT_EQ(seen[0].parent, &parent);
    EXPECT_EQ(seen[0].text, QStringLiteral("Müller/clip.avi: no such file"));
    EXPECT_EQ(seen[0].echo, TMessageEcho::Log);
    EXPECT_EQ(seen[1].objectName, "QuietBox");
    EXPECT_EQ(seen[1].echo, TMessageEcho::Quiet);
    // Two lines for three calls: the Quiet message reaches the seam but not the log.
    EXPECT_EQ(logged.toStdString(),
        "Clipwright: Müller/clip.avi: no such file\n"
        "Clipwright: update description refused (over 1048576 bytes)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this must come first. A
    // dismissal setting inherited from the caller's environment goes too, or boxes would close
    // before a test presses their buttons.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("CLIPWRIGHT_DISMISS_MESSAGES");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
