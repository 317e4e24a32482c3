#include "widgets/cached_drop_shadow.h"

#include <array>
#include <cmath>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QRgba64>
#include <QTransform>
#include <vector>

namespace {

// Qt's drop shadow, worked out on one byte of alpha per pixel instead of four channels: Qt halves
// the shape for radii from this one up, and blurs it with half the radius.
constexpr qreal HALVING_RADIUS = 4;
// Fixed-point bits of the blur's weight and of its running state.
constexpr int WEIGHT_BITS = 12;
constexpr int STATE_BITS = 10;
// The weight is chosen so that one radius away from a solid edge this much intensity is left.
constexpr qreal CUT_OFF = 2.0 / 255;
// Doubling the halved shape, Qt's smooth scaling weighs the neighbouring pixel this much (of 256)
// at even and at odd positions: its sample points sit 1/256 pixel early.
constexpr uint EVEN_NEIGHBOUR_WEIGHT = 65;
constexpr uint ODD_NEIGHBOUR_WEIGHT = 63;

struct AlphaPlane
{
    int width = 0;
    int height = 0;
    std::vector<uchar> bytes;

    AlphaPlane(int w, int h)
        : width(w)
        , height(h)
        , bytes(size_t(w) * size_t(h), 0)
    { }
    uchar *line(int y) { return bytes.data() + size_t(y) * size_t(width); }
    const uchar *line(int y) const { return bytes.data() + size_t(y) * size_t(width); }
};

bool whole(qreal value)
{
    return std::floor(value) == value;
}

// x * a / 255, rounded, for bytes.
uint multiply(uint x, uint a)
{
    const uint product = x * a;
    return (product + (product >> 8) + 0x80) >> 8;
}

// The padded source's alpha, moved by the shadow's offset.
AlphaPlane shifted_alpha(const QImage &padded, const QPoint &offset)
{
    AlphaPlane plane(padded.width(), padded.height());
    const int first = qMax(0, offset.x());
    const int end = qMin(plane.width, plane.width + offset.x());
    for (int y = 0; y < plane.height; ++y) {
        const int source_y = y - offset.y();
        if (source_y < 0 || source_y >= plane.height)
            continue;
        const auto *source = reinterpret_cast<const QRgb *>(padded.constScanLine(source_y)) - offset.x();
        uchar *line = plane.line(y);
        for (int x = first; x < end; ++x)
            line[x] = uchar(qAlpha(source[x]));
    }
    return plane;
}

// Each pixel the mean of a 2 x 2 block: of two pairs' means, each rounded down, as Qt takes them.
AlphaPlane halved(const AlphaPlane &plane)
{
    AlphaPlane half(plane.width / 2, plane.height / 2);
    for (int y = 0; y < half.height; ++y) {
        const uchar *top = plane.line(2 * y);
        const uchar *bottom = plane.line(2 * y + 1);
        uchar *line = half.line(y);
        for (int x = 0; x < half.width; ++x) {
            const uint upper = (uint(top[2 * x]) + top[2 * x + 1]) / 2;
            const uint lower = (uint(bottom[2 * x]) + bottom[2 * x + 1]) / 2;
            line[x] = uchar((upper + lower) / 2);
        }
    }
    return half;
}

inline void blur_step(uchar &value, int &state, int weight)
{
    state += weight * ((int(value) << STATE_BITS) - (state >> WEIGHT_BITS));
    value = uchar(state >> (STATE_BITS + WEIGHT_BITS));
}

// A recursive exponential filter, forward and then back along one line; the state runs on
// from the last pixel into the way back.
void blur_line(uchar *first, int count, std::ptrdiff_t step, int weight)
{
    int state = 0;
    uchar *pixel = first;
    for (int i = 0; i < count; ++i, pixel += step)
        blur_step(*pixel, state, weight);
    pixel -= step;
    for (int i = count - 2; i >= 0; --i) {
        pixel -= step;
        blur_step(*pixel, state, weight);
    }
}

void blur(AlphaPlane &plane, qreal radius)
{
    const int weight = radius <= 1e-5 ? (1 << WEIGHT_BITS) - 1
                                      : qRound((1 << WEIGHT_BITS) * (1 - std::pow(CUT_OFF, 1 / radius)));
    for (int y = 0; y < plane.height; ++y)
        blur_line(plane.line(y), plane.width, 1, weight);
    // Qt turns the image to filter its columns, so they run from the bottom up first.
    for (int x = 0; x < plane.width; ++x)
        blur_line(plane.line(plane.height - 1) + x, plane.height, -std::ptrdiff_t(plane.width), weight);
}

// The shadow's colour at each alpha, as a solid fill in source-in mode leaves it.
std::array<QRgb, 256> shades_of(const QColor &colour)
{
    const QRgb solid = colour.rgba64().premultiplied().toArgb32();
    std::array<QRgb, 256> shades {};
    for (uint alpha = 0; alpha < shades.size(); ++alpha)
        shades[alpha]
            = qRgba(int(multiply(uint(qRed(solid)), alpha)), int(multiply(uint(qGreen(solid)), alpha)),
                int(multiply(uint(qBlue(solid)), alpha)), int(multiply(uint(qAlpha(solid)), alpha)));
    return shades;
}

// Doubling a line of the plane: output pixel `target` mixes its own source pixel with the
// neighbour on the side it lies towards; at the edges the neighbour is the pixel itself.
struct Doubling
{
    int own = 0;
    int neighbour = 0;
    uint weight = 0;

