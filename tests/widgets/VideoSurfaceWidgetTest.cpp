// The player's Qt surface: a playing file shows its picture in the widget, fitted with the aspect
// rules, and closing the widget while the file plays harms nothing.
#include <QImage>
#include <QTest>
#include <QtTest>

#include <memory>

#include "CustomPlayer.h"
#include "LibraryLoader.h"
#include "Tool.h"
#include "VideoSurfaceWidget.h"

class VideoSurfaceWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(TLibraryLoader::Instance().LoadSet(PlayerLibraries));
        clip_ = QDir(folder_.path()).filePath("clip.mkv").toStdString();
        const testsupport::ToolRun made =
            testsupport::Ffmpeg().Words("-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v mpeg4").Arg(clip_).Run();
        QVERIFY2(made.Ok(), made.err.c_str());
    }

    void showsThePictureFittedAndSurvivesItsOwnClosing()
    {
        TDERazere player;
        auto widget = std::make_unique<VideoSurfaceWidget>();
        widget->SetPlayer(&player);
        widget->resize(280, 209);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        QVERIFY2(player.Open(clip_, widget.get(), false), player.LastFailure().c_str());
        // 320 x 240 in 280 x 209: drawn 278 x 209 at (1, 0), black beside it.
        QTRY_VERIFY_WITH_TIMEOUT(widget->grab().toImage().pixelColor(140, 100) != QColor(Qt::black), 5000);
        const QImage shot = widget->grab().toImage();
        QCOMPARE(shot.pixelColor(0, 100), QColor(Qt::black));
        QVERIFY(shot.pixelColor(1, 100) != QColor(Qt::black));
        QVERIFY(shot.pixelColor(278, 100) != QColor(Qt::black));
        QCOMPARE(shot.pixelColor(279, 100), QColor(Qt::black));

        widget.reset();  // the host goes while the file plays
        QTest::qWait(300);
        QCOMPARE(player.IsPaused(), false);
        player.Stop(true);
        QCOMPARE(player.VideoStreamIndex(), -1);
    }

private:
    QTemporaryDir folder_;
    std::string clip_;
};

QTEST_MAIN(VideoSurfaceWidgetTest)
#include "VideoSurfaceWidgetTest.moc"
