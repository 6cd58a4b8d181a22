// Update window TForm_Update ("Updating"): downloads the update's files one after another with a
// progress bar and a counter, then hands over to the upgrade program and ends the application.
// Each file goes to a temporary name beside its target; only when every file arrived whole are
// they renamed into place, "Update.dat" written and the upgrade program started. Cancel or a
// failure removes the temporary files and leaves every real file as it was.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

#include "Settings.h"
#include "UpdateTransfer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTemporaryFile;
class QTimer;
class TUpdateHost;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 436;
    static constexpr int ClientHeight = 145;

    UpdateWindow(TUpdateNetwork& network, TUpdateHost& host, TSettings settings, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // Shows the window modally (returns at once) and starts downloading shortly after. urls and
    // localPaths pair up; the paths have been checked by ResolveUpdateTarget.
    void Start(const QStringList& urls, const QStringList& localPaths);

    // The executable's name, first line of "Update.dat".
    static QString ExecutableName();

signals:
    // Downloading file index (from 1) of count; the counter shows "[index/count]".
    void fileStarted(int index, int count);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape: the same as Cancel

private:
    void DownloadNow();
    void StartFile();
    void OnLength(qint64 length);
    void OnProgress(qint64 received, qint64 length);
    void OnFileFinished(TUpdateTransfer::Result result);
    void CancelPressed();
    void FinishAll();
    bool PlaceFiles();
    bool WriteUpdateList();
    void Fail(const QString& text);
    void Stop();
    void DropTransfer();
    void SetPercent(int percent);

    TUpdateNetwork& network_;
    TUpdateHost& host_;
    TSettings settings_;

    QLabel* Label1_ = nullptr;
    QProgressBar* Gauge1_ = nullptr;
    QPushButton* Button_OK_ = nullptr;
    QPushButton* bsSkinButton2_ = nullptr;
    QTimer* Timer1_ = nullptr;

    QStringList urls_;
    QStringList paths_;
    int index_ = 0;               // file being downloaded, from 0
    bool downloading_ = false;
    bool receivedAny_ = false;    // a block of this run has arrived: Cancel asks first
    bool asking_ = false;         // the Cancel question is open: a finishing file waits for it
    bool deferred_ = false;
    TUpdateTransfer::Result deferredResult_ = TUpdateTransfer::Result::Cancelled;
    std::unique_ptr<TUpdateTransfer> transfer_;
    std::vector<std::unique_ptr<QTemporaryFile>> parts_;  // one per file started, removed unless placed
};
