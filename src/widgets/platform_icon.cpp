#include "widgets/platform_icon.h"

#include "shell/scale.h"

#include <QBrush>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

namespace {

// Plain pixels: these keep their size at every icon size, unlike the fractions of the drawing rectangle.
constexpr qreal MARGIN = 2;
constexpr qreal TILE_RADIUS = 13;
constexpr qreal BUMBLE_BAR_RADIUS = 6;
constexpr qreal OKCUPID_PILL_RADIUS = 18;
constexpr qreal HINGE_OUTLINE_WIDTH = 1;
constexpr qreal BOO_OUTLINE_WIDTH = 2;
constexpr qreal BOO_SMILE_WIDTH = 1.6;
constexpr qreal BOO_EYE_WIDTH = 5;
constexpr qreal BOO_EYE_HEIGHT = 6;
constexpr qreal BOO_CHEEK_WIDTH = 4;
constexpr qreal BOO_CHEEK_HEIGHT = 2.5;
constexpr qreal HAPPN_LINE_WIDTH = 1;
constexpr qreal HAPPN_LINE_INSET = 6;
constexpr qreal MEETME_EYE_SIZE = 4.8;
constexpr qreal MEETME_SMILE_WIDTH = 3.2;

// Both smiles are the lower part of an ellipse: from 200 degrees through 140 degrees.
constexpr int SMILE_START = 3200;
constexpr int SMILE_SPAN = 2240;

constexpr char TEXT_FAMILY[] = "Arial";
constexpr QRgb WHITE = 0xffffff;

constexpr QRgb TINDER_FROM = 0xff2f88;
constexpr QRgb TINDER_TO = 0xff7a3d;
constexpr QRgb BUMBLE_YELLOW = 0xf7c52b;
constexpr QRgb BUMBLE_DARK = 0x191919;
constexpr QRgb BADOO_PURPLE = 0x7a00f5;
constexpr QRgb HINGE_OUTLINE = 0xe5e7eb;
constexpr QRgb HINGE_LETTER = 0x111111;
constexpr QRgb OKCUPID_TOP = 0xffb6d4;
constexpr QRgb OKCUPID_BOTTOM = 0xff2f91;
constexpr QRgb OKCUPID_LETTERS = 0x0c56bf;
constexpr QRgb BOO_TEAL = 0x48d0ce;
constexpr QRgb BOO_INK = 0x111111;
constexpr QRgb BOO_CHEEK = 0xff9eb5;
constexpr QRgb HILY_FROM = 0x6b36ff;
constexpr QRgb HILY_TO = 0xad4dff;
constexpr QRgb HAPPN_BLUE = 0x0798c5;
// White at alpha 32 of 255.
constexpr QRgb HAPPN_LINE = qRgba(0xff, 0xff, 0xff, 32);
constexpr QRgb MEETME_PURPLE = 0x6f4aa0;

QBrush diagonal_gradient(const QRectF &rect, QRgb from, QRgb to)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(from));
    gradient.setColorAt(1, QColor(to));
    return QBrush(gradient);
}

QBrush vertical_gradient(const QRectF &rect, QRgb from, QRgb to)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor(from));
    gradient.setColorAt(1, QColor(to));
    return QBrush(gradient);
}

// Letters are sized by the drawing rectangle's height, truncated to whole pixels.
int text_size(const QRectF &rect, qreal factor)
{
    // A height of 44 and a factor of 0.82 give 36.08, hence 36. A font needs a pixel size above
    // zero, so the rectangle must be at least 1 / factor pixels high.
    return static_cast<int>(rect.height() * factor);
}

} // namespace

// The size is given unscaled, and icon_size holds the scaled result that painting works with.
PlatformIcon::PlatformIcon(const QString &platform, int size, QWidget *parent)
    : QWidget(parent)
    , platform(platform)
    , icon_size(dp(size))
{
    setFixedSize(icon_size, icon_size);
}

void PlatformIcon::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF rect(MARGIN, MARGIN, icon_size - 2 * MARGIN, icon_size - 2 * MARGIN);
    paint_platform(painter, platform, rect);
}

// Draws one platform's icon into any rectangle of any painter. The name must match exactly,
// including case; for an unlisted name nothing is drawn and the painter is left untouched. After a
// match the painter is not restored: the pen ends as NoPen, while brush and font may have changed.
void PlatformIcon::paint_platform(QPainter &painter, const QString &platform, const QRectF &rect)
{
    using Routine = void (*)(QPainter &, const QRectF &);
    // Adding a platform takes a row here and a static routine with this signature; the table holds
    // plain function pointers, so a routine has no access to a widget's members.
    static const struct
    {
        QLatin1String name;
        Routine routine;
    } routines[] = {
        { QLatin1String("Tinder"), &PlatformIcon::_draw_tinder },
        { QLatin1String("Bumble"), &PlatformIcon::_draw_bumble },
        { QLatin1String("Badoo"), &PlatformIcon::_draw_badoo },
        { QLatin1String("Hinge"), &PlatformIcon::_draw_hinge },
        { QLatin1String("OkCupid"), &PlatformIcon::_draw_okcupid },
        { QLatin1String("Boo"), &PlatformIcon::_draw_boo },
        { QLatin1String("Hily"), &PlatformIcon::_draw_hily },
        { QLatin1String("Happn"), &PlatformIcon::_draw_happn },
        { QLatin1String("MeetMe"), &PlatformIcon::_draw_meetme },
    };
    for (const auto &entry : routines) {
        if (platform == entry.name) {
            // Every drawing starts from the same painter state, whatever painter it is given.
            painter.setRenderHint(QPainter::Antialiasing);
            // The routines rely on starting without a pen: the first shape drawn with only a brush
            // would otherwise get the caller's outline.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::NoBrush);
            entry.routine(painter, rect);
            return;
        }
    }
}

