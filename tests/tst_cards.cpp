/*
 * Exercises the loading spinner, the progress card and the message card as live widgets, checking
 * their geometry, painted pixels, key handling and lifetime. The progress card returns at once
 * from show_centered(), so its tests look at it directly and then wait for it to delete itself.
 * The message card blocks in a modal loop, so when_message_card_up() has to be armed before the
 * blocking call; its timer then runs the test's steps from inside that loop. Results travel back
 * through locals captured by reference, because the card itself may be gone when the call returns.
 * The style sheet is loaded once before the tests, and pictures are saved under GRAB_AREA.
 */
#include "shell/i18n.h"
#include "shell/style.h"
#include "support/widget_probes.h"
#include "widgets/app_message_dialog.h"
#include "widgets/loading_spinner.h"
#include "widgets/login_loading_dialog.h"

#include <functional>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// These colours carry no alpha bits, while QImage::pixel() gives an opaque pixel alpha 255, so
// both sides of a comparison go through hex() instead of being compared as numbers.
constexpr QRgb DISC = 0xedf8fc;
constexpr QRgb ARC = 0x1274a8;

const QString GRAB_AREA = QStringLiteral("cards");

// Must be destroyed or outlived safely by Qt's own bookkeeping: the filter is dropped when this
// object dies, so a counter declared after its widget goes away first.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QObject *watched)
        : watched(watched)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Counting happens before the widget handles the event, and returning false lets the paint
        // go on as usual.
        if (object == watched && event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;

private:
    QObject *watched;
};

QString pixel(const QImage &image, int x, int y)
{
    return hex(image.pixel(x, y));
}

// Runs `act` on the message card once its modal loop has shown it. A card that `act` leaves open
// is closed, so a failing test ends instead of hanging; `left_open` tells the test.
void when_message_card_up(
    QObject *context, const std::function<void(AppMessageDialog *)> &act, bool *left_open)
{
    // The timer is a child of `context`, so it is freed with the test object even if no card ever
    // comes up.
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, act, left_open] {
        // The cast gives null for no modal widget and for a modal widget of another class; in both
        // cases the timer simply tries again 10 ms later.
        auto *card = qobject_cast<AppMessageDialog *>(QApplication::activeModalWidget());
        if (!card || !card->isVisible())
            return;
        // The lambda runs from this timer's own signal, so the timer may not be deleted on the
        // spot. Stopping it as well keeps an event loop nested inside `act` from entering the
        // handler a second time.
        poll->deleteLater();
        poll->stop();
        // `act` runs inside the card's modal loop, so the blocking call has not returned yet and
        // the card can still be asked whether it is visible. `left_open` must point to something
        // that lives until that call returns.
        act(card);
        *left_open = card->isVisible();
        if (*left_open)
            card->reject();
    });
    poll->start(10);
}

} // namespace

class TestCards final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void spinner_turns_a_full_circle_in_twelve_ticks();
    void spinner_tick_paints_at_once();
    void spinner_arc_turns_clockwise();

    void progress_card_centred_on_parent();
    void progress_card_without_parent_not_moved();
    void closed_progress_card_is_destroyed_data();
    void closed_progress_card_is_destroyed();

    void message_card_dismissed_data();
    void message_card_dismissed();
    void message_card_centred_on_parent();
    void message_card_without_parent_not_moved();
    void message_card_keeps_its_size();
    void message_card_shows_markup_as_text_data();
    void message_card_shows_markup_as_text();
};

void TestCards::initTestCase()
{
    load_style(*qApp);
}

