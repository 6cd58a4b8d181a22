// InfoWindow: the boxes at their places, filling them from the probe, and "Open".
#include "InfoWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include "MessageBoxes.h"
#include "CustomAVProbe.h"
#include "StreamList.h"
#include "InfoFields.h"
#include "ScreenFit.h"

namespace {

// section: the frame's title, in front of the label for screen readers ("Audio bit rate"), as
// the Video and Audio frames repeat labels.
QLineEdit* Box(QWidget* parent, const char* name, const char* label, int top, int width = 333,
    const char* section = nullptr)
{
    auto* caption = new QLabel(QString::fromLatin1(label), parent);
    caption->setProperty("role", QStringLiteral("field"));
    caption->setGeometry(18, top, 86, 18);
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setGeometry(108, top, width, 18);
    const QString spoken = QString::fromLatin1(label).chopped(1);  // without the colon
    // "Sample Rate:" in the Audio frame is announced as "Audio sample rate"; "File Name:", which
    // has no section, stays "File Name".
    box->setAccessibleName(section ? QString::fromLatin1(section) + QLatin1Char(' ') + spoken.toLower() : spoken);
    caption->setBuddy(box);
    return box;
}

void Frame(QWidget* parent, const char* title, int top, int height)
{
    auto* group = new QGroupBox(QString::fromLatin1(title), parent);
    group->setGeometry(10, top, 462, height);
    // The frame is a sibling of the boxes inside it, not their parent. At the bottom of the stack
    // it can neither cover them nor take their clicks, whatever order they are made in.
    group->lower();
}

void Show(QLineEdit* box, const QString& text)
{
    box->setText(text);
    // setText leaves the cursor at the end, which would scroll a long text until its beginning is
    // out of sight.
    box->setCursorPosition(0);
}

}  // namespace

InfoWindow::InfoWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_info"));
    setWindowTitle(QStringLiteral("Information"));
    // CustomizeWindowHint drops the default title bar buttons, so that just those named here
    // appear.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    BuildControls();
    FitToScreen(this);
}

