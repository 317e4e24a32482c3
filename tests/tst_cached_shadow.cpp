#include "shell/config.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "support/test_installation.h"
#include "support/widget_probes.h"
#include "widgets/cached_drop_shadow.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString GRAB_AREA = QStringLiteral("cached_shadow");
// Blending the source straight onto the target instead of through an offscreen copy may round
// an edge pixel the other way; anything more is a visible difference.
constexpr int TOLERANCE = 2;

// The largest difference of one channel at one pixel; `map` shows where, 16 times brighter.
int largest_difference(const QImage &first, const QImage &second, QImage &map)
{
    // A common format without premultiplied alpha lets the loop compare like with like.
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    // Two channels can differ by 255 at most, so 256 exceeds every real result and fails any
    // tolerance check. The map is left untouched in that case.
    if (a.size() != b.size())
        return 256;
    map = QImage(a.size(), QImage::Format_RGB32);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int red = qAbs(qRed(p) - qRed(q));
            const int green = qAbs(qGreen(p) - qGreen(q));
            const int blue = qAbs(qBlue(p) - qBlue(q));
            const int alpha = qAbs(qAlpha(p) - qAlpha(q));
            // Alpha counts towards the result but not towards the map, so a pixel that differs in
            // alpha alone stays black there.
            largest = qMax(largest, qMax(qMax(red, green), qMax(blue, alpha)));
            // A difference of 2 shows as 32, and from 16 upwards the channel is capped at 255.
            map.setPixel(x, y, qRgb(qMin(255, red * 16), qMin(255, green * 16), qMin(255, blue * 16)));
        }
    }
    return largest;
}

// Carries over blur radius, offset and colour, so that the twins differ only in the class that
// draws the shadow.
void copy_shadow(const QGraphicsDropShadowEffect &from, QGraphicsDropShadowEffect &to)
{
    to.setBlurRadius(from.blurRadius());
    to.setOffset(from.offset());
    to.setColor(from.color());
}

// Gives null when the window has no frame of that name.
QFrame *surface_of(QWidget &window)
{
    return window.findChild<QFrame *>(QStringLiteral("loginSurface"));
}

// The same window with Qt's own effect in place of the cached one.
void use_plain_shadow(QWidget &window)
{
    QFrame *surface = surface_of(window);
    auto *cached = qobject_cast<QGraphicsDropShadowEffect *>(surface->graphicsEffect());
    auto *plain = new QGraphicsDropShadowEffect(&window);
    // The settings have to be copied before the next line: setGraphicsEffect deletes the effect
    // that was installed, and `cached` then points to nothing.
    copy_shadow(*cached, *plain);
    surface->setGraphicsEffect(plain);
}

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject
{
public:
    QHash<QObject *, int> paints;

    void watch(QWidget *widget)
    {
        // The entry starts at 0, so watching a widget again restarts its count.
        paints.insert(widget, 0);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // Returning false lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

// A rounded card with a caption on a plain ground, small enough to resize and restyle freely.
struct ShadowedCard
{
    // Root of the widget tree: destroying it takes the card, its caption and the effect along. The
    // two raw pointers below own nothing.
    std::unique_ptr<QWidget> ground = std::make_unique<QWidget>();
    QFrame *card = nullptr;
    QGraphicsDropShadowEffect *shadow = nullptr;

    explicit ShadowedCard(bool cached, const QSize &card_size = QSize(160, 100), qreal blur_radius = 17)
    {
        ground->setObjectName(QStringLiteral("ground"));
        ground->setStyleSheet(QStringLiteral("#ground { background: #edf3f8; }"
                                             "#card { background: #ffffff; border: 1px solid #dbe5ee;"
                                             " border-radius: 12px; }"));
        ground->setAttribute(Qt::WA_StyledBackground);
        ground->resize(card_size + QSize(80, 80));
        card = new QFrame(ground.get());
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(QRect(QPoint(30, 24), card_size));
        auto *caption = new QLabel(QStringLiteral("Member Login"), card);
        caption->setGeometry(16, 16, 128, 24);
        if (cached)
            shadow = new CachedDropShadowEffect(ground.get());
        else
            shadow = new QGraphicsDropShadowEffect(ground.get());
        shadow->setBlurRadius(blur_radius);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(18, 32, 51, 50));
        card->setGraphicsEffect(shadow);
    }
};

} // namespace

class TestCachedShadow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void login_window_uses_cached_shadow();
    void login_window_looks_as_with_plain_shadow();
    void card_looks_as_with_plain_shadow_data();
    void card_looks_as_with_plain_shadow();
    void card_follows_changes_data();
    void card_follows_changes();
    void typing_repaints_only_what_changed_data();
    void typing_repaints_only_what_changed();

private:
    TestInstallation program { QStringLiteral(CORVETH_SOURCE_DIR "/assets"),
        TestInstallation::Backend::Unreachable };
};

void TestCachedShadow::initTestCase()
{
    // The logo belongs in the picture: it is the busiest part of the surface.
    QVERIFY(program.start());
    load_style(*qApp);
}

void TestCachedShadow::login_window_uses_cached_shadow()
{
    LoginWindow window;
    QFrame *surface = surface_of(window);
    QVERIFY(surface);
    auto *shadow = qobject_cast<CachedDropShadowEffect *>(surface->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->parent(), &window);
}