void TestCards::spinner_turns_a_full_circle_in_twelve_ticks()
{
    // Without an argument the spinner is 48 px square; the pixel test below passes 52 instead.
    LoadingSpinner spinner;
    QCOMPARE(spinner.size(), QSize(48, 48));
    QCOMPARE(spinner.angle, 0);
    QVERIFY(spinner.timer->isActive());
    // Twelve ticks of 80 ms make one turn last 960 ms.
    QCOMPARE(spinner.timer->interval(), 80);
    QCOMPARE(spinner.timer->timerType(), Qt::PreciseTimer);
    QVERIFY(!spinner.timer->isSingleShot());
    QCOMPARE(spinner.timer->parent(), &spinner);

    // With the timer stopped, the ticks made by hand are the only ones that move the angle.
    spinner.timer->stop();
    for (int tick = 1; tick <= 12; ++tick) {
        spinner._tick();
        // Tick 1 gives 30, tick 11 gives 330, and tick 12 gives 360 % 360 = 0, so the angle wraps
        // instead of growing.
        QCOMPARE(spinner.angle, (30 * tick) % 360);
    }
    QCOMPARE(spinner.angle, 0);
}

void TestCards::spinner_tick_paints_at_once()
{
    LoadingSpinner spinner(52);
    spinner.timer->stop();
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    // Installed after the window is exposed, so the paints that brought it up are not counted.
    PaintCounter paints(&spinner);

    spinner._tick();
    // No event is processed between the tick and this check, so the paint must happen inside
    // _tick() itself. A paint merely scheduled with update() would still leave the count at 0.
    QCOMPARE(paints.count, 1);

    // The timer itself drives the ticks.
    spinner.timer->start();
    // The manual tick left the angle at 30, so reaching 60 takes at least one tick from the timer.
    QTRY_VERIFY(spinner.angle >= 60);
}

void TestCards::spinner_arc_turns_clockwise()
{
    LoadingSpinner spinner(52);
    spinner.timer->stop();
    QCOMPARE(spinner.size(), QSize(52, 52));

    // Centre (26, 26); the arc's band lies 15 to 19 px from it, its gap around three o'clock.
    const QImage start = spinner.grab().toImage();
    save_grab(spinner, GRAB_AREA, QStringLiteral("spinner-0"));
    // The four probes lie 17 px from the centre, in the middle of the band: 43 - 26 = 17 to the
    // right, 26 - 9 = 17 to the left, and the same up and down. Only the right-hand one falls in
    // the gap and shows the disc.
    QCOMPARE(pixel(start, 43, 26), hex(DISC));
    QCOMPARE(pixel(start, 9, 26), hex(ARC));
    QCOMPARE(pixel(start, 26, 9), hex(ARC));
    QCOMPARE(pixel(start, 26, 43), hex(ARC));
    // At 22 px from the centre this point is outside the band, and it must match the corner pixel,
    // which is background.
    QCOMPARE(pixel(start, 48, 26), hex(start.pixel(0, 0)));

    // Three ticks of 30 degrees make a quarter turn. Image y grows downwards, so a clockwise turn
    // takes the gap from the right (43, 26) to the bottom (26, 43).
    for (int tick = 0; tick < 3; ++tick)
        spinner._tick();
    const QImage quarter = spinner.grab().toImage();
    save_grab(spinner, GRAB_AREA, QStringLiteral("spinner-90"));
    QCOMPARE(pixel(quarter, 26, 43), hex(DISC));
    QCOMPARE(pixel(quarter, 43, 26), hex(ARC));
    QCOMPARE(pixel(quarter, 9, 26), hex(ARC));
    QCOMPARE(pixel(quarter, 26, 9), hex(ARC));

    // The letter does not turn with the arc.
    QImage letter_start = start.copy(18, 16, 16, 20);
    // The crop reaches at most 8 px across and 10 px up or down from the centre, about 13 px
    // diagonally. That stays within the band's inner edge at 15 px, so no arc pixel can get into
    // the comparison.
    QImage letter_quarter = quarter.copy(18, 16, 16, 20);
    QCOMPARE(letter_quarter, letter_start);
}

