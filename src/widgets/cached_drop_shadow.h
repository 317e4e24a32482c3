#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPoint>
#include <QSizeF>

// A drop shadow for a source whose shape never changes at a given size (an opaque frame with
// fixed rounded corners). The shadow is blurred once per source size and set of parameters, and
// every later paint draws that image and then the source straight onto the target, with no
// offscreen copy of the source.
class CachedDropShadowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CachedDropShadowEffect)

public:
    explicit CachedDropShadowEffect(QObject *parent = nullptr);

protected:
    void draw(QPainter *painter) override;

private:
    void forget_shadow();

    QImage shadow;
    // From the source's top-left corner to the shadow image's, in device pixels.
    QPoint shadow_position;
    QSizeF shadow_source_size;
};