void TestCachedShadow::login_window_looks_as_with_plain_shadow()
{
    LoginWindow cached(QStringLiteral("ana@example.com"));
    LoginWindow plain(QStringLiteral("ana@example.com"));
    use_plain_shadow(plain);
    for (LoginWindow *window : { &cached, &plain }) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // The window's first paint made the shadow; these grabs draw it from the cache.
    const QImage cached_grab = cached.grab().toImage();
    const QImage plain_grab = plain.grab().toImage();
    QImage map;
    const int difference = largest_difference(cached_grab, plain_grab, map);
    QVERIFY(save_grab(cached_grab, GRAB_AREA, QStringLiteral("login_cached")));
    QVERIFY(save_grab(plain_grab, GRAB_AREA, QStringLiteral("login_plain")));
    QVERIFY(save_grab(map, GRAB_AREA, QStringLiteral("login_difference")));
    QVERIFY2(difference <= TOLERANCE, qPrintable(QStringLiteral("largest difference %1").arg(difference)));

    // The shadow itself, not just the ground: below the surface it is darker than the window.
    const QColor ground = cached_grab.pixelColor(400, 2);
    const QColor under_surface = cached_grab.pixelColor(400, 592);
    QVERIFY2(under_surface.blue() < ground.blue() - 3,
        qPrintable(describe(under_surface) + QStringLiteral(" vs ") + describe(ground)));
}

void TestCachedShadow::card_looks_as_with_plain_shadow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("radius");
    // Qt blurs a halved shape from radius 4 up, so 3 and 4 sit on both sides of that step; one pixel
    // more each way changes how the halving meets the edges; the largest is the sign-in surface.
    for (const QSize size : { QSize(160, 100), QSize(161, 101), QSize(768, 568) }) {
        for (const qreal radius : { 3, 4, 17, 34 }) {
            QTest::addRow("%dx%d, radius %g", size.width(), size.height(), radius) << size << radius;
        }
    }
}

void TestCachedShadow::card_looks_as_with_plain_shadow()
{
    QFETCH(QSize, size);
    QFETCH(qreal, radius);
    ShadowedCard cached(true, size, radius);
    ShadowedCard plain(false, size, radius);
    const QImage plain_grab = plain.ground->grab().toImage();
    QImage map;
    // The first paint blurs the shadow and the second draws it from the cache: both must match.
    for (const char *paint : { "first", "second" }) {
        const int difference = largest_difference(cached.ground->grab().toImage(), plain_grab, map);
        QVERIFY2(difference <= TOLERANCE,
            qPrintable(
                QStringLiteral("%1 paint: largest difference %2").arg(QLatin1String(paint)).arg(difference)));
    }
}

void TestCachedShadow::card_follows_changes_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("as built") << QStringLiteral("none");
    QTest::newRow("card resized") << QStringLiteral("size");
    QTest::newRow("blur radius changed") << QStringLiteral("radius");
    QTest::newRow("offset changed") << QStringLiteral("offset");
    QTest::newRow("offset between pixels") << QStringLiteral("fraction");
    QTest::newRow("colour changed") << QStringLiteral("colour");
    QTest::newRow("shadow turned off") << QStringLiteral("off");
}

void TestCachedShadow::card_follows_changes()
{
    QFETCH(QString, change);
    ShadowedCard cached(true);
    ShadowedCard plain(false);
    QImage map;
    // A first paint fills the cache, so a change it missed shows in the second.
    QVERIFY(largest_difference(cached.ground->grab().toImage(), plain.ground->grab().toImage(), map)
        <= TOLERANCE);

    for (ShadowedCard *card : { &cached, &plain }) {
        if (change == QLatin1String("size"))
            card->card->resize(180, 130);
        else if (change == QLatin1String("radius"))
            card->shadow->setBlurRadius(30);
        else if (change == QLatin1String("offset"))
            card->shadow->setOffset(7, -5);
        else if (change == QLatin1String("fraction"))
            card->shadow->setOffset(2.5, 3.25);
        else if (change == QLatin1String("colour"))
            card->shadow->setColor(QColor(200, 30, 40, 160));
        else if (change == QLatin1String("off")) {
            card->shadow->setBlurRadius(0);
            card->shadow->setOffset(0, 0);
        }
    }

    const QImage cached_grab = cached.ground->grab().toImage();
    const QImage plain_grab = plain.ground->grab().toImage();
    const int difference = largest_difference(cached_grab, plain_grab, map);
    QVERIFY(save_grab(cached_grab, GRAB_AREA, QStringLiteral("card_") + change + QStringLiteral("_cached")));
    QVERIFY(save_grab(plain_grab, GRAB_AREA, QStringLiteral("card_") + change + QStringLiteral("_plain")));
    QVERIFY2(difference <= TOLERANCE, qPrintable(QStringLiteral("largest difference %1").arg(difference)));
}

void TestCachedShadow::typing_repaints_only_what_changed_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("cached shadow") << true;
    // The counter's own check: Qt's effect renders the whole surface on every paint.
    QTest::newRow("plain shadow") << false;
}

void TestCachedShadow::typing_repaints_only_what_changed()
{
    QFETCH(bool, cached);
    LoginWindow window;
    if (!cached)
        use_plain_shadow(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.password_input->setFocus();
    QTRY_VERIFY(window.password_input->hasFocus());
    QCoreApplication::processEvents();

    PaintCounter counter;
    counter.watch(window.password_input);
    auto *logo = window.findChild<QLabel *>(QStringLiteral("brandLogo"));
    QVERIFY(logo);
    counter.watch(logo);
    counter.watch(window.login_button);

    QTest::keyClick(window.password_input, Qt::Key_A);
    QTRY_VERIFY(counter.paints.value(window.password_input) > 0);
    QCOMPARE(window.password_input->text(), QStringLiteral("a"));
    if (cached) {
        QCOMPARE(counter.paints.value(logo), 0);
        QCOMPARE(counter.paints.value(window.login_button), 0);
    } else {
        QVERIFY(counter.paints.value(logo) > 0);
    }
}

QTEST_MAIN(TestCachedShadow)
#include "tst_cached_shadow.moc"
