/*
 * Draws an on/off switch and flips it on a left-button release or on Return, Enter or Space. Both
 * input handlers go through set_checked, which stores the state, schedules a repaint and, when
 * asked, emits the signal; paintEvent then derives the track colour and knob position from the
 * stored state.
 */
#include "widgets/toggle_switch.h"

#include "shell/scale.h"

#include <algorithm>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRectF>

namespace {
constexpr QRgb TRACK_ON = 0x1fbf8f;
constexpr QRgb TRACK_OFF = 0xc8d2dc;
constexpr QRgb KNOB = 0xffffff;
constexpr double TRACK_X = 1;
constexpr double TRACK_Y = 2;
constexpr double TRACK_HEIGHT_INSET = 4;
constexpr double TRACK_WIDTH_INSET = 2;
constexpr double KNOB_MIN = 10;
constexpr double KNOB_HEIGHT_INSET = 8;
constexpr double KNOB_MARGIN = 5;
constexpr double KNOB_Y = 4;
} // namespace

ToggleSwitch::ToggleSwitch(bool checked, int width, int height)
    : checked(checked)
    , switch_width(dp(width))
    , switch_height(dp(height))
{
    // Both sizes have already been through dp, so painting must not scale them again.
    setFixedSize(switch_width, switch_height);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    painter.setBrush(QColor(checked ? TRACK_ON : TRACK_OFF));
    const int track_h = switch_height - dp(TRACK_HEIGHT_INSET);
    const int track_w = switch_width - dp(TRACK_WIDTH_INSET);
    const double radius = track_h / 2.0;
    painter.drawRoundedRect(QRectF(dp(TRACK_X), dp(TRACK_Y), track_w, track_h), radius, radius);

    // With the default 36 x 20 and dp leaving values unchanged, the knob is max(10, 20 - 8) = 12
    // wide, at x = 5 when off and 36 - 12 - 5 = 19 when on.
    const int knob = std::max(dp(KNOB_MIN), switch_height - dp(KNOB_HEIGHT_INSET));
    const int knob_x = checked ? switch_width - knob - dp(KNOB_MARGIN) : dp(KNOB_MARGIN);
    painter.setBrush(QColor(KNOB));
    painter.drawEllipse(QRectF(knob_x, dp(KNOB_Y), knob, knob));
}

void ToggleSwitch::set_checked(bool checked, bool emit_signal)
{
    // Setting the current value again neither repaints nor emits, so a slot that writes the same
    // value back cannot start a loop.
    if (checked == this->checked)
        return;
    // Stored before the signal, so a slot that reads the member sees the new value.
    this->checked = checked;
    update();
    if (emit_signal)
        emit toggled(this->checked);
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        set_checked(!checked, true);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ToggleSwitch::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        set_checked(!checked, true);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
