/*
 * Animates a waiting indicator: a timer advances an angle and repaints, and the paint handler
 * draws a fixed disc, an arc turned by that angle and the upright first letter of APP_NAME. The
 * angle is the only state that changes between frames.
 */
#include "widgets/loading_spinner.h"

#include "shell/config.h"
#include "shell/scale.h"

#include <algorithm>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTimer>

namespace {
constexpr QRgb DISC = 0xedf8fc;
constexpr QRgb ARC = 0x1274a8;
constexpr QRgb LETTER = 0x1274a8;
constexpr int TICK_MS = 80;
constexpr int STEP_DEGREES = 30;
constexpr int FULL_TURN = 360;
constexpr double DISC_INSET = 5;
constexpr double ARC_INSET = 4;
constexpr double ARC_WIDTH = 4;
// Qt counts arc angles counterclockwise from three o'clock, so this starts at 35 degrees and spans
// 265, leaving a gap of 95 that makes the turning visible.
constexpr int ARC_START = 560; // sixteenths of a degree
constexpr int ARC_SPAN = 4240; // sixteenths of a degree
constexpr double LETTER_SIZE = 18;
} // namespace

// The size is passed unscaled; dp() is applied here, so a caller that scales it first would scale
// it twice.
LoadingSpinner::LoadingSpinner(int size, QWidget *parent)
    : QWidget(parent)
    , spinner_size(dp(size))
    , timer(new QTimer(this))
{
    setFixedSize(spinner_size, spinner_size);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &LoadingSpinner::_tick);
    timer->start(TICK_MS);
}

void LoadingSpinner::_tick()
{
    // The remainder keeps the angle in 0 to 330: after 330 comes 0, and a full turn takes 12
    // ticks, nominally 960 ms.
    angle = (angle + STEP_DEGREES) % FULL_TURN;
    repaint();
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);

    const int size = std::min(width(), height());
    const int inset = dp(DISC_INSET);
    const QRectF disc(inset, inset, size - 2 * inset, size - 2 * inset);
    painter.setBrush(QColor(DISC));
    painter.drawEllipse(disc);

    // Moving the origin to the centre and back makes the arc turn about the widget's middle;
    // restoring the painter afterwards keeps the letter from turning with it.
    painter.save();
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    painter.translate(cx, cy);
    painter.rotate(angle);
    painter.translate(-cx, -cy);
    painter.setPen(QPen(QColor(ARC), dp(ARC_WIDTH), Qt::SolidLine, Qt::RoundCap));
    const int arc_inset = dp(ARC_INSET);
    painter.drawArc(disc.adjusted(arc_inset, arc_inset, -arc_inset, -arc_inset), ARC_START, ARC_SPAN);
    painter.restore();

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(dp(LETTER_SIZE));
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(QColor(LETTER));
    painter.drawText(disc, Qt::AlignCenter, APP_NAME.left(1));
}
