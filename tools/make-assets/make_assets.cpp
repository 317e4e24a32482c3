// Paints assets/corveth-logo.png and assets/corveth-icon-transparent.png in the look of the console's
// header logo: a rounded gradient badge with a white "C" and a small green dot, the logo with the name.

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

const QLatin1String kBadgeTop("#72c7fb");
const QLatin1String kBadgeBottom("#2d7df4");
const QLatin1String kLetterColor("#ffffff");
const QLatin1String kDotColor("#9fe7bf");
const QLatin1String kNameColor("#111827");
const QLatin1String kFirstStrokeColor("#3d93f7");
const QLatin1String kSecondStrokeColor("#99d9f6");
const QLatin1String kFontFamily("Arial");
const QLatin1String kName("Corveth");
const QLatin1String kLetter("C");

// Proportions of the header logo's badge, relative to the badge's side.
constexpr qreal kBadgeRadius = 9.0 / 31.0;
constexpr qreal kLetterSize = 23.0 / 31.0;
constexpr qreal kDotLeft = 22.7 / 31.0;
constexpr qreal kDotTop = 2.7 / 31.0;
constexpr qreal kDotSize = 6.2 / 31.0;

// The icon: a square badge with a small transparent margin.
constexpr int kIconSide = 256;
constexpr qreal kIconMargin = 8;

// The logo: twice the sign-in window's 256 x 90 logo label, so it stays sharp there.
constexpr int kLogoWidth = 512;
constexpr int kLogoHeight = 180;
const QRectF kLogoBadge(12, 22, 136, 136);
constexpr qreal kNameLeft = 172;
constexpr qreal kNameRight = 500;
constexpr qreal kNameTop = 34;
constexpr qreal kNameHeight = 86;
constexpr int kNamePixelSize = 80;
constexpr qreal kStrokeWidth = 14;
constexpr qreal kStrokeY = 140;
// Shares of the name's width covered by the two strokes under it.
constexpr qreal kFirstStrokeEnd = 0.62;
constexpr qreal kSecondStrokeStart = 0.70;
constexpr qreal kSecondStrokeEnd = 0.96;

QFont black_font(int pixel_size)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixel_size);
    font.setWeight(QFont::Black);
    return font;
}

void paint_badge(QPainter &painter, const QRectF &badge)
{
    const qreal side = badge.width();
    painter.setPen(Qt::NoPen);
    QLinearGradient gradient(badge.topLeft(), badge.bottomRight());
    gradient.setColorAt(0, QColor(kBadgeTop));
    gradient.setColorAt(1, QColor(kBadgeBottom));
    painter.setBrush(gradient);
    painter.drawRoundedRect(badge, side * kBadgeRadius, side * kBadgeRadius);

    painter.setFont(black_font(qRound(side * kLetterSize)));
    painter.setPen(QColor(kLetterColor));
    painter.drawText(badge, Qt::AlignCenter, kLetter);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kDotColor));
    painter.drawEllipse(QRectF(
        badge.left() + side * kDotLeft, badge.top() + side * kDotTop, side * kDotSize, side * kDotSize));
}

QImage transparent_image(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage paint_icon()
{
    QImage image = transparent_image(kIconSide, kIconSide);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint_badge(
        painter, QRectF(kIconMargin, kIconMargin, kIconSide - 2 * kIconMargin, kIconSide - 2 * kIconMargin));
    return image;
}

QImage paint_logo()
{
    QImage image = transparent_image(kLogoWidth, kLogoHeight);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint_badge(painter, kLogoBadge);

    // Shrink the name until it fits, whatever font stands in for the family here.
    int pixel_size = kNamePixelSize;
    while (pixel_size > 8
        && QFontMetricsF(black_font(pixel_size)).horizontalAdvance(kName) > kNameRight - kNameLeft)
        --pixel_size;
    const QFont name_font = black_font(pixel_size);
    const qreal name_width = QFontMetricsF(name_font).horizontalAdvance(kName);
    painter.setFont(name_font);
    painter.setPen(QColor(kNameColor));
    painter.drawText(QRectF(kNameLeft, kNameTop, kNameRight - kNameLeft, kNameHeight),
        Qt::AlignLeft | Qt::AlignVCenter, kName);

    // Round caps reach half the pen width beyond each end.
    const qreal from = kNameLeft + kStrokeWidth / 2;
    const qreal span = name_width - kStrokeWidth;
    painter.setPen(QPen(QColor(kFirstStrokeColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(from, kStrokeY), QPointF(from + span * kFirstStrokeEnd, kStrokeY));
    painter.setPen(QPen(QColor(kSecondStrokeColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(from + span * kSecondStrokeStart, kStrokeY),
        QPointF(from + span * kSecondStrokeEnd, kStrokeY));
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