    Doubling(int target, int last)
        : own(target / 2)
        , neighbour(qBound(0, target % 2 == 0 ? own - 1 : own + 1, last))
        , weight(target % 2 == 0 ? EVEN_NEIGHBOUR_WEIGHT : ODD_NEIGHBOUR_WEIGHT)
    { }
    uint mix(uint own_value, uint neighbour_value) const
    {
        return (own_value * (256 - weight) + neighbour_value * weight) >> 8;
    }
};

bool opaque(QRgb pixel)
{
    return qAlpha(pixel) == 255;
}

// The blurred plane in the shadow's colour; when it was halved, doubled again as Qt does it:
// down the columns first, then along the rows, each step rounded down. Where the padded source
// is opaque it hides its shadow, so those pixels stay clear and cost nothing to draw.
QImage coloured_shadow(const AlphaPlane &plane, const QImage &padded, bool halved, const QColor &colour)
{
    const std::array<QRgb, 256> shades = shades_of(colour);
    QImage image(padded.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!halved) {
        for (int y = 0; y < plane.height; ++y) {
            const uchar *alpha = plane.line(y);
            const auto *source = reinterpret_cast<const QRgb *>(padded.constScanLine(y));
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < plane.width; ++x) {
                if (!opaque(source[x]))
                    line[x] = shades[alpha[x]];
            }
        }
        return image;
    }
    std::vector<Doubling> columns;
    columns.reserve(size_t(2 * plane.width));
    for (int x = 0; x < 2 * plane.width; ++x)
        columns.emplace_back(x, plane.width - 1);
    std::vector<uint> mixed(size_t(plane.width));
    for (int y = 0; y < 2 * plane.height; ++y) {
        const Doubling row(y, plane.height - 1);
        const uchar *own = plane.line(row.own);
        const uchar *neighbour = plane.line(row.neighbour);
        for (int x = 0; x < plane.width; ++x)
            mixed[size_t(x)] = row.mix(own[x], neighbour[x]);
        const auto *source = reinterpret_cast<const QRgb *>(padded.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 2 * plane.width; ++x) {
            if (opaque(source[x]))
                continue;
            const Doubling &column = columns[size_t(x)];
            line[x] = shades[column.mix(mixed[size_t(column.own)], mixed[size_t(column.neighbour)])];
        }
    }
    return image;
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
    // The cached image holds whole device pixels; a scaled or high-density target, or an offset
    // between pixels, takes Qt's own path.
    const QTransform transform = painter->worldTransform();
    if (transform.type() > QTransform::TxTranslate || !whole(transform.dx()) || !whole(transform.dy())
        || painter->device()->devicePixelRatioF() != 1 || !whole(offset().x()) || !whole(offset().y())) {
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
    const QRect area(corner, pixmap.size());
    const QImage shape = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool halve = blurRadius() >= HALVING_RADIUS && area.width() >= 2 && area.height() >= 2;
    AlphaPlane plane = shifted_alpha(shape, offset().toPoint());
    if (halve)
        plane = halved(plane);
    blur(plane, halve ? blurRadius() / 2 : blurRadius());
    shadow = coloured_shadow(plane, shape, halve, color());
    shadow_position = corner - source_corner;
    shadow_source_size = source.size();

    painter->setWorldTransform(QTransform());
    painter->drawImage(corner, shadow);
    painter->drawPixmap(corner, pixmap);
    painter->setWorldTransform(transform);
}
