/*
 * Draws a square icon for a named platform entirely with painter calls, without image files. The
 * paint handler leaves a small margin and hands the rest to paint_platform, which looks the name
 * up in a table, resets the painter and calls the matching drawing routine. Each routine first
 * fills the rounded tile and then layers its lettering or figure on top, so the order of its steps
 * is the stacking order. Shapes mostly follow fractions of the rectangle they are given, mixed
 * with some fixed pixel sizes and offsets.
 */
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
constexpr qreal kMargin = 2;
constexpr qreal kTileRadius = 13;
constexpr qreal kBumbleBarRadius = 6;
constexpr qreal kOkcupidPillRadius = 18;
constexpr qreal kHingeOutlineWidth = 1;
constexpr qreal kBooOutlineWidth = 2;
constexpr qreal kBooSmileWidth = 1.6;
constexpr qreal kBooEyeWidth = 5;
constexpr qreal kBooEyeHeight = 6;
constexpr qreal kBooCheekWidth = 4;
constexpr qreal kBooCheekHeight = 2.5;
constexpr qreal kHappnLineWidth = 1;
constexpr qreal kHappnLineInset = 6;
constexpr int kHappnLineAlpha = 32;
constexpr qreal kMeetmeEyeSize = 4.8;
constexpr qreal kMeetmeSmileWidth = 3.2;

// Both smiles are the lower part of an ellipse: from 200 degrees through 140 degrees.
constexpr int kSmileStart = 3200;
constexpr int kSmileSpan = 2240;

const QLatin1String kTextFamily("Arial");
const QLatin1String kWhite("#ffffff");

const QLatin1String kTinderFrom("#ff2f88");
const QLatin1String kTinderTo("#ff7a3d");
const QLatin1String kBumbleYellow("#f7c52b");
const QLatin1String kBumbleDark("#191919");
const QLatin1String kBadooPurple("#7a00f5");
const QLatin1String kHingeOutline("#e5e7eb");
const QLatin1String kHingeLetter("#111111");
const QLatin1String kOkcupidTop("#ffb6d4");
const QLatin1String kOkcupidBottom("#ff2f91");
const QLatin1String kOkcupidLetters("#0c56bf");
const QLatin1String kBooTeal("#48d0ce");
const QLatin1String kBooInk("#111111");
const QLatin1String kBooCheek("#ff9eb5");
const QLatin1String kHilyFrom("#6b36ff");
const QLatin1String kHilyTo("#ad4dff");
const QLatin1String kHappnBlue("#0798c5");
const QLatin1String kMeetmePurple("#6f4aa0");

// The gradient's end points are painter coordinates, not fractions, so it must be built from the
// same rectangle that it will fill.
QBrush diagonal_gradient(const QRectF &rect, QLatin1String from, QLatin1String to)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(from));
    gradient.setColorAt(1, QColor(to));
    return QBrush(gradient);
}

// Both end points share one x, so the colour changes from top to bottom only.
QBrush vertical_gradient(const QRectF &rect, QLatin1String from, QLatin1String to)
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
    // An icon_size of 48 gives a 44 x 44 rectangle at (2, 2). The margin also leaves room for
    // outlines, which reach half their width beyond the tile.
    const QRectF rect(kMargin, kMargin, icon_size - 2 * kMargin, icon_size - 2 * kMargin);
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

// fillPath takes its brush as an argument and draws no outline, so the tile neither uses nor
// changes the painter's current pen and brush.
void PlatformIcon::_rounded_icon(QPainter &painter, const QRectF &rect, const QBrush &fill)
{
    QPainterPath path;
    path.addRoundedRect(rect, kTileRadius, kTileRadius);
    painter.fillPath(path, fill);
}

