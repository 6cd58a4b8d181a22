// profile_bar: the one-line picture on the main window that shows a profile's name and group (the
// selected entry's, else the default profile) and opens the profile menu. Three bands (normal,
// hover, pressed) are drawn at run time, as wide as the bar.
#pragma once

#include <QWidget>

class TProfileBar : public QWidget {
    Q_OBJECT
public:
    enum Band { bdNormal = 0, bdHover = 1, bdPressed = 2 };
    static constexpr int BarWidth = 489;
    static constexpr int BarHeight = 21;

    explicit TProfileBar(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    int Category() const { return category_; }
    void SetProfile(const QString& caption, int category);
    // A muted hint in place of a profile (the selected entry has none).
    void SetHint(const QString& hint);
    bool ShowsHint() const { return hint_; }
    // The text the bar draws: the caption alone, as the window labels the bar "Profile:".
    QString ShownText() const { return caption_; }
    Band CurrentBand() const { return band_; }
    void PaintProfileBar(Band band);

    // The picture of one band, as the hidden profile_bak picture holds it.
    static QPixmap BandPixmap(Band band, int width = BarWidth);

    QSize sizeHint() const override { return {BarWidth, BarHeight}; }
    QSize minimumSizeHint() const override { return {200, BarHeight}; }

signals:
    // Pressed with any button but the right one.
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateAccessibleValue();

    QString caption_;
    int category_ = 1;
    bool hint_ = false;
    Band band_ = bdNormal;
};
