#include "shell/config.h"
#include "shell/scale.h"
#include "support/test_files.h"
#include "support/widget_probes.h"
#include "widgets/platform_icon.h"
#include "widgets/platform_icon_asset.h"
#include "widgets/platform_preview.h"

#include <memory>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QtTest>

class TestPlatformIcons final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fixed_size_and_drawing_rectangle_data();
    void fixed_size_and_drawing_rectangle();
    void tile_colour_data();
    void tile_colour();
    void unknown_names_paint_nothing_data();
    void unknown_names_paint_nothing();
    void okcupid_pill_vanishes_on_small_tiles_data();
    void okcupid_pill_vanishes_on_small_tiles();
    void bumble_bars_cross_the_octagon();
    void meetme_bubble_fills_its_rectangle();
    void tinder_flame_tip();
    void happn_lines_are_faint();
    void hinge_outline_on_the_tile_edge();
    void fixed_pixel_parts_keep_their_size();

    void asset_image_file_is_shown();
    void asset_unreadable_entry_gives_blank_label_data();
    void asset_unreadable_entry_gives_blank_label();
    void asset_missing_file_falls_back_to_painted_icon();
    void asset_file_name_is_lower_case();
    void asset_name_outside_the_nine_uses_its_image();
    void asset_lookup_is_made_on_every_call();

    void preview_stacks_icon_above_name();

private:
    // Usable only between init and cleanup, because folder is null outside them.
    QString assets_dir() const { return folder->filePath(QStringLiteral("assets/platform-icons")); }

    // Held by pointer so that each test can have a new directory. Resetting it deletes the old one
    // with its contents.
    std::unique_ptr<QTemporaryDir> folder;
};

void TestPlatformIcons::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Creates both directory levels, so a test can write an image straight away.
    QVERIFY(QDir().mkpath(assets_dir()));
    // Comes last, once the folder is known to exist and has its icon directory.
    test_seam::set_base_dir(folder->path());
}

void TestPlatformIcons::cleanup()
{
    // The base folder setting still names the deleted directory afterwards, until the next init
    // replaces it.
    folder.reset();
}

void TestPlatformIcons::fixed_size_and_drawing_rectangle_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("size");
    // The size the widget must really have, as opposed to the size passed in. The two agree in
    // each row, which holds where dp leaves these numbers unchanged.
    QTest::addColumn<int>("pixels");

    QTest::newRow("Hinge, default size") << QStringLiteral("Hinge") << 58 << 58;
    QTest::newRow("Badoo at 58") << QStringLiteral("Badoo") << 58 << 58;
    QTest::newRow("Badoo at 42, sign-in grid") << QStringLiteral("Badoo") << 42 << 42;
    QTest::newRow("Badoo at 34, console tile") << QStringLiteral("Badoo") << 34 << 34;
}

void TestPlatformIcons::fixed_size_and_drawing_rectangle()
{
    QFETCH(QString, platform);
    QFETCH(int, size);
    QFETCH(int, pixels);

    PlatformIcon icon(platform, size);
    if (size == 58) {
        // Only rows at 58 can check this: leaving the size out must give the same icon as asking
        // for 58.
        const PlatformIcon by_default(platform);
        QCOMPARE(by_default.size(), QSize(58, 58));
    }
    QCOMPARE(icon.icon_size, dp(size));
    QCOMPARE(icon.minimumSize(), QSize(pixels, pixels));
    QCOMPARE(icon.maximumSize(), QSize(pixels, pixels));
    QCOMPARE(icon.platform, platform);

    // Hinge stops here because its outline reaches into the margin, as a later test shows, so the
    // transparent samples below would not hold for it.
    if (platform != QLatin1String("Badoo"))
        return;
    // The tile fills (2, 2, S - 4, S - 4): a 2-pixel transparent margin on every side, opaque just inside.
    const QImage image = painted(icon);
    // Samples are taken at the middle of each side, away from the corners. At 58, mid is 29 and
    // last is 57, so pixels 1 and 56 must be clear while 2 and 55 are opaque.
    const int mid = pixels / 2;
    const int last = pixels - 1;
    QCOMPARE(image.pixelColor(1, mid).alpha(), 0);
    QCOMPARE(image.pixelColor(last - 1, mid).alpha(), 0);
    QCOMPARE(image.pixelColor(mid, 1).alpha(), 0);
    QCOMPARE(image.pixelColor(mid, last - 1).alpha(), 0);
    QCOMPARE(image.pixelColor(2, mid).alpha(), 255);
    QCOMPARE(image.pixelColor(last - 2, mid).alpha(), 255);
    QCOMPARE(image.pixelColor(mid, 2).alpha(), 255);
    QCOMPARE(image.pixelColor(mid, last - 2).alpha(), 255);
}

