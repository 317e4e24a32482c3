/*
 * Paints a rounded badge with the first letter of APP_NAME, a small dot near its top right corner,
 * the full name beside it and two strokes under the name. The constructor fixes the widget's size
 * through dp(), and the paint handler maps the design box onto that size, so only the box's two
 * sides pass through dp(). Everything is drawn back to front with one painter, whose pen, brush
 * and font stay in force until a later step replaces them.
 */
#include "widgets/header_logo.h"

#include "shell/config.h"
#include "shell/scale.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace {

// Design box: everything below is in its units and scales with it.
constexpr qreal kBoxWidth = 124;
constexpr qreal kBoxHeight = 36;

const QLatin1String kBadgeTop("#72c7fb");
const QLatin1String kBadgeBottom("#2d7df4");
const QLatin1String kLetterColor("#ffffff");
const QLatin1String kDotColor("#9fe7bf");
const QLatin1String kNameColor("#111827");
const QLatin1String kFirstStrokeColor("#3d93f7");
const QLatin1String kSecondStrokeColor("#99d9f6");

const QLatin1String kLetterFamily("Arial Rounded MT Bold");
const QLatin1String kNameFamily("Arial");

const QRectF kBadgeRect(0.5, 2.5, 31, 31);
constexpr qreal kBadgeRadius = 9;
constexpr int kLetterPixelSize = 23;
const QRectF kDotRect(23.2, 5.2, 6.2, 6.2);
constexpr int kNamePixelSize = 13;
const QRectF kNameRect(39, 6, 80, 15);
constexpr qreal kStrokeWidth = 4;
constexpr qreal kStrokeY = 27.5;
constexpr qreal kFirstStrokeFrom = 39;
constexpr qreal kFirstStrokeTo = 91;
constexpr qreal kSecondStrokeFrom = 98;
constexpr qreal kSecondStrokeTo = 121;

} // namespace

HeaderLogo::HeaderLogo(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(dp(kBoxWidth), dp(kBoxHeight));
}

void HeaderLogo::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Only the width tells whether the box must stretch; both ratios apply when it does.
    if (width() != kBoxWidth) {
        // From here on coordinates, font sizes and pen widths are all in design units: a 186 x 54
        // widget gets a factor of 1.5 both ways, so the 4-unit strokes come out 6 pixels thick.
        painter.scale(width() / kBoxWidth, height() / kBoxHeight);
    }
    painter.setPen(Qt::NoPen);

    QLinearGradient badge_gradient(kBadgeRect.topLeft(), kBadgeRect.bottomRight());
    badge_gradient.setColorAt(0, QColor(kBadgeTop));
    badge_gradient.setColorAt(1, QColor(kBadgeBottom));
    painter.setBrush(badge_gradient);
    painter.drawRoundedRect(kBadgeRect, kBadgeRadius, kBadgeRadius);

    QFont letter_font(kLetterFamily);
    letter_font.setPixelSize(kLetterPixelSize);
    letter_font.setWeight(QFont::Black);
    painter.setFont(letter_font);
    painter.setPen(QColor(kLetterColor));
    // The adjusted box runs from y 2.5 to 34.5, so the letter is centred on 18.5, half a unit
    // below the badge's own centre.
    painter.drawText(kBadgeRect.adjusted(1, 0, -1, 1), Qt::AlignCenter, APP_NAME.left(1));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kDotColor));
    painter.drawEllipse(kDotRect);

    QFont name_font(kNameFamily);
    name_font.setPixelSize(kNamePixelSize);
    name_font.setWeight(QFont::Black);
    painter.setFont(name_font);
    painter.setPen(QColor(kNameColor));
    painter.drawText(kNameRect, Qt::AlignLeft | Qt::AlignVCenter, APP_NAME);

    // Round caps add half the pen width at each end: this stroke covers 37 to 93 and the next one
    // 96 to 123, which leaves a gap of 3 units.
    painter.setPen(QPen(QColor(kFirstStrokeColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(kFirstStrokeFrom, kStrokeY), QPointF(kFirstStrokeTo, kStrokeY));
    painter.setPen(QPen(QColor(kSecondStrokeColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(kSecondStrokeFrom, kStrokeY), QPointF(kSecondStrokeTo, kStrokeY));
}