void PlatformIcon::_rounded_icon(QPainter &painter, const QRectF &rect, const QBrush &fill)
{
    QPainterPath path;
    path.addRoundedRect(rect, TILE_RADIUS, TILE_RADIUS);
    painter.fillPath(path, fill);
}

void PlatformIcon::_draw_text(
    QPainter &painter, const QString &text, const QRectF &rect, int size, QRgb color)
{
    QFont font(QLatin1String { TEXT_FAMILY });
    font.setPixelSize(size);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(QColor(color));
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.setPen(Qt::NoPen);
}

void PlatformIcon::_draw_tinder(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    _rounded_icon(painter, rect, diagonal_gradient(rect, TINDER_FROM, TINDER_TO));

    QPainterPath flame;
    flame.moveTo(x + w * 0.5, y + h * 0.82);
    flame.cubicTo(QPointF(x + w * 0.2, y + h * 0.78), QPointF(x + w * 0.25, y + h * 0.42),
        QPointF(x + w * 0.44, y + h * 0.32));
    flame.cubicTo(QPointF(x + w * 0.43, y + h * 0.47), QPointF(x + w * 0.58, y + h * 0.4),
        QPointF(x + w * 0.54, y + h * 0.14));
    flame.cubicTo(QPointF(x + w * 0.83, y + h * 0.34), QPointF(x + w * 0.82, y + h * 0.74),
        QPointF(x + w * 0.5, y + h * 0.82));
    painter.fillPath(flame, QColor(WHITE));
}

void PlatformIcon::_draw_bumble(QPainter &painter, const QRectF &rect)
{
    const qreal cx = rect.left() + rect.width() / 2;
    const qreal cy = rect.top() + rect.height() / 2;
    const qreal r = rect.width() * 0.31;
    _rounded_icon(painter, rect, QColor(BUMBLE_YELLOW));

    painter.setBrush(QColor(BUMBLE_DARK));
    const QPolygonF octagon({
        QPointF(cx - r * 0.95, cy - r * 0.48),
        QPointF(cx - r * 0.45, cy - r),
        QPointF(cx + r * 0.45, cy - r),
        QPointF(cx + r * 0.95, cy - r * 0.48),
        QPointF(cx + r * 0.95, cy + r * 0.48),
        QPointF(cx + r * 0.45, cy + r),
        QPointF(cx - r * 0.45, cy + r),
        QPointF(cx - r * 0.95, cy + r * 0.48),
    });
    painter.drawPolygon(octagon);

    painter.setBrush(QColor(BUMBLE_YELLOW));
    // Each bar: its top edge `offset` below the centre and its half-width, both in multiples of r.
    const struct
    {
        qreal offset;
        qreal half_width;
    } bars[] = { { -0.3, 0.55 }, { 0.04, 0.82 }, { 0.42, 0.45 } };
    for (const auto &bar : bars) {
        painter.drawRoundedRect(
            QRectF(cx - r * bar.half_width, cy + r * bar.offset, (r * bar.half_width) * 2, r * 0.18),
            BUMBLE_BAR_RADIUS, BUMBLE_BAR_RADIUS);
    }
}

void PlatformIcon::_draw_badoo(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, QColor(BADOO_PURPLE));
    _draw_text(painter, QStringLiteral("b"), rect.adjusted(0, -5, 0, 1), text_size(rect, 0.82), WHITE);
}

void PlatformIcon::_draw_hinge(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, QColor(WHITE));
    painter.setPen(QPen(QColor(HINGE_OUTLINE), HINGE_OUTLINE_WIDTH));
    painter.drawRoundedRect(rect, TILE_RADIUS, TILE_RADIUS);
    painter.setPen(Qt::NoPen);
    _draw_text(painter, QStringLiteral("H"), rect.adjusted(0, -2, 0, 0), text_size(rect, 0.68), HINGE_LETTER);
}