void TestPlatformIcons::tile_colour_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("expected");

    // Samples on the tile at size 58 (rect 2, 2, 54, 54), clear of every figure. For gradients the
    // expected colour is taken at the pixel centre along the gradient's axis.
    const QPoint left(5, 29);
    const QPoint top(29, 5);
    // Both Tinder rows expect one colour because (5, 29) and (29, 5) mirror each other across the
    // diagonal and so lie equally far along the gradient.
    QTest::newRow("Tinder, diagonal gradient, left")
        << QStringLiteral("Tinder") << left << QColor(255, 69, 114);
    QTest::newRow("Tinder, diagonal gradient, top")
        << QStringLiteral("Tinder") << top << QColor(255, 69, 114);
    QTest::newRow("Bumble") << QStringLiteral("Bumble") << left << QColor(0xf7c52b);
    QTest::newRow("Badoo") << QStringLiteral("Badoo") << left << QColor(0x7a00f5);
    QTest::newRow("Hinge") << QStringLiteral("Hinge") << left << QColor(0xffffff);
    // Here the two points must differ: a vertical gradient depends on y alone, and the left point
    // is halfway down while the top one is near the start.
    QTest::newRow("OkCupid, vertical gradient, left")
        << QStringLiteral("OkCupid") << left << QColor(255, 114, 178);
    QTest::newRow("OkCupid, vertical gradient, top")
        << QStringLiteral("OkCupid") << top << QColor(255, 173, 208);
    QTest::newRow("Boo") << QStringLiteral("Boo") << left << QColor(0x48d0ce);
    QTest::newRow("Hily, diagonal gradient, left") << QStringLiteral("Hily") << left << QColor(126, 61, 255);
    // Sampled on the right instead of the left, because a faint line crosses this row at x = 8.75,
    // close to the usual point.
    QTest::newRow("Happn") << QStringLiteral("Happn") << QPoint(50, 29) << QColor(0x0798c5);
    QTest::newRow("MeetMe") << QStringLiteral("MeetMe") << left << QColor(0x6f4aa0);
}

void TestPlatformIcons::tile_colour()
{
    QFETCH(QString, platform);
    QFETCH(QPoint, point);
    QFETCH(QColor, expected);

    PlatformIcon icon(platform);
    const QColor actual = painted(icon).pixelColor(point);
    // Compared with a tolerance, since gradients and blending round their channels. The message
    // gives both colours, so a failure can be judged without rerunning it.
    QVERIFY2(close_to(actual, expected),
        qPrintable(describe(actual) + QStringLiteral(" expected ") + describe(expected)));
}

// Names must match exactly: a difference in case or one trailing space makes a known platform
// unknown.
void TestPlatformIcons::unknown_names_paint_nothing_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("size");

    QTest::newRow("lower case tinder") << QStringLiteral("tinder") << 58;
    QTest::newRow("upper case OKCUPID") << QStringLiteral("OKCUPID") << 42;
    QTest::newRow("trailing space") << QStringLiteral("Hinge ") << 58;
    QTest::newRow("outside the nine") << QStringLiteral("Grindr") << 34;
    QTest::newRow("empty name") << QString() << 58;
}

void TestPlatformIcons::unknown_names_paint_nothing()
{
    QFETCH(QString, platform);
    QFETCH(int, size);

    PlatformIcon icon(platform, size);
    // An unknown name still takes up its square, so the space reserved for the icon does not
    // depend on the name.
    QCOMPARE(icon.size(), QSize(size, size));
    const QImage image = painted(icon);
    // Counts any pixel that is not fully transparent, so even a bare background tile would fail.
    QCOMPARE(count_pixels(image, [](const QColor &c) { return c.alpha() != 0; }), 0);
}

