#include "widgets/cached_drop_shadow.h"

#include <cmath>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

// Exported by QtWidgets (qpixmapfilter.cpp); QGraphicsDropShadowEffect blurs its shadow with it.
Q_DECL_IMPORT void qt_blurImage(
    QPainter *p, QImage &blurImage, qreal radius, bool quality, bool alphaOnly, int transposed = 0);

namespace {

bool whole(qreal value)
{
    return std::floor(value) == value;
}

// The shadow of the padded `source` as Qt's drop shadow filter makes it: the shape moved by the
// offset, its alpha blurred, then filled with the colour.
QImage blurred_shadow(const QPixmap &source, const QPointF &offset, qreal radius, const QColor &colour)
{
    QImage shape(source.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(0);
    QPainter shape_painter(&shape);
    shape_painter.setCompositionMode(QPainter::CompositionMode_Source);
    shape_painter.drawPixmap(offset, source);
    shape_painter.end();

    QImage shadow(shape.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(0);
    QPainter blur_painter(&shadow);
    qt_blurImage(&blur_painter, shape, radius, false, true);
    // The blur leaves its painter scaled, so the colour takes a painter of its own.
    blur_painter.end();

    QPainter colour_painter(&shadow);
    colour_painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    colour_painter.fillRect(shadow.rect(), colour);
    return shadow;
}

} // namespace

CachedDropShadowEffect::CachedDropShadowEffect(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
    connect(this, &QGraphicsDropShadowEffect::blurRadiusChanged, this, [this] { forget_shadow(); });
    connect(this, &QGraphicsDropShadowEffect::offsetChanged, this, [this] { forget_shadow(); });
    connect(this, &QGraphicsDropShadowEffect::colorChanged, this, [this] { forget_shadow(); });
}

void CachedDropShadowEffect::forget_shadow()
{
    shadow = QImage();
}

void CachedDropShadowEffect::draw(QPainter *painter)
{
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    // The cached image holds whole device pixels; a scaled or high-density target, or a position
    // between pixels, takes Qt's own path.
    const QTransform transform = painter->worldTransform();
    if (transform.type() > QTransform::TxTranslate || !whole(transform.dx()) || !whole(transform.dy())
        || painter->device()->devicePixelRatioF() != 1) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }

    const QRectF source = sourceBoundingRect(Qt::DeviceCoordinates);
    const QPoint source_corner = source.topLeft().toPoint();
    if (!shadow.isNull() && source.size() == shadow_source_size) {
        painter->setWorldTransform(QTransform());
        painter->drawImage(source_corner + shadow_position, shadow);
        painter->setWorldTransform(transform);
        drawSource(painter);
        return;
    }

    // The one offscreen render of the source, padded as Qt pads it: it gives the shape, and this
    // paint shows it.
    QPoint corner;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &corner, PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    shadow = blurred_shadow(pixmap, offset(), blurRadius(), color());
    shadow_position = corner - source_corner;
    shadow_source_size = source.size();

    painter->setWorldTransform(QTransform());
    painter->drawImage(corner, shadow);
    painter->drawPixmap(corner, pixmap);
    painter->setWorldTransform(transform);
}