void TestCards::progress_card_centred_on_parent()
{
    QWidget window;
    window.setGeometry(100, 80, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The card deletes itself after closing, so it is held through a QPointer, which turns null
    // then.
    QPointer<LoginLoadingDialog> card = new LoginLoadingDialog(LANGUAGES().first(), &window);
    QCOMPARE(card->size(), QSize(320, 146));
    QVERIFY(card->isModal());
    card->show_centered();

    // Returns at once with the card up and painted.
    QVERIFY(card->isVisible());
    QCOMPARE(card->pos(), window.frameGeometry().center() - card->rect().center());
    // QRect::center() of 800x600 is (399, 299) and of 320x146 is (159, 72), which puts the card at
    // (340, 307). The fixed numbers count on a window without frame margins, as setGeometry()
    // places the area inside the frame.
    QCOMPARE(card->pos(), QPoint(100 + 399 - 159, 80 + 299 - 72));
    QVERIFY(card->spinner->timer->isActive());
    save_grab(*card, GRAB_AREA, QStringLiteral("progress-card"));
    card->close();
}

void TestCards::progress_card_without_parent_not_moved()
{
    QPointer<LoginLoadingDialog> card = new LoginLoadingDialog(LANGUAGES().first());
    card->move(37, 41);
    card->show_centered();
    QVERIFY(card->isVisible());
    QCOMPARE(card->pos(), QPoint(37, 41));
    card->close();
    // The deletion is deferred to the event loop, so the test has to keep processing events until
    // the pointer turns null. With no parent, nothing else would free this card.
    QTRY_VERIFY(card.isNull());
}

void TestCards::closed_progress_card_is_destroyed_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("closed by the sign-in flow") << false;
    QTest::newRow("dismissed with Escape") << true;
}

void TestCards::closed_progress_card_is_destroyed()
{
    QFETCH(bool, escape);

    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<LoginLoadingDialog> card = new LoginLoadingDialog(LANGUAGES().first(), &window);
    // The spinner is tracked separately to show that it goes with its card and leaves no running
    // timer behind.
    QPointer<LoadingSpinner> spinner = card->spinner;
    card->show_centered();

    if (escape)
        QTest::keyClick(card, Qt::Key_Escape);
    else
        card->close();
    // The card may already be deleted after the key click, so the pointer is tested before it is
    // used.
    QVERIFY(!card || !card->isVisible());
    QTRY_VERIFY(card.isNull());
    QVERIFY(spinner.isNull());
}

void TestCards::message_card_dismissed_data()
{
    // Key 0 is no key: it marks the row that clicks the OK button instead. The int() casts in the
    // rows are needed because the streamed type must match the column's type.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers();
    QTest::newRow("OK clicked") << 0 << Qt::KeyboardModifiers();
}

void TestCards::message_card_dismissed()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QWidget window;
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QPointer<AppMessageDialog> seen;
    QString ok_text;
    bool left_open = false;
    // The lambda may capture locals by reference because show_app_message() returns before this
    // function does.
    when_message_card_up(
        this,
        [&](AppMessageDialog *card) {
            seen = card;
            auto *ok = card->findChild<QPushButton *>(QStringLiteral("dialogPrimaryButton"));
            // Returning without closing the card makes the helper reject it and set `left_open`,
            // so a missing button ends in a failed check.
            if (!ok)
                return;
            ok_text = ok->text();
            if (key == 0) {
                QTest::mouseClick(ok, Qt::LeftButton);
                return;
            }
            // A real key press goes to the focused widget first, so the click is aimed there, with
            // the card itself as the fallback.
            QWidget *target = card->focusWidget() ? card->focusWidget() : card;
            QTest::keyClick(target, Qt::Key(key), modifiers);
        },
        &left_open);

    show_app_message(&window, QStringLiteral("Sign-in failed"), QStringLiteral("Check your e-mail address."),
        LANGUAGES().first());

    QVERIFY(!left_open);
    // The leading :: picks the application's function; inside a QObject subclass a plain tr would
    // find QObject::tr.
    QCOMPARE(ok_text, ::tr(LANGUAGES().first(), QStringLiteral("ok")));
    // The card is gone once the call returns.
    QVERIFY(seen.isNull());
}