void TestPlatformIcons::okcupid_pill_vanishes_on_small_tiles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("pill");

    // 42 is the size in the sign-in grid and 34 the one on the console tile, as in the first
    // table, so the console shows the lettering without the pill.
    QTest::newRow("58, pill shown") << 58 << true;
    QTest::newRow("42, thin pill") << 42 << true;
    QTest::newRow("34, pill has no height") << 34 << false;
}

void TestPlatformIcons::okcupid_pill_vanishes_on_small_tiles()
{
    QFETCH(int, size);
    QFETCH(bool, pill);

    // Neither the gradient nor the blue letters come near white, so white pixels are the pill's.
    PlatformIcon icon(QStringLiteral("OkCupid"), size);
    const QImage image = painted(icon);
    // Asks for full opacity and all three channels above 245, so an edge pixel blended with the
    // gradient is not mistaken for the pill.
    const int white = count_pixels(image, [](const QColor &c) {
        return c.alpha() == 255 && c.red() > 245 && c.green() > 245 && c.blue() > 245;
    });
    // Compares two booleans, so a pill that appears at 34 fails just as one missing at 58 does.
    QCOMPARE(white > 0, pill);
    // The lettering is there either way.
    QVERIFY(count_pixels(image, [](const QColor &c) { return close_to(c, QColor(0x0c56bf), 10); }) > 0);
}

void TestPlatformIcons::bumble_bars_cross_the_octagon()
{
    // At 58: cx = cy = 29, r = 16.74; the bars' top edges lie at 23.978, 29.67 and 36.03, each
    // 3.013 high, on the octagon that spans 12.26 to 45.74.
    PlatformIcon icon(QStringLiteral("Bumble"));
    const QImage image = painted(icon);
    const QColor yellow(0xf7c52b);
    const QColor dark(0x191919);
    // Walks down the centre column x = 29 from tile to octagon and through the three bars. The
    // second bar covers 29.67 to 32.68, so y = 31 is yellow, while y = 28 and y = 34 fall in the
    // dark gaps on either side.
    const struct
    {
        int y;
        QColor colour;
    } column[] = { { 10, yellow }, { 14, dark }, { 22, dark }, { 25, yellow }, { 28, dark }, { 31, yellow },
        { 34, dark }, { 37, yellow }, { 42, dark }, { 47, yellow } };
    for (const auto &sample : column) {
        const QColor actual = image.pixelColor(29, sample.y);
        QVERIFY2(close_to(actual, sample.colour),
            qPrintable(QStringLiteral("y %1: ").arg(sample.y) + describe(actual)));
    }
    // The first bar is 18.414 wide around the centre; the second, 27.45 wide, reaches further out.
    QVERIFY(close_to(image.pixelColor(21, 25), yellow));
    // The first bar reaches from 19.79 to 38.21, so x = 17 is still octagon. The second reaches
    // from 15.28 to 42.73, so the same x is yellow at y = 31.
    QVERIFY(close_to(image.pixelColor(17, 25), dark));
    QVERIFY(close_to(image.pixelColor(17, 31), yellow));
}

void TestPlatformIcons::meetme_bubble_fills_its_rectangle()
{
    // At 58 the bubble's ellipse lies in (13, 12, 35, 31); its centre is (30.5, 27.5).
    PlatformIcon icon(QStringLiteral("MeetMe"));
    const QImage image = painted(icon);
    const QColor white(0xffffff);
    const QColor purple(0x6f4aa0);
    // Each edge touches its pixel boundary: the pixel beyond is untouched tile, the one inside is bubble.
    QVERIFY(close_to(image.pixelColor(12, 27), purple));
    // The outermost pixel inside each edge, such as 13 here, is skipped because the curve may
    // cover it only partly. On the right the ellipse ends at 13 + 35 = 48, so pixel 48 is already
    // tile and 46 is well inside.
    QVERIFY(close_to(image.pixelColor(14, 27), white));
    QVERIFY(close_to(image.pixelColor(48, 27), purple));
    QVERIFY(close_to(image.pixelColor(46, 27), white));
    QVERIFY(close_to(image.pixelColor(30, 11), purple));
    QVERIFY(close_to(image.pixelColor(30, 13), white));
    QVERIFY(close_to(image.pixelColor(30, 43), purple));
    QVERIFY(close_to(image.pixelColor(30, 41), white));
    // The eyes are purple discs on the bubble, 4.8 across, at (23.06, 22.52) and (32.24, 22.52).
    QVERIFY(close_to(image.pixelColor(25, 24), purple));
    // The positions given above are the discs' top-left corners: 32.24 + 2.4 = 34.64 and 22.52 +
    // 2.4 = 24.92 put this eye's centre in pixel (34, 24).
    QVERIFY(close_to(image.pixelColor(34, 24), purple));
    // Lies between the eyes: the left one ends at 23.06 + 4.8 = 27.86 and the right one starts at
    // 32.24.
    QVERIFY(close_to(image.pixelColor(29, 24), white));
    // The tail, a second subpath, is filled too: it points down to (10.64, 47.36).
    QVERIFY(close_to(image.pixelColor(15, 44), white));
}