void PlatformIcon::_draw_okcupid(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, vertical_gradient(rect, OKCUPID_TOP, OKCUPID_BOTTOM));
    // On small tiles the pill has no height left and vanishes, leaving the lettering alone.
    QPainterPath cloud;
    cloud.addRoundedRect(rect.adjusted(6, 15, -6, -15), OKCUPID_PILL_RADIUS, OKCUPID_PILL_RADIUS);
    painter.fillPath(cloud, QColor(WHITE));
    _draw_text(
        painter, QStringLiteral("okc"), rect.adjusted(1, 2, 0, 0), text_size(rect, 0.34), OKCUPID_LETTERS);
}

void PlatformIcon::_draw_boo(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    _rounded_icon(painter, rect, QColor(BOO_TEAL));

    QPainterPath ghost;
    ghost.moveTo(x + w * 0.25, y + h * 0.78);
    ghost.lineTo(x + w * 0.25, y + h * 0.38);
    ghost.cubicTo(QPointF(x + w * 0.25, y + h * 0.17), QPointF(x + w * 0.75, y + h * 0.17),
        QPointF(x + w * 0.75, y + h * 0.38));
    ghost.lineTo(x + w * 0.75, y + h * 0.78);
    ghost.cubicTo(QPointF(x + w * 0.66, y + h * 0.7), QPointF(x + w * 0.6, y + h * 0.86),
        QPointF(x + w * 0.52, y + h * 0.77));
    ghost.cubicTo(QPointF(x + w * 0.45, y + h * 0.86), QPointF(x + w * 0.38, y + h * 0.7),
        QPointF(x + w * 0.25, y + h * 0.78));
    painter.setPen(QPen(QColor(BOO_INK), BOO_OUTLINE_WIDTH));
    painter.setBrush(QColor(WHITE));
    painter.drawPath(ghost);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(BOO_INK));
    painter.drawEllipse(QRectF(x + w * 0.38, y + h * 0.43, BOO_EYE_WIDTH, BOO_EYE_HEIGHT));
    painter.drawEllipse(QRectF(x + w * 0.58, y + h * 0.43, BOO_EYE_WIDTH, BOO_EYE_HEIGHT));

    painter.setPen(QPen(QColor(BOO_INK), BOO_SMILE_WIDTH));
    painter.drawArc(QRectF(x + w * 0.43, y + h * 0.48, w * 0.16, h * 0.14), SMILE_START, SMILE_SPAN);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(BOO_CHEEK));
    painter.drawEllipse(QRectF(x + w * 0.33, y + h * 0.54, BOO_CHEEK_WIDTH, BOO_CHEEK_HEIGHT));
    painter.drawEllipse(QRectF(x + w * 0.65, y + h * 0.54, BOO_CHEEK_WIDTH, BOO_CHEEK_HEIGHT));
}

void PlatformIcon::_draw_hily(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, diagonal_gradient(rect, HILY_FROM, HILY_TO));
    _draw_text(painter, QStringLiteral("hily"), rect.adjusted(0, 1, 0, 0), text_size(rect, 0.33), WHITE);
}

void PlatformIcon::_draw_happn(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    const qreal step = w / 4;
    _rounded_icon(painter, rect, QColor(HAPPN_BLUE));

    painter.setPen(QPen(QColor::fromRgba(HAPPN_LINE), HAPPN_LINE_WIDTH));
    for (int i = 1; i <= 3; ++i) {
        painter.drawLine(QPointF(x + i * step, y + HAPPN_LINE_INSET),
            QPointF(x + (i - 1) * step, rect.bottom() - HAPPN_LINE_INSET));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(WHITE));
    const QPolygonF bolt({
        QPointF(x + w * 0.55, y + h * 0.16),
        QPointF(x + w * 0.29, y + h * 0.54),
        QPointF(x + w * 0.5, y + h * 0.5),
        QPointF(x + w * 0.4, y + h * 0.84),
        QPointF(x + w * 0.72, y + h * 0.42),
        QPointF(x + w * 0.5, y + h * 0.46),
    });
    painter.drawPolygon(bolt);
}

void PlatformIcon::_draw_meetme(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    _rounded_icon(painter, rect, QColor(MEETME_PURPLE));

    QPainterPath bubble;
    bubble.addEllipse(rect.adjusted(11, 10, -8, -13));
    // The tail is a second, open subpath; filling closes it.
    bubble.moveTo(x + w * 0.28, y + h * 0.7);
    bubble.lineTo(x + w * 0.16, y + h * 0.84);
    bubble.lineTo(x + w * 0.38, y + h * 0.76);
    painter.fillPath(bubble, QColor(WHITE));

    painter.setBrush(QColor(MEETME_PURPLE));
    painter.drawEllipse(QRectF(x + w * 0.39, y + h * 0.38, MEETME_EYE_SIZE, MEETME_EYE_SIZE));
    painter.drawEllipse(QRectF(x + w * 0.56, y + h * 0.38, MEETME_EYE_SIZE, MEETME_EYE_SIZE));

    painter.setPen(QPen(QColor(MEETME_PURPLE), MEETME_SMILE_WIDTH, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(x + w * 0.36, y + h * 0.43, w * 0.3, h * 0.2), SMILE_START, SMILE_SPAN);
    painter.setPen(Qt::NoPen);
}
