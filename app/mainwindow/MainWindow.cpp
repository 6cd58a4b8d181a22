// MainWindow: construction, activation by a second start, showing and closing.
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QScreen>
#include <QTreeView>
#include <QTimer>
#include <QWindow>

#include <utility>

#include "AVProbe.h"
#include "Artwork.h"
#include "Catalogue.h"
#include "ConversionController.h"
#include "ConvertWindow.h"
#include "JobBuilder.h"
#include "Converter.h"
#include "CustomPlayer.h"
#include "ListKeeper.h"
#include "ListProbe.h"
#include "PreviewPane.h"
#include "SplashWindow.h"
#include "TaskListSelection.h"

MainWindow::MainWindow(TSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)), converter_(std::make_unique<TConverter>()),
      player_(std::make_unique<TDERazere>())
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Clipwright"));
    setWindowIcon(Artwork::AppIcon());
    BuildLayout();
    BuildMenus();
    CreatePreview();

    // Delayed close: after-done actions that end the program let the progress window go first.
    timerClose_ = new QTimer(this);
    timerClose_->setObjectName(QStringLiteral("Timer_close"));
    timerClose_->setInterval(1000);
    timerClose_->setSingleShot(true);
    connect(timerClose_, &QTimer::timeout, this, &QWidget::close);
}

MainWindow::~MainWindow()
{
    // The normal end: the last list, marked so the next start knows nothing crashed.
    if (keeper_)
        keeper_->Finish();
    // These Qt children use the player, the converter, the probe and the catalogue, which are
    // members and would go before the children do. The pane stops the player first.
    delete preview_;
    delete conversion_;
    delete profiles_;
}

void MainWindow::CreatePreview()
{
    preview_ = new PreviewPane(*controls_.Panel1, *controls_.PlayerControls, *player_, settings_,
        [this](const QString& path) { return probe_ ? ProbeForList(*probe_, path).report : QString(); }, this);
}

void MainWindow::ActivateFromOtherInstance()
{
    if (!shown_)
        return;  // still behind the splash: it comes up by itself
    // Sent to the tray by "Background": both windows come back as from the tray's menu.
    if (conversion_ && conversion_->InTray()) {
        conversion_->RestoreFromTray();
        return;
    }
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // While a batch converts the progress window is the one to use.
    if (QWidget* progress = conversion_ ? conversion_->Window() : nullptr; progress && progress->isVisible()) {
        progress->raise();
        progress->activateWindow();
    }
}

void MainWindow::EndGracefully()
{
    if (conversion_ && conversion_->BatchWindowOpen())
        conversion_->StopAndClose(true);
    // Open dialogs return from their loops when the application's loops are told to end.
    close();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    FitToScreen(screen());
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, [this](QScreen* now) { setMinimumSize(MinimumSizeOn(now)); });
    QApplication::processEvents();
    RunUpdateSchedule();
    CentreOnScreen(*this);
    if (!keptListProblem_.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::TellKeptListProblem);
    if (!pendingFiles_.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::AddPendingFiles);
}

void MainWindow::changeEvent(QEvent* event)
{
    // The desktop switched between light and dark: the glyphs drawn in the old colours go.
    if (event->type() == QEvent::StyleChange && listModel_) {
        SetListGlyphs();
        if (controls_.Tree1)
            controls_.Tree1->viewport()->update();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::FitToScreen(const QScreen* screen)
{
    setMinimumSize(MinimumSizeOn(screen));
    if (!isMaximized() && !isFullScreen())
        resize(OpeningSize(screen));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    player_->SetAudioVolume(0);
    const TRunMarker batchMarker = conversion_ ? conversion_->RunMarker() : TRunMarker::Closing;
    if (runMarker_ != TRunMarker::Closing || batchMarker != TRunMarker::Closing) {
        // Handlers see Closing from here on and ignore late engine events.
        runMarker_ = TRunMarker::Closing;
        StopEngineForClose();
        emit stopEngineRequested();
    }
    QMainWindow::closeEvent(event);
}
