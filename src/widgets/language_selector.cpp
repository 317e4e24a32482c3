/*
 * Shows the chosen language in a small framed chip and lets the user change it from a pop-up list.
 * Releasing the left button opens the list just below the chip; a choice comes back through the
 * callback into _set_language, which stores the label, schedules a repaint and then emits
 * languageChanged. Painting reads only the stored label, the widget's size and whether the mouse
 * is over it.
 */
#include "widgets/language_selector.h"

#include "shell/i18n.h"
#include "shell/scale.h"
#include "widgets/language_popup.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace {
constexpr QRgb FILL = 0xffffff;
constexpr QRgb FILL_HOVER = 0xf8fcfe;
constexpr QRgb FRAME = 0xb8d8e8;
constexpr QRgb TEXT = 0x1274a8;
constexpr QRgb CHEVRON = 0x4f86a8;
constexpr double WIDTH = 96;
constexpr double HEIGHT = 28;
constexpr double FRAME_RADIUS = 7;
constexpr double FONT_SIZE = 12;
constexpr int TEXT_X = 12; // plain pixels
constexpr int TEXT_RIGHT_RESERVE = 32; // plain pixels
constexpr double CHEVRON_WIDTH = 1.7;
constexpr int CHEVRON_RIGHT = 17; // plain pixels
constexpr double CHEVRON_HALF_WIDTH = 4;
constexpr double CHEVRON_HALF_HEIGHT = 2;
constexpr double POPUP_GAP = 7;
} // namespace

// An empty language means the system's: the label then comes from system_language_label().
LanguageSelector::LanguageSelector(QWidget *parent, const QString &language)
    : QWidget(parent)
    , languages(LANGUAGES())
    , current_language(language.isEmpty() ? system_language_label() : language)
{
    setObjectName(QStringLiteral("languageSelector"));
    setFixedSize(dp(WIDTH), dp(HEIGHT));
    setCursor(Qt::PointingHandCursor);
}

// The label is stored before the signal goes out, so connected slots already read the new value.
// Choosing the current language again emits the signal too.
void LanguageSelector::_set_language(const QString &label)
{
    current_language = label;
    update();
    emit languageChanged(label);
}

void LanguageSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    // The half-pixel inset centres the 1-pixel pen on whole pixels, which keeps the straight edges
    // sharp and inside the widget.
    const QRectF frame(0.5, 0.5, width() - 1, height() - 1);
    const QColor fill(underMouse() ? FILL_HOVER : FILL);
    painter.setPen(QPen(QColor(FRAME), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, FRAME_RADIUS, FRAME_RADIUS);

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(dp(FONT_SIZE));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(TEXT));
    // The reserve is taken off the box's width, not its right edge: starting at 12, the text box
    // ends 20 pixels before the widget's right side.
    painter.drawText(QRect(TEXT_X, 0, width() - TEXT_RIGHT_RESERVE, height()),
        Qt::AlignLeft | Qt::AlignVCenter, current_language);

    painter.setPen(QPen(QColor(CHEVRON), CHEVRON_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = width() - CHEVRON_RIGHT;
    const double cy = height() / 2.0 + 1;
    // The two lines meet at this lower point, forming a "v": in a 28-pixel-high chip cy is 15, so
    // the arms start at 13 and the tip lies at 17.
    const QPointF tip(cx, cy + CHEVRON_HALF_HEIGHT);
    painter.drawLine(QPointF(cx - CHEVRON_HALF_WIDTH, cy - CHEVRON_HALF_HEIGHT), tip);
    painter.drawLine(tip, QPointF(cx + CHEVRON_HALF_WIDTH, cy - CHEVRON_HALF_HEIGHT));
}

void LanguageSelector::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A fresh list every time; it deletes itself when it closes.
    auto *popup = new LanguagePopup(
        languages, current_language, [this](const QString &label) { _set_language(label); }, this);
    // Lines up the right edges of list and chip. The list's width is usable before show() because
    // its constructor fixes it; 128 under a 96-pixel chip gives x = -32.
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height() + dp(POPUP_GAP))));
    popup->show();
    event->accept();
}

void LanguageSelector::enterEvent(QEvent *event)
{
    // The fill colour depends on underMouse(), so entering and leaving must each ask for a
    // repaint.
    update();
    QWidget::enterEvent(event);
}

void LanguageSelector::leaveEvent(QEvent *event)
{
    update();
    QWidget::leaveEvent(event);
}
