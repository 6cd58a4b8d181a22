// The "Crop" dialog: a band over the picture of one entry's video marks the part to keep. The left
// view shows the file with the band, the right view the part inside it; four number boxes give the
// band's edges in picture pixels. Main thread only; created once and reused.
#pragma once

#include <QDialog>

#include <array>

#include "BandView.h"
#include "ToolEntries.h"
#include "ToolPicture.h"

class QCheckBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTimer;
struct TTree;

class CropDialog : public QDialog {
    Q_OBJECT
public:
    explicit CropDialog(QWidget* parent = nullptr);
    ~CropDialog() override;

    // Shows the dialog modally for entry. True when it closed with "OK": the entry then holds the
    // crop values (the caller marks it and shows its lines). A file without two decodable pictures
    // closes the dialog at once, the entry unchanged.
    bool Edit(TTree& entry);
    // The first steps of Edit, for tests that drive the dialog without a nested event loop.
    // Afterwards the boxes follow the band when it is dragged, and the band follows the boxes
    // when they are typed in; typed numbers are kept exactly.
    bool Activate(TTree& entry);

    TCropBoxes Boxes() const;
    // The kept size as the two read-only boxes show it.
    QSize KeptSize() const;
    BandView* LeftView() const { return leftView_; }
    BandView* RightView() const { return rightView_; }
    QSpinBox* Box(TCropBox box) const { return boxes_[size_t(box)]; }
    // From the band to the numbers and the right view.
    void Update();

    static inline const char* const RequiredFilesText = "Can not find required files, please reinstall!";

protected:
    void done(int result) override;

private:
    void BuildControls();
    void BoxChanged(TCropBox box);
    // The edges into the boxes and the part inside them into the right view.
    void ShowEdges(const TPixelEdges& edges);
    void ShowInside();
    void Tick();
    void Default();

    TTree* entry_ = nullptr;
    TToolPicture source_;
    Bitmap inside_;
    TPixelEdges last_;
    bool busy_ = false;
    bool suspendBoxes_ = false;

    BandView* leftView_;
    BandView* rightView_;
    std::array<QSpinBox*, 4> boxes_{};
    std::array<QSlider*, 4> sliders_{};
    QLineEdit* keptWidth_;
    QLineEdit* keptHeight_;
    QCheckBox* preview_;
    QTimer* timer_;
};
