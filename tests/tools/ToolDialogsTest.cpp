// The Crop and Effects dialogs on the offscreen platform, over real clips made by the ffmpeg tool:
// OK with nothing changed, Old Film over saturation, the area against the whole frame, the band
// remembered through Cancel and reopening, the crop boxes' rule, and files the tools refuse.
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "CropDialog.h"
#include "EffectDialog.h"
#include "LibraryLoader.h"
#include "MessageBoxes.h"
#include "TTree.h"
#include "Tool.h"
#include "ToolEntries.h"

namespace {

// Mean spread (largest minus smallest channel) of the pixels of a picture.
double ColourSpread(const QImage& image)
{
    // A grey pixel adds 0 and (200, 150, 100) adds 100, so the mean rises with saturation and can
    // be compared between pictures.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
        }
    return sum / (image.width() * image.height());
}

// A mouse drag with the left button, as the user makes it.
void Drag(QWidget* widget, QPointF from, QPointF to)
{
    // sendEvent delivers at once, so the widget has handled the whole drag when Drag returns and
    // callers can check results without waiting.
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    for (int step = 1; step <= 4; ++step) {
        // Four equal steps ending exactly on the target: a drag of 40 pixels passes 10, 20, 30 and
        // 40.
        const QPointF at = from + (to - from) * step / 4.0;
        // A move is caused by no button but reports the left one as held; the release below is the
        // reverse, caused by the left button with none held any more.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &release);
}

}  // namespace

