/*
 * Paints a fixed-size shield in layers: a faint round shadow, a gradient-filled outline, then a
 * white check mark. The constructor sets the scaled size, and paintEvent maps that size back to
 * the 66-unit box, so the drawing coordinates need no dp of their own.
 */
#include "widgets/status_shield.h"

#include "shell/scale.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// Design box: everything below is in its units and scales with it.
constexpr qreal kBoxSize = 66;

constexpr QRgb kShadowRgb = 0x1274a8;
constexpr int kShadowAlpha = 28;
const QLatin1String kShieldTop("#37a7f2");
const QLatin1String kShieldBottom("#1274a8");
const QLatin1String kCheckColor("#ffffff");

const QRectF kShadowRect(7, 8, 52, 52);
constexpr qreal kCheckWidth = 5;

} // namespace

StatusShield::StatusShield(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(dp(kBoxSize), dp(kBoxSize));
}

void StatusShield::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the width tells whether the box must stretch; both ratios apply when it does.
    if (width() != kBoxSize) {
        painter.scale(width() / kBoxSize, height() / kBoxSize);
    }
    painter.setPen(Qt::NoPen);

    QColor shadow(kShadowRgb);
    // A QColor built from a QRgb is opaque, so the alpha has to be set separately; 28 of 255 is
    // about 11%.
    shadow.setAlpha(kShadowAlpha);
    painter.setBrush(shadow);
    painter.drawEllipse(kShadowRect);

    QLinearGradient gradient(QPointF(11, 8), QPointF(55, 58));
    gradient.setColorAt(0, QColor(kShieldTop));
    gradient.setColorAt(1, QColor(kShieldBottom));

    QPainterPath shield;
    // The outline starts and ends at (33, 6) and is symmetric about x = 33, so a point on one side
    // has its twin at 66 - x, such as 56 and 10.
    shield.moveTo(33, 6);
    shield.cubicTo(QPointF(43, 12), QPointF(52, 13), QPointF(56, 15));
    shield.lineTo(54, 35);
    shield.cubicTo(QPointF(52, 49), QPointF(42, 57), QPointF(33, 61));
    shield.cubicTo(QPointF(24, 57), QPointF(14, 49), QPointF(12, 35));
    shield.lineTo(10, 15);
    shield.cubicTo(QPointF(14, 13), QPointF(23, 12), QPointF(33, 6));
    painter.fillPath(shield, QBrush(gradient));

    painter.setPen(QPen(QColor(kCheckColor), kCheckWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(23, 34), QPointF(30, 42));
    painter.drawLine(QPointF(30, 42), QPointF(45, 25));
}
