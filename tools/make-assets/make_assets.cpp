// Paints assets/corveth-logo.png and assets/corveth-icon-transparent.png in the look of the console's
// header logo: a rounded gradient badge with a white "C" and a small green dot, the logo with the name.
// They are not HeaderLogo::paint_logo scaled up: the name is fitted to a wider box, the strokes follow
// its width and the letter is set in Arial, so the shipped images keep this drawing of their own.

#include "widgets/logo_colours.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace {

using namespace logo_colours;
constexpr char FONT_FAMILY[] = "Arial";
const QString NAME_TEXT = QStringLiteral("Corveth");
const QString LETTER_TEXT = QStringLiteral("C");

// Proportions of the header logo's badge, relative to the badge's side.
constexpr qreal BADGE_RADIUS = 9.0 / 31.0;
constexpr qreal LETTER_SIZE = 23.0 / 31.0;
constexpr qreal DOT_LEFT = 22.7 / 31.0;
constexpr qreal DOT_TOP = 2.7 / 31.0;
constexpr qreal DOT_SIZE = 6.2 / 31.0;

// The icon: a square badge with a small transparent margin.
constexpr int ICON_SIDE = 256;
constexpr qreal ICON_MARGIN = 8;

// The logo: twice the sign-in window's 256 x 90 logo label, so it stays sharp there.
constexpr int LOGO_WIDTH = 512;
constexpr int LOGO_HEIGHT = 180;
constexpr QRectF LOGO_BADGE(12, 22, 136, 136);
constexpr qreal NAME_LEFT = 172;
constexpr qreal NAME_RIGHT = 500;
constexpr qreal NAME_TOP = 34;
constexpr qreal NAME_HEIGHT = 86;
constexpr int NAME_PIXEL_SIZE = 80;
constexpr qreal STROKE_WIDTH = 14;
constexpr qreal STROKE_Y = 140;
// Shares of the name's width covered by the two strokes under it.
constexpr qreal FIRST_STROKE_END = 0.62;
constexpr qreal SECOND_STROKE_START = 0.70;
constexpr qreal SECOND_STROKE_END = 0.96;

QFont black_font(int pixel_size)
{
    QFont font(QLatin1String { FONT_FAMILY });
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Black);
    return font;
}

void paint_badge(QPainter &painter, const QRectF &badge)
{
    const qreal side = badge.width();
    painter.setPen(Qt::NoPen);
    QLinearGradient gradient(badge.topLeft(), badge.bottomRight());
    gradient.setColorAt(0, QColor(BADGE_TOP));
    gradient.setColorAt(1, QColor(BADGE_BOTTOM));
    painter.setBrush(gradient);
    painter.drawRoundedRect(badge, side * BADGE_RADIUS, side * BADGE_RADIUS);

    painter.setFont(black_font(qRound(side * LETTER_SIZE)));
    painter.setPen(QColor(LETTER));
    painter.drawText(badge, Qt::AlignCenter, LETTER_TEXT);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(DOT));
    painter.drawEllipse(QRectF(
        badge.left() + side * DOT_LEFT, badge.top() + side * DOT_TOP, side * DOT_SIZE, side * DOT_SIZE));
}

QImage transparent_image(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage paint_icon()
{
    QImage image = transparent_image(ICON_SIDE, ICON_SIDE);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint_badge(
        painter, QRectF(ICON_MARGIN, ICON_MARGIN, ICON_SIDE - 2 * ICON_MARGIN, ICON_SIDE - 2 * ICON_MARGIN));
    return image;
}

QImage paint_logo()
{
    QImage image = transparent_image(LOGO_WIDTH, LOGO_HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint_badge(painter, LOGO_BADGE);

    // Shrink the name until it fits, whatever font stands in for the family here.
    int pixel_size = NAME_PIXEL_SIZE;
    while (pixel_size > 8
        && QFontMetricsF(black_font(pixel_size)).horizontalAdvance(NAME_TEXT) > NAME_RIGHT - NAME_LEFT)
        --pixel_size;
    const QFont name_font = black_font(pixel_size);
    const qreal name_width = QFontMetricsF(name_font).horizontalAdvance(NAME_TEXT);
    painter.setFont(name_font);
    painter.setPen(QColor(NAME));
    painter.drawText(QRectF(NAME_LEFT, NAME_TOP, NAME_RIGHT - NAME_LEFT, NAME_HEIGHT),
        Qt::AlignLeft | Qt::AlignVCenter, NAME_TEXT);

    // Round caps reach half the pen width beyond each end.
    const qreal from = NAME_LEFT + STROKE_WIDTH / 2;
    const qreal span = name_width - STROKE_WIDTH;
    painter.setPen(QPen(QColor(FIRST_STROKE), STROKE_WIDTH, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(from, STROKE_Y), QPointF(from + span * FIRST_STROKE_END, STROKE_Y));
    painter.setPen(QPen(QColor(SECOND_STROKE), STROKE_WIDTH, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(from + span * SECOND_STROKE_START, STROKE_Y),
        QPointF(from + span * SECOND_STROKE_END, STROKE_Y));
    return image;
}

bool save(const QImage &image, const QDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Text needs a platform plugin; this tool also runs on machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: corveth-make-assets <folder>\n");
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const bool written = save(paint_logo(), folder, QStringLiteral("corveth-logo.png"))
        && save(paint_icon(), folder, QStringLiteral("corveth-icon-transparent.png"));
    return written ? 0 : 1;
}