void TestCards::message_card_centred_on_parent()
{
    QWidget window;
    window.setGeometry(100, 80, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QPoint pos;
    QSize size;
    bool left_open = false;
    when_message_card_up(
        this,
        [&](AppMessageDialog *card) {
            // Position and size are copied while the card is up, since it is destroyed by the time
            // show_app_message() returns.
            pos = card->pos();
            size = card->size();
            save_grab(*card, GRAB_AREA, QStringLiteral("message-card"));
            card->accept();
        },
        &left_open);
    show_app_message(&window, QStringLiteral("Sign-in failed"),
        QStringLiteral("The e-mail address or the password is not correct."), LANGUAGES().first());

    QCOMPARE(size, QSize(380, 188));
    // The centre of a 380x188 rectangle is (189, 93), so the expected corner is (310, 286).
    QCOMPARE(pos, QPoint(100 + 399 - 189, 80 + 299 - 93));
}

void TestCards::message_card_without_parent_not_moved()
{
    AppMessageDialog card(QStringLiteral("Notice"), QStringLiteral("No parent."), LANGUAGES().first());
    card.move(21, 34);
    QPoint pos;
    bool left_open = false;
    when_message_card_up(
        this,
        [&](AppMessageDialog *shown) {
            pos = shown->pos();
            shown->accept();
        },
        &left_open);
    // Unlike the progress card's method of this name, this one blocks until the card closes, so
    // `pos` is filled in when it returns.
    card.show_centered();
    QCOMPARE(pos, QPoint(21, 34));
}

void TestCards::message_card_keeps_its_size()
{
    QString message;
    // About 2000 characters, far more than the card can show, so a layout that grew with its text
    // would change the size checked below.
    for (int i = 0; i < 60; ++i)
        message += QStringLiteral("A rather long message that wraps. ");
    AppMessageDialog card(QStringLiteral("Notice"), message, LANGUAGES().first());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QCOMPARE(card.size(), QSize(380, 188));
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("appMessageText"))->wordWrap());
    save_grab(card, GRAB_AREA, QStringLiteral("message-card-long"));
    card.close();
}

void TestCards::message_card_shows_markup_as_text_data()
{
    QTest::addColumn<QString>("label_name");
    QTest::addColumn<QString>("markup");
    // What a back end may send: a red heading with a link, a picture from the local disk (%1), or both.
    const QString heading = QStringLiteral("<h1 style='color:#ff0000'>HUGE RED</h1><a href=x>click</a>");
    // The %1 stays open here because the picture's folder is not created until the test itself
    // runs.
    const QString picture = QStringLiteral("<img src='%1'>");
    for (const QString &label : { QStringLiteral("appMessageText"), QStringLiteral("appMessageTitle") }) {
        const char *where = label == QLatin1String("appMessageText") ? "message" : "title";
        QTest::addRow("heading in the %s", where) << label << heading;
        QTest::addRow("local picture in the %s", where) << label << picture;
        QTest::addRow("heading, link and picture in the %s", where) << label << heading + picture;
    }
}

void TestCards::message_card_shows_markup_as_text()
{
    QFETCH(QString, label_name);
    QFETCH(QString, markup);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString picture = save_red_picture(folder.path());
    QVERIFY(!picture.isEmpty());
    // The heading-only rows have no place for a path, and QString::arg() warns when it finds none.
    if (markup.contains(QLatin1String("%1")))
        markup = markup.arg(picture);
    const bool in_title = label_name == QLatin1String("appMessageTitle");
    AppMessageDialog card(in_title ? markup : QStringLiteral("Notice"),
        in_title ? QStringLiteral("Details.") : markup, LANGUAGES().first());
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    auto *label = card.findChild<QLabel *>(label_name);
    QVERIFY(label);
    const QImage grab = card.grab().toImage();
    // The row's tag becomes part of the picture's name, with hyphens for spaces, so the six rows
    // do not overwrite one another.
    QVERIFY(save_grab(grab, GRAB_AREA,
        QStringLiteral("message-card-markup-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    // Neither the heading's colour nor the picture shows: the card's only warm colour is its orange badge.
    QCOMPARE(red_pixels(grab), 0);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // QLabel::text() gives back its source whether or not it is rendered as markup, so this shows
    // that nothing was stripped or escaped; the format and pixel checks cover how it is drawn.
    QCOMPARE(label->text(), markup);
    card.close();
}

QTEST_MAIN(TestCards)
#include "tst_cards.moc"