// Centres the text in the rectangle, so callers shift lettering by adjusting that rectangle's
// edges. The pen is needed for the text colour and is switched off again afterwards, so that
// shapes drawn later get no outline; the font stays set.
void PlatformIcon::_draw_text(
    QPainter &painter, const QString &text, const QRectF &rect, int size, const QString &color)
{
    QFont font(kTextFamily);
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
    _rounded_icon(painter, rect, diagonal_gradient(rect, kTinderFrom, kTinderTo));

    // The outline runs from the bottom up the left side to a notch at (0.44, 0.32), on to the tip
    // at (0.54, 0.14), and down the right side to its starting point, which closes it.
    QPainterPath flame;
    flame.moveTo(x + w * 0.5, y + h * 0.82);
    flame.cubicTo(QPointF(x + w * 0.2, y + h * 0.78), QPointF(x + w * 0.25, y + h * 0.42),
        QPointF(x + w * 0.44, y + h * 0.32));
    flame.cubicTo(QPointF(x + w * 0.43, y + h * 0.47), QPointF(x + w * 0.58, y + h * 0.4),
        QPointF(x + w * 0.54, y + h * 0.14));
    flame.cubicTo(QPointF(x + w * 0.83, y + h * 0.34), QPointF(x + w * 0.82, y + h * 0.74),
        QPointF(x + w * 0.5, y + h * 0.82));
    painter.fillPath(flame, QColor(kWhite));
}

void PlatformIcon::_draw_bumble(QPainter &painter, const QRectF &rect)
{
    const qreal cx = rect.left() + rect.width() / 2;
    const qreal cy = rect.top() + rect.height() / 2;
    // All of the figure's measures are multiples of r, so it grows with the tile: a width of 44
    // gives r = 13.64.
    const qreal r = rect.width() * 0.31;
    _rounded_icon(painter, rect, QColor(kBumbleYellow));

    painter.setBrush(QColor(kBumbleDark));
    // Going round from the upper left, the corners sit at 0.95 r to each side and r above and
    // below, with the slanted cuts making the shape slightly taller than wide.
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

    painter.setBrush(QColor(kBumbleYellow));
    // Each bar: its top edge `offset` below the centre and its half-width, both in multiples of r.
    const struct
    {
        qreal offset;
        qreal half_width;
    } bars[] = { { -0.3, 0.55 }, { 0.04, 0.82 }, { 0.42, 0.45 } };
    for (const auto &bar : bars) {
        // With r = 13.64 the first bar starts 4.1 pixels above the centre and is 15 wide and 2.5
        // high. The corner radius exceeds half that height; Qt limits it to what fits, so the ends
        // come out fully rounded.
        painter.drawRoundedRect(
            QRectF(cx - r * bar.half_width, cy + r * bar.offset, (r * bar.half_width) * 2, r * 0.18),
            kBumbleBarRadius, kBumbleBarRadius);
    }
}

void PlatformIcon::_draw_badoo(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, QColor(kBadooPurple));
    // Raising the top edge by 5 and lowering the bottom by 1 moves the centre of the text up by 2
    // pixels.
    _draw_text(painter, QStringLiteral("b"), rect.adjusted(0, -5, 0, 1), text_size(rect, 0.82), kWhite);
}

void PlatformIcon::_draw_hinge(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, QColor(kWhite));
    // A white tile would have no visible edge on a white background, hence the thin grey outline.
    // It needs a pen, which is switched off again before the lettering.
    painter.setPen(QPen(QColor(kHingeOutline), kHingeOutlineWidth));
    painter.drawRoundedRect(rect, kTileRadius, kTileRadius);
    painter.setPen(Qt::NoPen);
    _draw_text(painter, QStringLiteral("H"), rect.adjusted(0, -2, 0, 0), text_size(rect, 0.68), kHingeLetter);
}

void PlatformIcon::_draw_okcupid(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, vertical_gradient(rect, kOkcupidTop, kOkcupidBottom));
    // On small tiles the pill has no height left and vanishes, leaving the lettering alone.
    QPainterPath cloud;
    // On a 44-pixel tile the pill is 32 wide and 14 high; the vertical corner radius is then
    // limited to 7, half the height.
    cloud.addRoundedRect(rect.adjusted(6, 15, -6, -15), kOkcupidPillRadius, kOkcupidPillRadius);
    painter.fillPath(cloud, QColor(kWhite));
    _draw_text(
        painter, QStringLiteral("okc"), rect.adjusted(1, 2, 0, 0), text_size(rect, 0.34), kOkcupidLetters);
}

