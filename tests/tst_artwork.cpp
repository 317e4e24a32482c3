#include "support/widget_probes.h"
#include "widgets/header_logo.h"
#include "widgets/status_shield.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// A design-box point mapped onto a widget of `size` painted from a box of `box`.
QPoint at(qreal x, qreal y, const QSize &size, const QSizeF &box)
{
    return QPoint(int(x * size.width() / box.width()), int(y * size.height() / box.height()));
}

constexpr QSizeF LOGO_BOX(124, 36);
constexpr QSizeF SHIELD_BOX(66, 66);

} // namespace

class TestArtwork final : public QObject
{
    Q_OBJECT

private slots:
    void fixed_sizes();
    void logo_data();
    void logo();
    void logo_lettering();
    void logo_routine_paints_into_its_rectangle_data();
    void logo_routine_paints_into_its_rectangle();
    void shield_data();
    void shield();
};

void TestArtwork::fixed_sizes()
{
    const HeaderLogo logo;
    QCOMPARE(logo.minimumSize(), QSize(124, 36));
    QCOMPARE(logo.maximumSize(), QSize(124, 36));
    const StatusShield shield;
    QCOMPARE(shield.minimumSize(), QSize(66, 66));
    QCOMPARE(shield.maximumSize(), QSize(66, 66));
}

void TestArtwork::logo_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSizeF>("scale");

    QTest::newRow("design size") << QSize(124, 36) << QSizeF(1, 1);
    QTest::newRow("twice as wide, three times as high") << QSize(248, 108) << QSizeF(2, 3);
    // Only the width decides whether the box is stretched.
    QTest::newRow("design width, taller") << QSize(124, 72) << QSizeF(1, 1);
}

void TestArtwork::logo()
{
    QFETCH(QSize, size);
    QFETCH(QSizeF, scale);

    HeaderLogo logo;
    logo.setFixedSize(size);
    const QImage image = painted(logo);
    const QSize painted_box(
        qRound(LOGO_BOX.width() * scale.width()), qRound(LOGO_BOX.height() * scale.height()));
    const auto pixel = [&](qreal x, qreal y) { return image.pixelColor(at(x, y, painted_box, LOGO_BOX)); };

    // The badge's gradient runs from its top-left to its bottom-right corner.
    QVERIFY2(close_to(pixel(3.5, 18.5), QColor(93, 176, 249)), qPrintable(describe(pixel(3.5, 18.5))));
    QVERIFY2(close_to(pixel(18.5, 31.5), QColor(62, 143, 246)), qPrintable(describe(pixel(18.5, 31.5))));
    // Its rounded corner leaves the box's corner empty.
    QCOMPARE(pixel(1, 3).alpha(), 0);
    QVERIFY2(close_to(pixel(26.3, 8.3), QColor(0x9fe7bf)), qPrintable(describe(pixel(26.3, 8.3))));
    QVERIFY2(close_to(pixel(60, 27.5), QColor(0x3d93f7)), qPrintable(describe(pixel(60, 27.5))));
    QVERIFY2(close_to(pixel(110, 27.5), QColor(0x99d9f6)), qPrintable(describe(pixel(110, 27.5))));
    // The round caps stop 2 units past each end: a clear gap between the strokes, none past the last.
    QVERIFY(pixel(38.5, 27.5).alpha() > 200);
    QVERIFY(pixel(92, 27.5).alpha() > 200);
    QCOMPARE(pixel(94.5, 27.5).alpha(), 0);
    QCOMPARE(pixel(123.5, 27.5).alpha(), 0);
    QCOMPARE(pixel(60, 30.5).alpha(), 0);
    QCOMPARE(pixel(60, 24.4).alpha(), 0);
}