void TestPlatformIcons::tinder_flame_tip()
{
    // At 58 the flame's outline starts and ends at (29, 46.28), its lowest point.
    PlatformIcon icon(QStringLiteral("Tinder"));
    const QImage image = painted(icon);
    // Two pixels above the lowest point, where the flame is wide enough to cover the whole pixel.
    QVERIFY(close_to(image.pixelColor(28, 44), QColor(0xffffff)));
    // Green tells flame from tile. The tile samples above have red at 255, just like white,
    // whereas their green is only 69.
    QVERIFY(image.pixelColor(29, 47).green() < 150);
    // Its top, the end of the second curve, is (31.16, 9.56).
    QVERIFY(image.pixelColor(31, 8).green() < 150);
    // Asks for more than 200 instead of near white, which leaves room for blending where the flame
    // is still narrow.
    QVERIFY(image.pixelColor(32, 12).green() > 200);
}

void TestPlatformIcons::happn_lines_are_faint()
{
    // The first line runs from (15.5, 8) to (2, 50); at y = 29 it crosses x = 8.75.
    PlatformIcon icon(QStringLiteral("Happn"));
    const QImage image = painted(icon);
    const QColor tile(0x0798c5);
    // Half of the way down, from 8 to 29 of 42 rows, the line has moved half of its 13.5 pixels to
    // the left: 15.5 - 6.75 = 8.75, inside pixel 8.
    const QColor on_line = image.pixelColor(8, 29);
    // The tile's red is only 7, so a light line shows up clearly in that channel. The limits
    // become 10 and 47: visible, but far from solid.
    QVERIFY2(
        on_line.red() > tile.red() + 3 && on_line.red() < tile.red() + 40, qPrintable(describe(on_line)));
    // Three pixels further right is plain tile again, which keeps the line narrow.
    QVERIFY(close_to(image.pixelColor(11, 29), tile));
    // They stop 6 pixels inside the tile, square caps adding half a pixel.
    QVERIFY(close_to(image.pixelColor(15, 5), tile));
}

void TestPlatformIcons::hinge_outline_on_the_tile_edge()
{
    // A 1-pixel grey outline centred on the tile's edge: half of it falls into the margin.
    PlatformIcon icon(QStringLiteral("Hinge"));
    const QImage image = painted(icon);
    // The tile's edge is at x = 2, so the outline covers 1.5 to 2.5 and fills half of pixel 1.
    // That gives an alpha near 128, and the limits allow for differences in blending.
    const QColor outside = image.pixelColor(1, 29);
    QVERIFY2(outside.alpha() > 80 && outside.alpha() < 180, qPrintable(describe(outside)));
    // Rebuilt from the three channels to drop the alpha, so that only the colour is compared. The
    // tolerance of 6 leaves room for rounding in a half-transparent pixel.
    QVERIFY(close_to(QColor(outside.red(), outside.green(), outside.blue()), QColor(0xe5e7eb), 6));
    // Past the outline, which ends at 2.5, the tile must be plain white.
    QVERIFY(close_to(image.pixelColor(4, 29), QColor(0xffffff)));
    QVERIFY(close_to(image.pixelColor(0, 29), QColor(Qt::transparent)));
}