void PlatformIcon::_draw_boo(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    _rounded_icon(painter, rect, QColor(kBooTeal));

    // Starts at the lower left, goes up the side, over the head and down the other side, then back
    // along a wavy hem made of two curves. The head's control points lie at 0.17 of the height,
    // but the curve itself peaks near 0.22.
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
    // drawPath fills and outlines in one call, so both pen and brush must be set first, unlike
    // with fillPath.
    painter.setPen(QPen(QColor(kBooInk), kBooOutlineWidth));
    painter.setBrush(QColor(kWhite));
    painter.drawPath(ghost);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kBooInk));
    // The fractions place each eye's top-left corner, not its centre; since the eyes keep their
    // pixel size, they look relatively larger on a smaller tile.
    painter.drawEllipse(QRectF(x + w * 0.38, y + h * 0.43, kBooEyeWidth, kBooEyeHeight));
    painter.drawEllipse(QRectF(x + w * 0.58, y + h * 0.43, kBooEyeWidth, kBooEyeHeight));

    painter.setPen(QPen(QColor(kBooInk), kBooSmileWidth));
    // Angles count counterclockwise from three o'clock, so the arc from 200 to 340 degrees passes
    // through 270, the bottom of the ellipse, and curves upwards at both ends.
    painter.drawArc(QRectF(x + w * 0.43, y + h * 0.48, w * 0.16, h * 0.14), kSmileStart, kSmileSpan);

    // Without this the cheeks would be outlined with the smile's dark pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kBooCheek));
    painter.drawEllipse(QRectF(x + w * 0.33, y + h * 0.54, kBooCheekWidth, kBooCheekHeight));
    painter.drawEllipse(QRectF(x + w * 0.65, y + h * 0.54, kBooCheekWidth, kBooCheekHeight));
}

void PlatformIcon::_draw_hily(QPainter &painter, const QRectF &rect)
{
    _rounded_icon(painter, rect, diagonal_gradient(rect, kHilyFrom, kHilyTo));
    _draw_text(painter, QStringLiteral("hily"), rect.adjusted(0, 1, 0, 0), text_size(rect, 0.33), kWhite);
}

void PlatformIcon::_draw_happn(QPainter &painter, const QRectF &rect)
{
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height();
    const qreal step = w / 4;
    _rounded_icon(painter, rect, QColor(kHappnBlue));

    painter.setPen(QPen(QColor(255, 255, 255, kHappnLineAlpha), kHappnLineWidth));
    // Each line leans left by one step on its way down: on a 44-pixel tile the step is 11, so the
    // first runs from 11 to 0 and the third from 33 to 22, measured from the left edge. An alpha
    // of 32 out of 255 keeps them faint.
    for (int i = 1; i <= 3; ++i) {
        painter.drawLine(QPointF(x + i * step, y + kHappnLineInset),
            QPointF(x + (i - 1) * step, rect.bottom() - kHappnLineInset));
    }

    // The faint line pen has to go before the bolt is filled, or it would outline it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kWhite));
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
    _rounded_icon(painter, rect, QColor(kMeetmePurple));

    QPainterPath bubble;
    // The uneven insets make a 25 x 21 ellipse on a 44-pixel tile, its centre 1.5 pixels right of
    // and above the tile's, leaving space for the tail at the lower left.
    bubble.addEllipse(rect.adjusted(11, 10, -8, -13));
    // The tail is a second, open subpath; filling closes it.
    bubble.moveTo(x + w * 0.28, y + h * 0.7);
    bubble.lineTo(x + w * 0.16, y + h * 0.84);
    bubble.lineTo(x + w * 0.38, y + h * 0.76);
    painter.fillPath(bubble, QColor(kWhite));

    // Eyes and smile take the tile's own colour, so they look like openings in the white bubble.
    painter.setBrush(QColor(kMeetmePurple));
    painter.drawEllipse(QRectF(x + w * 0.39, y + h * 0.38, kMeetmeEyeSize, kMeetmeEyeSize));
    painter.drawEllipse(QRectF(x + w * 0.56, y + h * 0.38, kMeetmeEyeSize, kMeetmeEyeSize));

    painter.setPen(QPen(QColor(kMeetmePurple), kMeetmeSmileWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(x + w * 0.36, y + h * 0.43, w * 0.3, h * 0.2), kSmileStart, kSmileSpan);
    // Leaves the painter without a pen, as the other routines do.
    painter.setPen(Qt::NoPen);
}