void TestArtwork::logo_lettering()
{
    HeaderLogo logo;
    const QImage image = painted(logo);
    // A white letter on the badge and the dark name to its right, with a clear gap between them up to
    // where the first stroke's round cap begins.
    const auto white = [](const QColor &c) { return c.alpha() == 255 && c.red() > 240 && c.blue() > 240; };
    const auto dark = [](const QColor &c) { return c.alpha() > 200 && c.red() < 60 && c.green() < 60; };
    QVERIFY(count_pixels(image, QRect(6, 8, 20, 22), white) > 20);
    QVERIFY(count_pixels(image, QRect(39, 6, 80, 15), dark) > 40);
    QCOMPARE(count_pixels(image, QRect(32, 0, 5, 36), [](const QColor &c) { return c.alpha() != 0; }), 0);
}

void TestArtwork::logo_routine_paints_into_its_rectangle_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("design size at the origin") << QRectF(0, 0, 124, 36);
    QTest::newRow("design size, moved") << QRectF(10, 20, 124, 36);
    QTest::newRow("stretched, moved") << QRectF(7, 5, 248, 108);
}

void TestArtwork::logo_routine_paints_into_its_rectangle()
{
    QFETCH(QRectF, rect);
    HeaderLogo logo;
    logo.setFixedSize(rect.size().toSize());
    const QImage widget = painted(logo);

    QImage image(300, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    HeaderLogo::paint_logo(painter, rect);
    painter.end();

    // The same picture as the widget's, and nothing outside the rectangle.
    QCOMPARE(image.copy(rect.toRect()), widget.convertToFormat(image.format()));
    QImage outside = image;
    QPainter eraser(&outside);
    eraser.setCompositionMode(QPainter::CompositionMode_Clear);
    eraser.fillRect(rect, Qt::transparent);
    eraser.end();
    QCOMPARE(count_pixels(outside, [](const QColor &c) { return c.alpha() != 0; }), 0);
}

void TestArtwork::shield_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("design size") << QSize(66, 66);
    QTest::newRow("twice as wide, three times as high") << QSize(132, 198);
}

void TestArtwork::shield()
{
    QFETCH(QSize, size);

    StatusShield shield;
    shield.setFixedSize(size);
    const QImage image = painted(shield);
    const auto pixel = [&](qreal x, qreal y) { return image.pixelColor(at(x, y, size, SHIELD_BOX)); };

    QCOMPARE(pixel(1, 1).alpha(), 0);
    QCOMPARE(pixel(64, 64).alpha(), 0);
    // The faint round shadow shows beside the shield's lower flank.
    const QColor shadow = pixel(9.5, 40.5);
    QVERIFY2(
        qAbs(shadow.alpha() - 28) <= 2 && shadow.blue() > shadow.green() && shadow.green() > shadow.red(),
        qPrintable(describe(shadow)));
    // The shield's gradient, from (11, 8) to (55, 58).
    QVERIFY2(close_to(pixel(45.5, 40.5), QColor(29, 131, 190)), qPrintable(describe(pixel(45.5, 40.5))));
    QVERIFY2(close_to(pixel(20.5, 16.5), QColor(46, 155, 225)), qPrintable(describe(pixel(20.5, 16.5))));
    // Its top point at (33, 6) and bottom tip at (33, 61).
    QCOMPARE(pixel(33, 5).alpha(), 0);
    QCOMPARE(pixel(33, 7).alpha(), 255);
    QCOMPARE(pixel(33, 59).alpha(), 255);
    // The check mark: its corner at (30, 42) and both arms, white on the shield.
    QVERIFY2(close_to(pixel(30, 42), QColor(Qt::white)), qPrintable(describe(pixel(30, 42))));
    QVERIFY2(close_to(pixel(26.5, 38), QColor(Qt::white)), qPrintable(describe(pixel(26.5, 38))));
    QVERIFY2(close_to(pixel(37.5, 33.5), QColor(Qt::white)), qPrintable(describe(pixel(37.5, 33.5))));
    QVERIFY2(close_to(pixel(45, 25), QColor(Qt::white)), qPrintable(describe(pixel(45, 25))));
    // Inside the V, clear of both arms, the shield shows through.
    QVERIFY(pixel(30, 34).red() < 100);
}

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
