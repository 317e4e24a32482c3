/*
 * Paints widgets into images, measures and describes their colours, clicks through the language
 * list and writes pictures to disk. Tests usually take an image from painted() and hand it to
 * close_to(), describe() or count_pixels(). Both save_grab() forms end in the one taking an image,
 * which alone reads the environment variable. choose_language() reports through Qt Test's macros
 * and returns early on a failed check, so its caller must ask whether the test has failed.
 */
#include "support/widget_probes.h"

#include "widgets/language_popup.h"
#include "widgets/language_selector.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <QUrl>
#include <QWidget>

namespace {

const char GRAB_DIR_VARIABLE[] = "CORVETH_GRAB_DIR";

} // namespace

QImage painted(QWidget &widget)
{
    // A new QImage holds undefined pixels, so the fill must come before render(); unpainted places
    // then stay fully transparent.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool close_to(const QColor &actual, const QColor &expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
        && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance
        && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

QString describe(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString hex(QRgb rgb)
{
    // The mask drops the alpha byte and the padding keeps six digits: 0xff00a0ff gives "#00a0ff".
    return QStringLiteral("#%1").arg(rgb & 0xffffff, 6, 16, QLatin1Char('0'));
}

int count_pixels(const QImage &image, const std::function<bool(const QColor &)> &matches)
{
    return count_pixels(image, image.rect(), matches);
}

int count_pixels(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &matches)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=. An empty area
    // counts 0. The area is not clipped, so it must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (matches(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

void choose_language(LanguageSelector *chip, const QString &label)
{
    QVERIFY(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    // The list deletes itself after closing; a QPointer turns null then, where a plain pointer
    // would dangle in the last check.
    QPointer<LanguagePopup> popup;
    // Lists opened earlier may still be children of the chip until their deletion runs, so only a
    // visible one counts.
    for (LanguagePopup *candidate : chip->findChildren<LanguagePopup *>()) {
        if (candidate->isVisible())
            popup = candidate;
    }
    QVERIFY(popup);
    QPushButton *entry = nullptr;
    for (QPushButton *item : popup->findChildren<QPushButton *>()) {
        if (item->text() == label) {
            entry = item;
            break;
        }
    }
    QVERIFY2(entry, qPrintable(QStringLiteral("no entry \"%1\" in the language list").arg(label)));
    QTest::mouseClick(entry, Qt::LeftButton);
    // The list closes at once and deletes itself later.
    QVERIFY(!popup || !popup->isVisible());
}

bool save_grab(const QImage &image, const QString &area, const QString &name)
{
    const QString root = qEnvironmentVariable(GRAB_DIR_VARIABLE);
    // Unset and empty mean the same: nothing is kept, and that is a success.
    if (root.isEmpty())
        return true;
    const QDir folder(root + QLatin1Char('/') + area);
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    return image.save(folder.filePath(name + QStringLiteral(".png")));
}

bool save_grab(QWidget &widget, const QString &area, const QString &name)
{
    return save_grab(widget.grab().toImage(), area, name);
}

QString save_red_picture(const QString &folder)
{
    const QString path = folder + QStringLiteral("/red.png");
    QImage square(50, 50, QImage::Format_RGB32);
    square.fill(Qt::red);
    return square.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
}

int red_pixels(const QImage &image)
{
    // The bounds leave room for scaled or blended edges.
    return count_pixels(
        image, [](const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; });
}
