/*
 * Paints a check box by hand while QCheckBox keeps the checked state and handles clicks and keys.
 * The constructor fixes the height and focus policy, and each paint reads the checked, focus and
 * hover state afresh, so nothing is cached between paints. Box, tick and label are drawn in that
 * order at scaled positions, whereas the pen widths and corner radius stay unscaled.
 */
#include "widgets/remember_check_box.h"

#include "shell/scale.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace {
constexpr QRgb BORDER_ACTIVE = 0x1274a8;
constexpr QRgb BORDER_IDLE = 0x8fb8d8;
constexpr QRgb FILL_CHECKED = 0xedf8fc;
constexpr QRgb FILL_IDLE = 0xffffff;
constexpr QRgb FILL_HOVER = 0xf4fbfe;
constexpr QRgb TICK = 0x1274a8;
constexpr QRgb TEXT = 0x536272;
constexpr double HEIGHT = 24;
constexpr double BOX_SIZE = 17;
constexpr double BOX_X = 1.5;
constexpr double BORDER_WIDTH = 2; // plain pixels
constexpr double BOX_RADIUS = 4; // plain pixels
constexpr double TICK_WIDTH = 2.4; // plain pixels
constexpr double TICK_START_X = 5.5;
constexpr double TICK_START_Y = 12.5;
constexpr double TICK_BEND_X = 9;
constexpr double TICK_BEND_Y = 16;
constexpr double TICK_END_X = 15;
constexpr double TICK_END_Y = 8;
constexpr double TEXT_X = 29;
} // namespace

RememberCheckBox::RememberCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(dp(HEIGHT));
    setFocusPolicy(Qt::StrongFocus);
}

void RememberCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const int box_size = dp(BOX_SIZE);
    // The box is centred in the widget; if dp leaves values unchanged, its top is (24 - 17) / 2.0
    // = 3.5. The tick uses offsets from the widget's top instead, so the two line up only while
    // the height stays the one fixed in the constructor.
    const QRectF box(dp(BOX_X), (height() - box_size) / 2.0, box_size, box_size);
    const bool checked = isChecked();
    const QColor border(checked || hasFocus() ? BORDER_ACTIVE : BORDER_IDLE);
    QColor fill(FILL_IDLE);
    // Checked takes precedence, so hovering changes the fill of an unchecked box only.
    if (checked)
        fill = QColor(FILL_CHECKED);
    else if (underMouse())
        fill = QColor(FILL_HOVER);

    painter.setPen(QPen(border, BORDER_WIDTH, Qt::SolidLine));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, BOX_RADIUS, BOX_RADIUS);

    if (checked) {
        painter.setPen(QPen(QColor(TICK), TICK_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF bend(dp(TICK_BEND_X), dp(TICK_BEND_Y));
        painter.drawLine(QPointF(dp(TICK_START_X), dp(TICK_START_Y)), bend);
        painter.drawLine(bend, QPointF(dp(TICK_END_X), dp(TICK_END_Y)));
    }

    painter.setPen(QColor(TEXT));
    QFont text_font = font();
    text_font.setWeight(QFont::Bold);
    painter.setFont(text_font);
    const int text_x = dp(TEXT_X);
    painter.drawText(QRect(text_x, 0, width() - text_x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
