// A black box that shows a picture fitted into it, keeping its shape: the progress window's
// preview, and the picture area of the player and the tools.
#pragma once

#include <QImage>
#include <QWidget>

class PreviewBox : public QWidget {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    void Clear();
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};