void InfoWindow::BuildControls()
{
    Frame(this, "File", 14, 196);
    Edit1_ = Box(this, "Edit1", "File Name:", 40);
    Edit2_ = Box(this, "Edit2", "Duration:", 67);
    Edit3_ = Box(this, "Edit3", "Bit Rate:", 95);
    edit4_ = Box(this, "edit4", "Folder:", 123, 285);
    edit5_ = Box(this, "edit5", "File Size:", 151);
    edit6_ = Box(this, "edit6", "Created:", 179);
    Frame(this, "Video", 222, 112);
    edit7_ = Box(this, "edit7", "Codec:", 248, 333, "Video");
    edit8_ = Box(this, "edit8", "Picture:", 276, 333, "Video");
    edit9_ = Box(this, "edit9", "Frame Rate:", 304, 333, "Video");
    Frame(this, "Audio", 346, 140);
    edit10_ = Box(this, "edit10", "Codec:", 372, 333, "Audio");
    edit11_ = Box(this, "edit11", "Bit Rate:", 400, 333, "Audio");
    edit12_ = Box(this, "edit12", "Sample Rate:", 428, 333, "Audio");
    edit13_ = Box(this, "edit13", "Channels:", 456, 333, "Audio");
    // Films carry more than one sound and subtitles: every stream, in the file's order.
    Frame(this, "Streams", 496, 134);
    StreamList_ = new QListWidget(this);
    StreamList_->setObjectName(QStringLiteral("StreamList"));
    StreamList_->setAccessibleName(QStringLiteral("Streams"));
    StreamList_->setGeometry(18, 518, 446, 102);

    bsSkinButton1_ = new QPushButton(QStringLiteral("Open"), this);
    bsSkinButton1_->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1_->setAccessibleName(QStringLiteral("Open folder"));
    // Sits on the Folder row, whose box is narrower for it: the box ends at 108 + 285 = 393 and
    // the button starts at 396.
    bsSkinButton1_->setGeometry(396, 121, 46, 21);
    bsSkinButton1_->setStyleSheet(QStringLiteral("padding: 0px;"));  // the caption fits the narrow button
    // Buttons in a dialog are auto-default and would take Enter while focused. With that off here
    // and on Cancel, Enter goes to OK.
    bsSkinButton1_->setAutoDefault(false);
    Button_OK_ = new QPushButton(QStringLiteral("OK"), this);
    Button_OK_->setObjectName(QStringLiteral("Button_OK"));
    Button_OK_->setGeometry(317, 641, 68, 25);
    Button_OK_->setDefault(true);
    bsSkinButton2_ = new QPushButton(QStringLiteral("Cancel"), this);
    bsSkinButton2_->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2_->setGeometry(397, 641, 68, 25);
    bsSkinButton2_->setAutoDefault(false);

    connect(bsSkinButton1_, &QPushButton::clicked, this, &InfoWindow::OpenFolder);
    connect(Button_OK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(bsSkinButton2_, &QPushButton::clicked, this, &QDialog::reject);
}

bool InfoWindow::Fill(TCustomAVProbe& probe, const QString& path)
{
    // Lets pending repaints run before the probe keeps this thread busy. User input is held back,
    // so that no click can start something else in the middle of this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    bool opened = false;
    QString report;
    TVideoStreamInfo video;
    TAudioStreamInfo audio;
    std::vector<TStreamEntry> streams;
    // Results are gathered in locals and the boxes are filled only afterwards, so a std::exception
    // halfway leaves the window and folder_ untouched.
    try {
        opened = probe.OpenMedia(path.toStdString());
        if (opened) {
            report = QString::fromStdString(probe.InfoReport());
            probe.VideoStreamSummary(video);
            probe.AudioStreamSummary(audio);
            // The list is built from the probe's open context, so this has to come before
            // CloseMedia.
            streams = ListStreams(*probe.Context());
        }
    } catch (const std::exception&) {
        opened = false;
    }
    // Reached after success, a failed open and a caught exception alike, so the caller gets its
    // probe back closed.
    probe.CloseMedia();
    if (!opened)
        return false;

    const TInfoFields f = InfoFieldsFrom(report, video, audio);
    Show(Edit1_, f.FileName);
    Show(edit4_, f.Folder);
    Show(Edit2_, f.Duration);
    Show(Edit3_, f.BitRate);
    Show(edit5_, f.FileSize);
    const QFileInfo file(path);
    // birthTime() is invalid where the file system records no creation time; the last change
    // stands in for it.
    const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
    Show(edit6_, FileTimeText(created.toLocalTime()));
    Show(edit7_, f.VideoCodec);
    Show(edit8_, f.PictureSize);
    Show(edit9_, f.FrameRate);
    Show(edit10_, f.AudioCodec);
    Show(edit11_, f.AudioBitRate);
    Show(edit12_, f.SampleRate);
    Show(edit13_, f.Channels);
    // The window can be filled again for another file. The boxes are overwritten, but list lines
    // would pile up.
    StreamList_->clear();
    for (const TStreamEntry& s : streams)
        StreamList_->addItem(QString::fromStdString(StreamEntryText(s)));
    // Taken from path and not from the report, whose path may be cut short.
    folder_ = file.absolutePath();
    return true;
}

void InfoWindow::ShowFor(TCustomAVProbe& probe, const QString& path)
{
    if (path.isEmpty() || !Fill(probe, path))
        return;
    // The focus may still be where an earlier showing left it; on OK, Enter or Space closes the
    // window.
    Button_OK_->setFocus();
    exec();
}

void InfoWindow::OpenFolder()
{
    // Empty until a Fill has succeeded, so there is nothing to open yet.
    if (folder_.isEmpty())
        QApplication::beep();
    else
        OpenWithDesktop(this, QUrl::fromLocalFile(folder_));
}