void TestPlatformIcons::fixed_pixel_parts_keep_their_size()
{
    // Boo's left eye is 5 x 6 pixels at every size: measure the dark run through its centre.
    const auto eye_width = [](int size) {
        PlatformIcon icon(QStringLiteral("Boo"), size);
        const QImage image = painted(icon);
        const qreal w = size - 4;
        // The row through the eye's centre: its top edge plus 3, half of its height of 6. At 58
        // the tile side is 54 and the row is 2 + 23.22 + 3, rounded to 28. At 42 it is 21.
        const int cy = qRound(2 + w * 0.43 + 3);
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, cy);
            // The limits on x keep out other dark parts of the figure: at 58 they admit columns 19
            // to 28. The tile itself has red 72 and green 208, so it does not count as dark.
            if (x > 2 + w * 0.3 && x < 2 + w * 0.5 && c.red() < 60 && c.green() < 60)
                ++run;
        }
        return run;
    };
    const int at_58 = eye_width(58);
    // One of the five columns may be lost to blending at the sides, so 4 is accepted too.
    QVERIFY2(at_58 >= 4 && at_58 <= 5, qPrintable(QString::number(at_58)));
    // An eye that scaled with the tile would shrink to about 3.5 pixels here (5 x 38 / 54).
    QCOMPARE(eye_width(42), at_58);
}

void TestPlatformIcons::asset_image_file_is_shown()
{
    QVERIFY(write_image(assets_dir() + QStringLiteral("/okcupid.png"), QSize(100, 50), QColor(0x20c040)));

    // The widget comes back without a parent, so the caller owns it. The unique_ptr deletes it
    // even when a check returns early.
    const std::unique_ptr<QWidget> widget = platform_icon_asset(QStringLiteral("OkCupid"), 34);
    auto *label = qobject_cast<QLabel *>(widget.get());
    QVERIFY(label);
    QVERIFY(!widget->parent());
    QCOMPARE(label->minimumSize(), QSize(34, 34));
    QCOMPARE(label->maximumSize(), QSize(34, 34));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QVERIFY(label->text().isEmpty());
    QVERIFY(label->objectName().isEmpty());
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    // The image is scaled to fit the square and keeps its proportions: 100 x 50 becomes 34 x 17.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(34, 17));

    // The image sits in the middle of the square.
    const QImage image = painted(*label);
    // Centred, the picture fills the rows from about 8.5 to 25.5, so (17, 17) is green and (17,
    // 3), above it, stays transparent.
    QVERIFY(close_to(image.pixelColor(17, 17), QColor(0x20c040)));
    QCOMPARE(image.pixelColor(17, 3).alpha(), 0);
}

void TestPlatformIcons::asset_unreadable_entry_gives_blank_label_data()
{
    QTest::addColumn<bool>("folder");

    QTest::newRow("file that is not an image") << false;
    QTest::newRow("folder of that name") << true;
}

void TestPlatformIcons::asset_unreadable_entry_gives_blank_label()
{
    // Hides the member of the same name inside this function. The call to assets_dir below still
    // uses the member.
    QFETCH(bool, folder);

    const QString path = assets_dir() + QStringLiteral("/okcupid.png");
    if (folder)
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(write_file(path, QByteArrayLiteral("not a PNG at all")));

    const std::unique_ptr<QWidget> widget = platform_icon_asset(QStringLiteral("OkCupid"), 34);
    // That an entry of the right name exists decides the choice, not whether it can be read. An
    // unreadable one does not bring back the painted icon.
    QVERIFY(!qobject_cast<PlatformIcon *>(widget.get()));
    auto *label = qobject_cast<QLabel *>(widget.get());
    QVERIFY(label);
    // The blank label keeps the requested size, so a bad file leaves a gap instead of shifting its
    // neighbours.
    QCOMPARE(label->size(), QSize(34, 34));
    QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(count_pixels(painted(*label), [](const QColor &c) { return c.alpha() != 0; }), 0);
}

