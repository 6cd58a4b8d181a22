// PreviewBox: black background, the picture smoothly scaled into the fitted rectangle.
#include "PreviewBox.h"

#include <QPainter>

#include "Picture.h"

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself; its black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewBox::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void PreviewBox::Clear()
{
    picture_ = QImage();
    update();
}

void PreviewBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    // Worked out on each paint, so the picture follows a resize without further calls. Small
    // pictures are enlarged as well.
    const QMargins margins = FitMargins(picture_.width(), picture_.height(), width(), height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect().marginsRemoved(margins), picture_);
}
