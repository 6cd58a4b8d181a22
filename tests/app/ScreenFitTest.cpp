// Every window fits the screen it is tested on (a 1366x768 screen at scale 1, a 1600x1000 one at
// scale 2: see CMakeLists.txt), scrolling where it must: none is taller or wider than the room
// the screen has, every control can be reached within it, and no control cuts its text.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "AboutWindow.h"
#include "AVProbe.h"
#include "ClipDialog.h"
#include "ConvertWindow.h"
#include "CropDialog.h"
#include "CustomPlayer.h"
#include "EffectDialog.h"
#include "InfoWindow.h"
#include "MainWindow.h"
#include "MergeDialog.h"
#include "PreferencesWindow.h"
#include "ProfileSettingsDialog.h"
#include "ProgramStyle.h"
#include "QuietUpdateHost.h"
#include "Tool.h"
#include "UpdateHost.h"
#include "UpdateTransfer.h"
#include "UpdateWindow.h"

namespace {

// The window manager's title bar comes on top of the client area.
constexpr int TitleBar = 32;

// Controls of window that lie outside it and are not inside a scrolled area.
QStringList OutOfReach(QWidget* window)
{
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w)
            || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
        if (!control || w->window() != window || !w->isVisibleTo(window))
            continue;
        bool scrolled = false;
        for (QWidget* up = w->parentWidget(); up && up != window && !scrolled; up = up->parentWidget())
            scrolled = qobject_cast<QScrollArea*>(up) != nullptr;
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!scrolled && !window->rect().contains(place))
            faults << w->objectName();
    }
    return faults;
}

// Texts of window's choice boxes, labels and buttons that their control cuts off. A button's own
// size hint has a style minimum beyond its text, so its text is measured instead.
QStringList CutTexts(QWidget* window)
{
    QStringList faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        // Sticking out of its parent cuts it too, unless the parent scrolls.
        QWidget* parent = w->parentWidget();
        const bool scrolled = parent && qobject_cast<QScrollArea*>(parent->parentWidget());
        const auto* textLabel = qobject_cast<QLabel*>(w);
        if (textLabel && !textLabel->text().isEmpty() && parent && !scrolled && !parent->rect().contains(w->geometry())) {
            faults << QStringLiteral("%1 (outside its parent)").arg(textLabel->text().left(24));
            continue;
        }
        int needed = 0;
        if (const auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap() && !label->text().isEmpty()) {
            const int tall = label->heightForWidth(label->width());
            if (tall > label->height())
                faults << QStringLiteral("%1 (%2 px high < %3)").arg(label->text().left(24)).arg(label->height()).arg(tall);
            continue;
        }
        if (qobject_cast<QComboBox*>(w)) {
            needed = w->sizeHint().width();
        } else if (const auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->wordWrap() && label->pixmap().isNull())
                needed = w->sizeHint().width();
        } else if (const auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty() && button->icon().isNull())
                needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) + 8;
        }
        if (needed > w->width())
            faults << QStringLiteral("%1 (%2 < %3)")
                          .arg(w->objectName().isEmpty() ? w->accessibleName() : w->objectName())
                          .arg(w->width())
                          .arg(needed);
    }
    return faults;
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir program_;
    QString clip_;

    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(program_.isValid());
        // The program's own look: its paddings decide what fits.
        ProgramStyle::Apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), program_.filePath("format.dat"));
        clip_ = program_.filePath("clip.mp4");
        QVERIFY(testsupport::Ffmpeg()
                    .Words("-f lavfi -i testsrc2=s=160x120:d=0.4 -f lavfi -i sine=d=0.4 -shortest")
                    .Arg(clip_.toStdString())
                    .Run()
                    .Ok());
        // The screen the test was started for, in device-independent pixels.
        const QString expected = qEnvironmentVariable("CLIPWRIGHT_FIT_SCREEN");
        QVERIFY2(!expected.isEmpty(), "CLIPWRIGHT_FIT_SCREEN names the screen's size");
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), expected);
    }

    void everyWindowFitsTheScreen()
    {
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(0, TitleBar);
        MainWindow main(Settings());
        QVERIFY(main.RunStartupWork());
        QVERIFY2(main.minimumSize().boundedTo(room) == main.minimumSize(), "main window");
        main.show();
        QVERIFY2(main.size().boundedTo(room) == main.size(), "main window");
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QStringList mainCut = CutTexts(&main);
        QVERIFY2(mainCut.isEmpty(), qPrintable("main window cuts: " + mainCut.join(", ")));

        AboutWindow about;
        ConvertWindow progress;
        ProfileSettingsDialog profileSettings;
        SaveProfileDialog saveProfile;
        PreferencesWindow preferences(Settings());
        CropDialog crop;
        TDERazere player;
        ClipDialog clip(player);
        MergeDialog merge([] { return TEntryId(1); });
        EffectDialog effects(QStringLiteral(CLIPWRIGHT_DATA_DIR "/oldfilm.dat"));
        InfoWindow info;
        TAVProbe probe;
        QVERIFY(info.Fill(probe, clip_));
        TUpdateNetwork network;
        QuietUpdateHost host;
        UpdateWindow update(network, host, Settings());
        for (QWidget* window : std::initializer_list<QWidget*>{&about, &progress, &profileSettings, &saveProfile,
                 &preferences, &crop, &clip, &merge, &effects, &info, &update}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QSize size = window->size();
            QVERIFY2(size.boundedTo(room) == size,
                qPrintable(QStringLiteral("%1: %2x%3").arg(window->objectName()).arg(size.width()).arg(size.height())));
            const QStringList faults = OutOfReach(window);
            QVERIFY2(faults.isEmpty(), qPrintable(window->objectName() + ": " + faults.join(", ")));
            const QStringList cut = CutTexts(window);
            QVERIFY2(cut.isEmpty(), qPrintable(window->objectName() + " cuts: " + cut.join(", ")));
            window->hide();
        }
    }
};

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
