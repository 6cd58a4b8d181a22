// The "Effect" dialog: twelve picture effects for one entry's video, optionally inside a band over
// the picture. The left view shows the file with the band, the right view the effects applied
// inside it, live. Main thread only; created once and reused.
#pragma once

#include <QDialog>

#include <array>
#include <memory>

#include "BandView.h"
#include "EffectChain.h"
#include "FilmReader.h"
#include "ToolPicture.h"

class QCheckBox;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
struct TTree;

class EffectDialog : public QDialog {
    Q_OBJECT
public:
    // filmFile: the Old Film texture ("data/oldfilm.dat" in the program folder).
    explicit EffectDialog(QString filmFile, QWidget* parent = nullptr);
    ~EffectDialog() override;

    // Shows the dialog modally for entry. True when it closed with "OK": the entry then holds the
    // area and the values (the caller marks it and shows its lines). A missing film texture gets
    // the warning; a file without two decodable pictures closes the dialog at once. Either way the
    // entry is unchanged.
    bool Edit(TTree& entry);

    // The steps of Edit for tests, which drive the dialog without a nested event loop: Activate
    // opens the files and fills the dialog (false: nothing to show).
    bool Activate(TTree& entry);

    // The sliders' values, in the chain's record.
    TEffectValues Values() const;
    BandView* LeftView() const { return leftView_; }
    BandView* RightView() const { return rightView_; }
    QSlider* Slider(int effect) const { return controls_[size_t(effect)].slider; }
    QSpinBox* Box(int effect) const { return controls_[size_t(effect)].box; }
    // Band to numbers and the right view; runs from the timer, the sliders and the band.
    void Update();

    static inline const char* const RequiredFilesText = "Can not find required files, please reinstall!";

protected:
    void done(int result) override;

private:
    void BuildControls();
    void SliderChanged(int effect, int value);
    void Tick();
    void StartOrStopTimer();

    struct EffectControls {
        QSlider* slider = nullptr;
        QSpinBox* box = nullptr;
    };

    QString filmFile_;
    TTree* entry_ = nullptr;
    TToolPicture source_;
    TFilmReader film_;
    TEffectState effects_;
    Bitmap rightPicture_, area_;
    TPixelEdges lastArea_;
    bool busy_ = false;
    bool ready_ = false;
    bool suspendBoxes_ = false;

    BandView* leftView_;
    BandView* rightView_;
    QTabWidget* tabs_;
    std::array<EffectControls, 12> controls_;
    QCheckBox* preview_;
    QTimer* timer_;
};
