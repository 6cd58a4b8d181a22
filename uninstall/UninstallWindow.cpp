// UninstallWindow: the question, the list check, then one pass over the list on a timer.
#include "UninstallWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "SafeRemover.h"
#include "UninstallList.h"

namespace {

// Asks for consent, loads the uninstall list and then removes what it names, showing progress. The
// constructor does the asking and loading and sets abort_ if either fails; otherwise showEvent
// starts a one-second timer that leads to RunRemoval. That pass deletes the desktop entries first,
// then walks the list in order, handing each path to a TSafeRemover rooted at prefix_. working_ is
// true during the pass, which blocks closing and a second start. Message boxes go through RunBox,
// which answers them itself in an unattended run.
constexpr char kProductPage[] = "https://www.clipwright.org/clipwright/";
constexpr char kDesktopEntry[] = "clipwright.desktop";

int RunBox(QMessageBox& box, QMessageBox::StandardButton unattendedAnswer)
{
    // The timer has to be set before exec(), which blocks; it fires inside the box's own event
    // loop, and done() makes exec() return the given answer.
    if (Unattended())
        QTimer::singleShot(300, &box, [&box, unattendedAnswer] { box.done(unattendedAnswer); });
    return box.exec();
}

QLabel* Text(QWidget* parent, const QString& text, int x, int y, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace

bool Unattended()
{
    return qEnvironmentVariableIntValue("CLIPWRIGHT_DISMISS_MESSAGES") == 1;
}

// An unattended run answers No, so a window built with askFirst then aborts and removes nothing.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    return RunBox(box, QMessageBox::No) == QMessageBox::Yes;
}

void ShowMessage(QWidget* parent, const QString& title, const QString& text, bool questionIcon)
{
    // The text also goes to stderr, so it can still be read when an unattended run dismisses the
    // box after 300 ms.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QMessageBox box(questionIcon ? QMessageBox::Question : QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    RunBox(box, QMessageBox::Ok);
}

UninstallWindow::UninstallWindow(bool askFirst, const QString& programFolder)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Clipwright Uninstall"));
    setFixedSize(496, 360);

    const TUninstallPlace place = FindUninstallPlace(QFile::encodeName(programFolder).toStdString());
    // Must be set before BuildControls, which shows the prefix and looks for the icon below it.
    prefix_ = place.prefix;
    BuildControls();

    // The window is not shown yet: the question centres on the screen, not on it.
    if (askFirst
        && !AskYesNo(nullptr, QStringLiteral("Tip"),
            QStringLiteral("Are you sure you want to completely remove Clipwright and all of it's components?"))) {
        // The constructor cannot report failure by a return value, so abort_ records it; showEvent
        // and RunRemoval both check the flag and do nothing.
        abort_ = true;
        return;
    }
    const auto lines = ReadUninstallList(place.listFile);
    if (!lines) {
        abort_ = true;
        listRefused_ = true;
        ShowMessage(nullptr, windowTitle(), QStringLiteral("Uninstall error!"), false);
        return;
    }
    // Removal works from these raw bytes. The hidden list widget gets a copy converted to QString,
    // which may not convert back to the same file name.
    listLines_ = *lines;
    for (const std::string& line : listLines_)
        lines_->addItem(QString::fromLocal8Bit(line.c_str()));
}

void UninstallWindow::BuildControls()
{
    // A white panel above, the light grey area with the progress below, a line over the button.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    auto* grey = new QFrame(this);
    grey->setObjectName(QStringLiteral("StatusArea"));
    // Larger than the 496 x 360 window on purpose of its border: it spans x -3 to 499 and y 61 to
    // 363, so only the top edge is visible.
    grey->setGeometry(-3, 61, 502, 302);
    grey->setStyleSheet(QStringLiteral("#StatusArea { background: #ebebeb; border: 1px solid silver; }"));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Raised);
    line->setGeometry(0, 311, 496, 3);

    Text(this, QStringLiteral("Uninstall Status"), 27, 10, true);
    Text(this, QStringLiteral("Please wait while Clipwright is removed from your computer."), 43, 32);
    Text(this, QStringLiteral("Uninstall Clipwright..."), 43, 80);
    currentFile_ = Text(this, QString::fromLocal8Bit(prefix_.c_str()), 43, 100);
    currentFile_->setObjectName(QStringLiteral("Label30"));
    // Text() sized the label to the prefix; without a fixed width, longer file names set during
    // removal would be cut off at that size.
    currentFile_->setFixedWidth(410);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture"));
    picture->setGeometry(454, 13, 32, 32);
    const QString ownIcon = QString::fromLocal8Bit(prefix_.c_str()) + QStringLiteral("/share/icons/hicolor/32x32/apps/clipwright.png");
    const QIcon icon = QFileInfo::exists(ownIcon) ? QIcon(ownIcon) : style()->standardIcon(QStyle::SP_TrashIcon);
    // The label keeps its own pixmap, so the picture stays even after the pass deletes the icon
    // file.
    picture->setPixmap(icon.pixmap(32, 32));
    setWindowIcon(icon);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setAccessibleName(QStringLiteral("Removal progress"));
    progress_->setGeometry(44, 120, 410, 17);
    progress_->setTextVisible(false);

    // Nothing can be stopped once removal has begun: the button is there, but never active.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(408, 328, 75, 21);
    cancel->setEnabled(false);

    lines_ = new QListWidget(this);
    lines_->setObjectName(QStringLiteral("ListBox1"));
    lines_->hide();

    startTimer_ = new QTimer(this);
    startTimer_->setObjectName(QStringLiteral("Timer1"));
    startTimer_->setInterval(1000);
    startTimer_->setSingleShot(true);
    connect(startTimer_, &QTimer::timeout, this, &UninstallWindow::RunRemoval);
}

void UninstallWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from minimised can get another show event; working_ keeps that from
    // scheduling a second pass while one runs.
    if (!working_ && !abort_)
        startTimer_->start();
}

void UninstallWindow::closeEvent(QCloseEvent* event)
{
    if (working_)
        event->ignore();  // half a removal helps nobody
    else
        QWidget::closeEvent(event);
}

// Waits in a local event loop, so the window keeps repainting while RunRemoval is on the stack.
// User input is held back until a later loop takes it, not thrown away.
void UninstallWindow::Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void UninstallWindow::RemoveDesktopEntries()
{
    // The program's entry in the list of installed programs: its desktop entry, in the prefix and
    // in the user's own applications folder.
    const TSafeRemover inPrefix(prefix_);
    inPrefix.RemoveFile(prefix_ + "/share/applications/" + kDesktopEntry);
    // The canonical path matters because TSafeRemover opens its root without following a link and
    // would refuse a linked applications folder. It is empty when the folder does not exist.
    const QString userFolder = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)).canonicalFilePath();
    if (userFolder.isEmpty())
        return;
    // The user's own entry may start another installation of the program: it goes only with ours.
    const QString userEntry = userFolder + QLatin1Char('/') + QLatin1String(kDesktopEntry);
    QFile entry(userEntry);
    // An entry over 1 MiB is left in place, which also bounds what readAll() loads below.
    if (!entry.open(QIODevice::ReadOnly) || entry.size() > 1024 * 1024)
        return;
    const auto findOnPath = [](const std::string& name) {
        const QString found = QStandardPaths::findExecutable(QString::fromLocal8Bit(name.c_str()));
        // Links are resolved so that the program's real location is compared with the prefix, not
        // the place of a link on the search path. A name not found gives an empty string.
        return QFile::encodeName(QFileInfo(found).canonicalFilePath()).toStdString();
    };
    if (DesktopEntryStartsFrom(entry.readAll().toStdString(), prefix_, findOnPath)) {
        const TSafeRemover inUserFolder(QFile::encodeName(userFolder).toStdString());
        inUserFolder.RemoveFile(inUserFolder.Root() + "/" + kDesktopEntry);
    }
}

void UninstallWindow::RunRemoval()
{
    if (abort_)
        return;
    working_ = true;
    const int count = int(listLines_.size());
    // The bar's values are list indexes: 5 lines give the range 1 to 4, full at the last entry.
    // qMax keeps the range valid when the list holds only its marker.
    progress_->setRange(1, qMax(1, count - 1));
    progress_->setValue(0);
    show();
    QApplication::processEvents();
    Pause(200);

    // Comes before the files go: with our program already deleted, a bare Exec name could resolve
    // to another installation later on the search path, and the user's entry would be kept.
    RemoveDesktopEntries();
    const TSafeRemover remover(prefix_);
    // Index 0 is the marker line. Results are ignored, so one entry that is refused or fails does
    // not stop the rest. Folders go only when empty, so the list must name a folder's contents
    // before the folder.
    for (int i = 1; i < count; ++i) {
        const TUninstallEntry entry = ClassifyLine(listLines_[size_t(i)]);
        switch (entry.kind) {
        case TUninstallEntry::ueStartDir:
            Pause(1000);
            remover.RemoveFolderAndEmptyParents(entry.path);
            progress_->setValue(i);
            break;
        case TUninstallEntry::ueDir:
            remover.RemoveEmptyFolder(entry.path);
            progress_->setValue(i);
            break;
        case TUninstallEntry::ueFile:
            currentFile_->setText(QString::fromLocal8Bit(entry.path.c_str()));
            remover.RemoveFile(entry.path);
            progress_->setValue(i);
            Pause(10);
            break;
        }
    }
    // Cleared before close() below, which closeEvent would otherwise ignore, leaving the window
    // open.
    working_ = false;

    ShowMessage(this, QStringLiteral("Tip"), QStringLiteral("Clipwright was successfully removed from your computer."), true);
    // Nobody reads a web page in an unattended run.
    if (!Unattended())
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductPage)));
    QApplication::processEvents();
    close();
}