void TestPlatformIcons::asset_missing_file_falls_back_to_painted_icon()
{
    // The icon folder is still empty as init left it, which is the missing-file case. The fallback
    // has to pass on both the name and the size.
    const std::unique_ptr<QWidget> widget = platform_icon_asset(QStringLiteral("OkCupid"), 34);
    auto *icon = qobject_cast<PlatformIcon *>(widget.get());
    QVERIFY(icon);
    QVERIFY(!widget->parent());
    QCOMPARE(icon->platform, QStringLiteral("OkCupid"));
    QCOMPARE(icon->size(), QSize(34, 34));
}

void TestPlatformIcons::asset_file_name_is_lower_case()
{
    // Only okcupid.png counts: a file named in the platform's own spelling is not looked at.
    QVERIFY(write_image(assets_dir() + QStringLiteral("/OkCupid.png"), QSize(8, 8), Qt::red));
    const std::unique_ptr<QWidget> widget = platform_icon_asset(QStringLiteral("OkCupid"), 42);
    QVERIFY(qobject_cast<PlatformIcon *>(widget.get()));
}

// The file name is derived from the platform's name without consulting the nine known ones.
// Grindr, which paints nothing as a PlatformIcon, is therefore shown once grindr.png exists.
void TestPlatformIcons::asset_name_outside_the_nine_uses_its_image()
{
    QVERIFY(write_image(assets_dir() + QStringLiteral("/grindr.png"), QSize(42, 42), Qt::red));
    const std::unique_ptr<QWidget> widget = platform_icon_asset(QStringLiteral("Grindr"), 42);
    auto *label = qobject_cast<QLabel *>(widget.get());
    QVERIFY(label);
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(42, 42));
}

void TestPlatformIcons::asset_lookup_is_made_on_every_call()
{
    // The returned widget lives until the end of this statement, so the cast pointer is only
    // tested for null and not kept.
    QVERIFY(qobject_cast<PlatformIcon *>(platform_icon_asset(QStringLiteral("MeetMe"), 42).get()));
    QVERIFY(write_image(assets_dir() + QStringLiteral("/meetme.png"), QSize(42, 42), Qt::blue));
    // The same request now gives a label, so the earlier miss was not remembered.
    QVERIFY(qobject_cast<QLabel *>(platform_icon_asset(QStringLiteral("MeetMe"), 42).get()));
}

void TestPlatformIcons::preview_stacks_icon_above_name()
{
    PlatformPreview preview(QStringLiteral("MeetMe"));
    QVERIFY(!preview.parent());
    QCOMPARE(preview.layout()->contentsMargins(), QMargins());
    QCOMPARE(preview.layout()->spacing(), dp(6));

    // No image has been written in this test, so a painted icon is expected here.
    auto *icon = preview.findChild<PlatformIcon *>();
    auto *name = preview.findChild<QLabel *>(QStringLiteral("platformPreviewLabel"));
    QVERIFY(icon);
    QVERIFY(name);
    QCOMPARE(icon->size(), QSize(42, 42));
    QCOMPARE(name->text(), QStringLiteral("MeetMe"));
    QCOMPARE(name->alignment(), Qt::AlignCenter);

    // Wider than its content, as in the sign-in grid: the icon stays 42 and centred, the name spans it.
    preview.resize(120, preview.sizeHint().height());
    preview.show();
    // Positions are read after the window is exposed, because the layout has placed its children
    // by then.
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(icon->size(), QSize(42, 42));
    QCOMPARE(icon->y(), 0);
    // Allows one pixel because QRect::center rounds to whole pixels, and a different width may
    // leave an odd remainder.
    QVERIFY(qAbs(icon->geometry().center().x() - preview.rect().center().x()) <= 1);
    // QRect::bottom is the last row inside the rectangle, so 1 is added to reach the first row
    // below it. With the icon at rows 0 to 41 and a spacing of 6, the name starts at 48.
    QCOMPARE(name->y(), icon->geometry().bottom() + 1 + dp(6));
    QCOMPARE(name->x(), 0);
    QCOMPARE(name->width(), preview.width());
    // Both values are last rows inside, so they compare directly: at its preferred height the
    // preview has no spare space under the name.
    QCOMPARE(name->geometry().bottom(), preview.rect().bottom());
}

// Creates the widget application these tests paint with. The .moc include must follow the class,
// whose definition it needs.
QTEST_MAIN(TestPlatformIcons)
#include "tst_platform_icons.moc"