// The clips are made once in initTestCase and shared by all tests, while each test builds its own
// dialogs. The moc include at the end of the file is needed because this Q_OBJECT class is defined
// in a source file.
class ToolDialogsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString pal_, still_, song_;
    // Texts of the messages the dialogs tried to show. The list is shared by all tests, so it has
    // to be cleared before its contents are compared.
    QStringList warnings_;

    TTree EntryFor(const QString& file)
    {
        // Value-initialised, so effects and bands start at zero. HasVideo is set even for the
        // sound file, which means a refusal has to come from looking into the file.
        TTree entry{};
        entry.FilePath = file;
        entry.HasVideo = true;
        return entry;
    }
    static void MakeClip(const QString& options, const QString& path)
    {
        const testsupport::ToolRun made = testsupport::Ffmpeg().Words(options.toStdString()).Arg(path.toStdString()).Run();
        // On failure this returns from MakeClip only, not from its caller. The failure is still
        // recorded, and Qt Test runs no test function after a failed initTestCase.
        QVERIFY2(made.Ok(), made.err.c_str());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TLibraryLoader::Instance().LoadSet(ProbeLibraries));
        QVERIFY(dir_.isValid());
        pal_ = dir_.filePath("pal.avi");
        still_ = dir_.filePath("still.avi");
        song_ = dir_.filePath("song.wav");
        // One second at 25 frames per second. The colours are toned down to 0.35 so that full
        // saturation has room to show a clear rise.
        MakeClip("-f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -vf hue=s=0.35 -c:v mpeg4 -q:v 3", pal_);
        // A clip with a single picture and, next, one with sound alone: both open as media but
        // lack the second picture the tools ask for.
        MakeClip("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v mpeg4", still_);
        MakeClip("-f lavfi -i sine=duration=1", song_);
        // Records the text and answers OK in place of a modal box, which would otherwise wait for
        // a click that never comes.
        SetMessageSeam([this](const TMessage& message) {
            warnings_ << message.text;
            return QMessageBox::Ok;
        });
    }

    void effectControlsHaveTheirRangesAndFollowEachOther()
    {
        EffectDialog dialog(OLDFILM_FILE);
        // The classic size at least, and room enough that the pictures stay clear of the tabs.
        QVERIFY(dialog.width() >= 615 && dialog.height() >= 375);
        // The dialog is not shown here, so the layout has to be run by hand before positions mean
        // anything.
        dialog.layout()->activate();
        QVERIFY(dialog.findChild<QWidget*>("LeftView")->geometry().bottom() <
            dialog.findChild<QWidget*>("EffectTabs")->geometry().top());
        // In the order of Slider(i): 0 is brightness, 2 saturation, 3 mosaic and 8 Old Film, as
        // the tests below use them.
        const int maxima[12] = {255, 255, 255, 30, 10, 10, 10, 255, 30, 255, 255, 255};
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(dialog.Slider(i)->maximum(), maxima[i]);
            // A maximum of 255 goes with a minimum of -255, except for control 7, which starts at
            // 0 like those with small ranges. So slider 0 spans -255 to 255 and slider 3 spans 0
            // to 30.
            QCOMPARE(dialog.Slider(i)->minimum(), maxima[i] == 255 && i != 7 ? -255 : 0);
            // The number boxes are all wider than or equal to their sliders, so a typed value can
            // lie outside the slider's range, which the mosaic case below tries.
            QCOMPARE(dialog.Box(i)->minimum(), -255);
            QCOMPARE(dialog.Box(i)->maximum(), 255);
        }
        auto* mosaicBox = dialog.findChild<QSpinBox*>("MosaicBox");
        mosaicBox->setValue(100);
        QCOMPARE(dialog.Slider(3)->value(), 30);
        QCOMPARE(mosaicBox->value(), 30);  // the slider's range wins and its value comes back
        dialog.Slider(0)->setValue(-40);
        QCOMPARE(dialog.findChild<QSpinBox*>("BrightnessBox")->value(), -40);
        QTest::mouseClick(dialog.findChild<QPushButton*>("BrightnessRestore"), Qt::LeftButton);
        QCOMPARE(dialog.Slider(0)->value(), 0);
        QCOMPARE(dialog.findChild<QLabel*>()->text().endsWith(QChar(0xFF1A)), true);
    }

    void effectOkWithAllZeros()
    {
        EffectDialog dialog(OLDFILM_FILE);
        TTree entry = EntryFor(pal_);
        QVERIFY(dialog.Activate(entry));
        QCOMPARE(dialog.LeftView()->PictureWidth(), 720);
        QVERIFY(dialog.findChild<QTimer*>("PreviewTimer")->isActive());
        // Activate was given the entry by reference, and accept() writes the result into it. A
        // band left alone stands for the whole picture: its 720x576 is stored together with the
        // whole-frame flag.
        dialog.accept();
        QVERIFY(!dialog.findChild<QTimer*>("PreviewTimer")->isActive());
        QCOMPARE(entry.EffectArea, (TEdgeRect{0, 0, 720, 576}));
        QVERIFY(entry.EffectWholeFrame);
        QVERIFY(EffectValuesOf(entry).AllZero());
        // Nothing changed: the right view shows the picture as it is.
        QCOMPARE(dialog.RightView()->Image(), dialog.LeftView()->Image());
    }

    void oldFilmOverridesSaturation()
    {
        EffectDialog dialog(OLDFILM_FILE);
        // With the preview off, the right views measured below all come from the same picture, and
        // each slider change must show there at once.
        dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(false);
        TTree entry = EntryFor(pal_);
        QVERIFY(dialog.Activate(entry));
        const double plain = ColourSpread(dialog.RightView()->Image());
        dialog.Slider(2)->setValue(255);
        const double saturated = ColourSpread(dialog.RightView()->Image());
        QVERIFY2(saturated > 1.3 * plain, qPrintable(QString("%1 against %2").arg(saturated).arg(plain)));

        // Saturation goes back to 0 first, so that film is measured with Old Film alone. Raising
        // saturation afterwards may then shift the spread by less than a tenth: with a spread of
        // 20, by less than 2.
        dialog.Slider(2)->setValue(0);
        dialog.Slider(8)->setValue(1);
        const double film = ColourSpread(dialog.RightView()->Image());
        dialog.Slider(2)->setValue(255);
        const double filmSaturated = ColourSpread(dialog.RightView()->Image());
        QVERIFY2(std::abs(filmSaturated - film) < 0.1 * film, qPrintable(QString("%1 against %2").arg(filmSaturated).arg(film)));
        dialog.accept();
        QCOMPARE(entry.Saturation, 255);  // kept on the entry, only the chain leaves it out
        QCOMPARE(entry.OldFilm, 1);
        // The dialog ends with this test, so the tick matters only where the choice outlives it;
        // it is put back for the tests that follow.
        dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(true);
    }

    void effectAreaAgainstWholeFrameAndCancelRemembersTheBand()
    {
        EffectDialog dialog(OLDFILM_FILE);
        dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(false);
        TTree entry = EntryFor(pal_);
        QVERIFY(dialog.Activate(entry));
        BandView* view = dialog.LeftView();
        const QRect picture = view->PictureRect();
        QVERIFY(entry.EffectWholeFrame);

        // The bottom-right handle dragged to the middle: the top-left quarter is the area.
        Drag(view, QPointF(picture.right(), picture.bottom()), picture.center());
        // The entry already changes during the drag, before OK is pressed.
        QVERIFY(!entry.EffectWholeFrame);
        dialog.Slider(0)->setValue(-255);
        const QImage right = dialog.RightView()->Image();
        // (10, 10) lies inside the top-left quarter and turns black, while (700, 560) lies outside
        // and must equal the untouched left picture.
        QCOMPARE(right.pixelColor(10, 10), QColor(Qt::black));
        QCOMPARE(right.pixelColor(700, 560), dialog.LeftView()->Image().pixelColor(700, 560));
        dialog.accept();
        // Half of 720x576 is 360x288. The view shows the picture reduced, so one view pixel covers
        // several picture pixels and the edges can only be met within 3.
        QVERIFY(std::abs(entry.EffectArea.Right - 360) <= 3 && std::abs(entry.EffectArea.Bottom - 288) <= 3);
        QCOMPARE(entry.EffectArea.Left, 0);
        const TEdgeRect area = entry.EffectArea;

        // Reopened: the band is where it was left; moved and cancelled, the area stays.
        QVERIFY(dialog.Activate(entry));
        QCOMPARE(view->PixelBand(), (TPixelEdges{area.Left, area.Top, area.Right, area.Bottom}));
        // Pressing in the middle, away from the handles, moves the band as a whole instead of
        // resizing it.
        const QPointF inside = view->Band().center();
        Drag(view, inside, inside + QPointF(40, 30));
        // EffectBand is updated while dragging and survives reject(), whereas EffectArea and the
        // effect values keep what the last accept() stored. That is why the band reopens in a
        // place that differs from the area.
        const TEdgeRect moved = entry.EffectBand;
        dialog.reject();
        QCOMPARE(entry.EffectArea, area);
        QCOMPARE(entry.Brightness, -255);
        QVERIFY(moved.Left > 0 && moved.Top > 0);
        QVERIFY(dialog.Activate(entry));
        // EffectBand is kept in view coordinates, unlike EffectArea in picture pixels, so it is
        // compared with Band() exactly and needs no tolerance.
        QCOMPARE(view->Band(), QRectF(QPointF(moved.Left, moved.Top), QPointF(moved.Right, moved.Bottom)));
        dialog.reject();
        dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(true);
    }

    void toolsRefuseFilesWithoutTwoPicturesAndAMissingFilm()
    {
        warnings_.clear();
        EffectDialog effects(OLDFILM_FILE);
        CropDialog crop;
        for (const QString& file : {still_, song_, dir_.filePath("missing.avi")}) {
            TTree entry = EntryFor(file);
            // A marker value: a refused entry has to come back with it unchanged and with both
            // bands still empty.
            entry.Brightness = 7;
            QVERIFY2(!effects.Activate(entry), qPrintable(file));
            QVERIFY2(!crop.Activate(entry), qPrintable(file));
            QCOMPARE(entry.Brightness, 7);
            QVERIFY(entry.EffectBand.IsEmpty() && entry.CropBand.IsEmpty());
        }
        // Unsuitable clips are refused without a message; only the absent film file below produces
        // one.
        QVERIFY(warnings_.isEmpty());

        EffectDialog noFilm(dir_.filePath("data/oldfilm.dat"));
        // This clip is accepted in the other tests, so the refusal can only come from the film
        // path, which does not exist in the temporary folder.
        TTree entry = EntryFor(pal_);
        QVERIFY(!noFilm.Activate(entry));
        QCOMPARE(warnings_, QStringList{"Can not find required files, please reinstall!"});
    }

    void cropBoxesFollowTheirRule()
    {
        CropDialog dialog;
        // The classic size at least, and room enough that the pictures stay clear of the numbers.
        QVERIFY(dialog.width() >= 615 && dialog.height() >= 365);
        dialog.layout()->activate();
        QVERIFY(dialog.LeftView()->geometry().bottom() < dialog.Box(TCropBox::Left)->geometry().top());
        TTree entry = EntryFor(pal_);
        // The second pass reuses the dialog and the entry and again expects the full picture at
        // the start, so the numbers typed in the first pass must not survive reject().
        for (bool preview : {true, false}) {
            dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(preview);
            QVERIFY(dialog.Activate(entry));
            // TCropBoxes is ordered left, right, top, bottom, while TPixelEdges and TEdgeRect run
            // left, top, right, bottom.
            QCOMPARE(dialog.Boxes(), (TCropBoxes{0, 720, 0, 576}));
            QCOMPARE(dialog.Box(TCropBox::Left)->maximum(), 720);
            QCOMPARE(dialog.Box(TCropBox::Bottom)->maximum(), 576);
            dialog.Box(TCropBox::Right)->setValue(305);
            // At least 20 pixels must remain. 300 to 305 would keep 5, so the edge just set gives
            // way: 305 - 20 = 285, and the right edge stays. In the same way a top of 570 becomes
            // 576 - 20 = 556.
            dialog.Box(TCropBox::Left)->setValue(300);
            QCOMPARE(dialog.Boxes(), (TCropBoxes{285, 305, 0, 576}));
            QCOMPARE(dialog.KeptSize(), QSize(20, 576));
            QCOMPARE(dialog.RightView()->PictureWidth(), 20);
            dialog.Box(TCropBox::Top)->setValue(570);
            QCOMPARE(dialog.Boxes().Top, 556);
            // The band follows the numbers.
            const TPixelEdges band = dialog.LeftView()->PixelBand();
            QVERIFY(std::abs(band.Left - 285) <= 3 && std::abs(band.Top - 556) <= 3);
            // Long enough for the preview timer to run. If a tick read the numbers back from the
            // band, view rounding could shift them by up to 3, so they are compared exactly.
            QTest::qWait(120);  // preview ticks keep the typed numbers
            QCOMPARE(dialog.Boxes(), (TCropBoxes{285, 305, 556, 576}));
            // A drag shows its numbers at once, with the preview running or not.
            const QRect picture = dialog.LeftView()->PictureRect();
            // Resets to the whole picture, which puts the band's top-left handle back in the
            // corner where the drag starts.
            QTest::mouseClick(dialog.findChild<QPushButton*>("DefaultButton"), Qt::LeftButton);
            Drag(dialog.LeftView(), QPointF(picture.left(), picture.top()), QPointF(picture.left() + 40, picture.top() + 30));
            QVERIFY(dialog.Boxes().Left > 100 && dialog.Boxes().Top > 70);
            QCOMPARE(dialog.RightView()->PictureWidth(), 720 - dialog.Boxes().Left);
            // A typed number is ruled once it is whole, not digit by digit ("4" would become 20).
            QTest::mouseClick(dialog.findChild<QPushButton*>("DefaultButton"), Qt::LeftButton);
            dialog.show();
            // Typing and leaving a box depend on keyboard focus, which needs a visible and active
            // window.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QSpinBox* bottom = dialog.Box(TCropBox::Bottom);
            bottom->setFocus();
            bottom->selectAll();
            QTest::keyClicks(bottom, "400");
            QCOMPARE(dialog.Boxes().Bottom, 576);  // nothing taken while typing
            // Moving the focus away ends the editing, and only now is 400 taken as one number.
            dialog.Box(TCropBox::Top)->setFocus();
            QCOMPARE(dialog.Boxes(), (TCropBoxes{0, 720, 0, 400}));
            QCOMPARE(dialog.KeptSize(), QSize(720, 400));
            dialog.reject();
        }
    }

    void cropDefaultOkAndReopeningRestoreTheBand()
    {
        CropDialog dialog;
        dialog.findChild<QCheckBox*>("PreviewCheck")->setChecked(false);
        TTree entry = EntryFor(pal_);
        QVERIFY(dialog.Activate(entry));
        BandView* view = dialog.LeftView();
        const QRect picture = view->PictureRect();
        Drag(view, QPointF(picture.left(), picture.top()), QPointF(picture.left() + 40, picture.top() + 30));
        const TCropBoxes dragged = dialog.Boxes();
        QVERIFY(dragged.Left > 100 && dragged.Top > 70);
        // Only the top-left handle moved, so right and bottom are still 720 and 576.
        QCOMPARE(dialog.KeptSize(), QSize(720 - dragged.Left, 576 - dragged.Top));
        QCOMPARE(dialog.RightView()->PictureWidth(), 720 - dragged.Left);

        // "Default" with the preview off: the whole picture's numbers and picture at once.
        QTest::mouseClick(dialog.findChild<QPushButton*>("DefaultButton"), Qt::LeftButton);
        QCOMPARE(dialog.Boxes(), (TCropBoxes{0, 720, 0, 576}));
        QCOMPARE(dialog.RightView()->Image(), view->Image());
        // "OK" over the whole picture still crops, cutting nothing.
        dialog.accept();
        QCOMPARE((TCropBoxes{entry.CropLeft, entry.CropRight, entry.CropTop, entry.CropBottom}),
            (TCropBoxes{0, 720, 0, 576}));

        QVERIFY(dialog.Activate(entry));
        Drag(view, QPointF(picture.right(), picture.bottom()), QPointF(picture.right() - 60, picture.bottom() - 50));
        // Band and numbers are read before OK, to be compared with what the entry stores and what
        // reopening shows.
        const QRectF band = view->Band();
        const TCropBoxes kept = dialog.Boxes();
        dialog.accept();
        QCOMPARE(entry.CropRight, kept.Right);
        QCOMPARE(entry.CropArea, (TEdgeRect{kept.Left, kept.Top, kept.Right, kept.Bottom}));
        QVERIFY(dialog.Activate(entry));
        // The band must return to the exact view position; working it out again from picture
        // pixels could round it elsewhere.
        QCOMPARE(view->Band(), band);
        QCOMPARE(dialog.Boxes(), kept);
        dialog.reject();
    }
};

// Creates the QApplication the dialogs need and runs the private slots in their declared order,
// initTestCase first.
QTEST_MAIN(ToolDialogsTest)
#include "ToolDialogsTest.moc"
