#include "widgets/header_logo.h"

#include "shell/config.h"
#include "shell/scale.h"
#include "widgets/logo_colours.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace {

// Design box: everything below is in its units and scales with it.
constexpr qreal BOX_WIDTH = 124;
constexpr qreal BOX_HEIGHT = 36;

using namespace logo_colours;

constexpr char LETTER_FAMILY[] = "Arial Rounded MT Bold";
constexpr char NAME_FAMILY[] = "Arial";

constexpr QRectF BADGE_RECT(0.5, 2.5, 31, 31);
constexpr qreal BADGE_RADIUS = 9;
constexpr int LETTER_PIXEL_SIZE = 23;
constexpr QRectF DOT_RECT(23.2, 5.2, 6.2, 6.2);
constexpr int NAME_PIXEL_SIZE = 13;
constexpr QRectF NAME_RECT(39, 6, 80, 15);
constexpr qreal STROKE_WIDTH = 4;
constexpr qreal STROKE_Y = 27.5;
constexpr qreal FIRST_STROKE_FROM = 39;
constexpr qreal FIRST_STROKE_TO = 91;
constexpr qreal SECOND_STROKE_FROM = 98;
constexpr qreal SECOND_STROKE_TO = 121;

QFont black_font(const char *family, int pixel_size)
{
    QFont font(QLatin1String { family });
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Black);
    return font;
}

} // namespace

HeaderLogo::HeaderLogo(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(dp(BOX_WIDTH), dp(BOX_HEIGHT));
}

void HeaderLogo::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    paint_logo(painter, rect());
}

void HeaderLogo::paint_logo(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(rect.topLeft());
    if (rect.width() != BOX_WIDTH) {
        painter.scale(rect.width() / BOX_WIDTH, rect.height() / BOX_HEIGHT);
    }
    painter.setPen(Qt::NoPen);

    QLinearGradient badge_gradient(BADGE_RECT.topLeft(), BADGE_RECT.bottomRight());
    badge_gradient.setColorAt(0, QColor(BADGE_TOP));
    badge_gradient.setColorAt(1, QColor(BADGE_BOTTOM));
    painter.setBrush(badge_gradient);
    painter.drawRoundedRect(BADGE_RECT, BADGE_RADIUS, BADGE_RADIUS);

    painter.setFont(black_font(LETTER_FAMILY, LETTER_PIXEL_SIZE));
    painter.setPen(QColor(LETTER));
    painter.drawText(BADGE_RECT.adjusted(1, 0, -1, 1), Qt::AlignCenter, APP_NAME.left(1));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(DOT));
    painter.drawEllipse(DOT_RECT);

    painter.setFont(black_font(NAME_FAMILY, NAME_PIXEL_SIZE));
    painter.setPen(QColor(NAME));
    painter.drawText(NAME_RECT, Qt::AlignLeft | Qt::AlignVCenter, APP_NAME);

    painter.setPen(QPen(QColor(FIRST_STROKE), STROKE_WIDTH, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(FIRST_STROKE_FROM, STROKE_Y), QPointF(FIRST_STROKE_TO, STROKE_Y));
    painter.setPen(QPen(QColor(SECOND_STROKE), STROKE_WIDTH, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(SECOND_STROKE_FROM, STROKE_Y), QPointF(SECOND_STROKE_TO, STROKE_Y));
    painter.restore();
}
