/*
 * Paints a translucent disc, a gradient shield and a white check mark, in that order, in fixed
 * coordinates that the painter's scale maps to the widget's size.
 */
#include "widgets/status_shield.h"

#include "shell/scale.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// Design box: everything below is in its units and scales with it.
constexpr qreal BOX_SIZE = 66;

// #1274a8 at alpha 28 of 255.
constexpr QRgb SHADOW = qRgba(0x12, 0x74, 0xa8, 28);
constexpr QRgb SHIELD_TOP = 0x37a7f2;
constexpr QRgb SHIELD_BOTTOM = 0x1274a8;
constexpr QRgb CHECK = 0xffffff;

constexpr QRectF SHADOW_RECT(7, 8, 52, 52);
constexpr qreal CHECK_WIDTH = 5;

} // namespace

StatusShield::StatusShield(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(dp(BOX_SIZE), dp(BOX_SIZE));
}

void StatusShield::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the width tells whether the box must stretch; both ratios apply when it does.
    if (width() != BOX_SIZE) {
        // BOX_SIZE is a qreal, so the ratio keeps its fraction: 99 pixels give 1.5, and the 5-unit
        // pen draws 7.5 wide.
        painter.scale(width() / BOX_SIZE, height() / BOX_SIZE);
    }
    painter.setPen(Qt::NoPen);

    // fromRgba keeps the alpha; QColor(SHADOW) would paint an opaque disc.
    painter.setBrush(QColor::fromRgba(SHADOW));
    painter.drawEllipse(SHADOW_RECT);

    QLinearGradient gradient(QPointF(11, 8), QPointF(55, 58));
    gradient.setColorAt(0, QColor(SHIELD_TOP));
    gradient.setColorAt(1, QColor(SHIELD_BOTTOM));

    // Runs clockwise from the top point; the left half mirrors the right at 66 - x, so 56 pairs
    // with 10.
    QPainterPath shield;
    shield.moveTo(33, 6);
    shield.cubicTo(QPointF(43, 12), QPointF(52, 13), QPointF(56, 15));
    shield.lineTo(54, 35);
    shield.cubicTo(QPointF(52, 49), QPointF(42, 57), QPointF(33, 61));
    shield.cubicTo(QPointF(24, 57), QPointF(14, 49), QPointF(12, 35));
    shield.lineTo(10, 15);
    shield.cubicTo(QPointF(14, 13), QPointF(23, 12), QPointF(33, 6));
    painter.fillPath(shield, QBrush(gradient));

    painter.setPen(QPen(QColor(CHECK), CHECK_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // These are two separate lines, so the round caps, not the join, fill the corner at (30, 42).
    painter.drawLine(QPointF(23, 34), QPointF(30, 42));
    painter.drawLine(QPointF(30, 42), QPointF(45, 25));
}
