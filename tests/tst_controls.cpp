/*
 * Tests the toggle switch, the remember check box and the language chip with its popup list, each
 * on its own or inside a small host widget. Input is sent with QTest, and the results are read
 * from public fields, signal spies and the pixels of grabbed images. EventCounter adds what
 * signals cannot show: whether a widget was repainted, and whether an event it did not use went on
 * to its parent. Tests that depend on focus, hover or repainting first show and activate their
 * window, and wait with the QTRY macros for effects that arrive through the event loop.
 */
#include "shell/i18n.h"
#include "shell/style.h"
#include "support/widget_probes.h"
#include "widgets/language_popup.h"
#include "widgets/language_selector.h"
#include "widgets/remember_check_box.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets Qt::MouseButton be a test data column. The macro has to stand outside any namespace and
// before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// These colours carry no alpha byte, so they compare equal only to values that went through
// pixel(), which masks it off.
constexpr QRgb TRACK_ON = 0x1fbf8f;
constexpr QRgb TRACK_OFF = 0xc8d2dc;
constexpr QRgb WHITE = 0xffffff;
constexpr QRgb BLUE = 0x1274a8;
constexpr QRgb PALE_BORDER = 0x8fb8d8;
constexpr QRgb CHECKED_FILL = 0xedf8fc;
constexpr QRgb HOVER_FILL = 0xf4fbfe;

const QString GRAB_AREA = QStringLiteral("controls");

// Counts one kind of event delivered to one object.
class EventCounter final : public QObject
{
public:
    // Counting starts with construction, so events delivered earlier are left out. Qt removes the
    // filter by itself when the counter is destroyed.
    EventCounter(QObject *watched, QEvent::Type type)
        : type(type)
        , watched(watched)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // The cast holds only for key events. With only_key at 0 the test stops before it, so
        // only_key must stay 0 when paint or mouse events are counted.
        if (object == watched && event->type() == type
            && (only_key == 0 || static_cast<QKeyEvent *>(event)->key() == only_key))
            ++count;
        // Returning false lets the event go on to the watched object, so counting does not alter
        // the behaviour under test.
        return false;
    }
    int count = 0;
    int only_key = 0; // for key events: count this key only (QTest presses modifier keys too)

private:
    QEvent::Type type;
    QObject *watched;
};

// Coordinates are those of the image, which match widget coordinates at a device pixel ratio of 1.
QRgb pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

// Keyboard focus is only given inside an active window, hence the wait. A failed QVERIFY returns
// from this helper alone; the failure is recorded, but the calling test runs on.
void show_and_activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class TestControls final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void switch_paints_track_and_knob_data();
    void switch_paints_track_and_knob();
    void unchanged_set_checked_does_nothing_data();
    void unchanged_set_checked_does_nothing();
    void set_checked_from_code_is_silent();
    void set_checked_with_signal_emits_new_state();
    void switch_mouse_release_data();
    void switch_mouse_release();
    void switch_keys_data();
    void switch_keys();

    void check_box_states_data();
    void check_box_states();
    void check_box_keeps_check_box_behaviour();

    void chip_starts_with_given_or_system_language_data();
    void chip_starts_with_given_or_system_language();
    void chip_opens_list_on_left_release_only_data();
    void chip_opens_list_on_left_release_only();
    void list_placed_below_chip_right_aligned();
    void list_marks_current_language_data();
    void list_marks_current_language();
    void choosing_an_item_emits_and_deletes_list_data();
    void choosing_an_item_emits_and_deletes_list();
    void escape_closes_and_deletes_list();
    void disabled_chip_opens_nothing();
    void chip_hover_fill();
    void chip_cuts_long_label();
};

void TestControls::initTestCase()
{
    load_style(*qApp);
}

// The expected knob follows from the size: its diameter is the height minus 8, and it sits 5 from
// the left when off or 5 from the right when on. For 48x26 that is 18 wide, starting at 5 or at 48
// - 5 - 18 = 25.
void TestControls::switch_paints_track_and_knob_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("knob");
    QTest::addColumn<int>("knob_x");

    QTest::newRow("master 48x26 on") << 48 << 26 << true << 18 << 25;
    QTest::newRow("master 48x26 off") << 48 << 26 << false << 18 << 5;
    QTest::newRow("tile 30x18 on") << 30 << 18 << true << 10 << 15;
    QTest::newRow("tile 30x18 off") << 30 << 18 << false << 10 << 5;
    QTest::newRow("default 36x20 on") << 36 << 20 << true << 12 << 19;
    QTest::newRow("default 36x20 off") << 36 << 20 << false << 12 << 5;
}

// Reads single pixels on the knob, beside it and at the track's edges, so the drawing is checked
// by measure and not against a stored picture.
void TestControls::switch_paints_track_and_knob()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, on);
    QFETCH(int, knob);
    QFETCH(int, knob_x);

    ToggleSwitch sw(on, width, height);
    QCOMPARE(sw.size(), QSize(width, height));
    const QImage image = sw.grab().toImage();
    save_grab(sw, GRAB_AREA,
        QStringLiteral("switch-%1x%2-%3")
            .arg(width)
            .arg(height)
            .arg(on ? QStringLiteral("on") : QStringLiteral("off")));

    const QRgb track = on ? TRACK_ON : TRACK_OFF;
    // The knob starts 4 below the top edge, so its centre row is 4 plus half its size: row 13 for
    // the 26 high switch.
    const int mid_y = 4 + knob / 2;
    // The knob spans exactly [knob_x, knob_x + knob) on its row through the centre.
    QCOMPARE(hex(pixel(image, knob_x + knob / 2, mid_y)), hex(WHITE));
    // Taken one pixel inside the knob's edge, and the track samples below stand a pixel clear of
    // it, because the pixels on the curve itself may be blends of both colours.
    QCOMPARE(hex(pixel(image, knob_x + 1, mid_y)), hex(WHITE));
    QCOMPARE(hex(pixel(image, knob_x + knob - 2, mid_y)), hex(WHITE));
    QCOMPARE(hex(pixel(image, knob_x - 2, mid_y)), hex(track));
    QCOMPARE(hex(pixel(image, knob_x + knob + 1, mid_y)), hex(track));
    // The far end of the track, where the knob sits in the other state.
    const int other_centre = on ? 5 + knob / 2 : width - 5 - knob / 2 - 1;
    // For the 48 wide switch this is x 14 when on and x 33 when off, in both cases well clear of
    // the knob.
    QCOMPARE(hex(pixel(image, other_centre, mid_y)), hex(track));
    // Track from y 2 to height - 2: a pixel just inside its top and bottom edges on the far end.
    QCOMPARE(hex(pixel(image, other_centre, 2)), hex(track));
    // The track ends before height - 2, so height - 3 is its last full row: 23 for a height of 26.
    QCOMPARE(hex(pixel(image, other_centre, height - 3)), hex(track));
    // The outermost rows lie outside the track and must show something else, which catches a track
    // painted over the full height.
    QVERIFY(pixel(image, other_centre, 0) != track);
    QVERIFY(pixel(image, other_centre, height - 1) != track);
}

void TestControls::unchanged_set_checked_does_nothing_data()
{
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("emit_signal");
    QTest::newRow("on, silent") << true << false;
    QTest::newRow("on, with signal") << true << true;
    QTest::newRow("off, silent") << false << false;
    QTest::newRow("off, with signal") << false << true;
}

// Shows that setting the present state again neither repaints nor signals, even when a signal was
// asked for.
void TestControls::unchanged_set_checked_does_nothing()
{
    QFETCH(bool, state);
    QFETCH(bool, emit_signal);

    QWidget host;
    host.resize(200, 100);
    auto *sw = new ToggleSwitch(state);
    sw->setParent(&host);
    sw->move(10, 10);
    show_and_activate(host);

    // Two counters are needed: the host's proves that a paint round took place, and the switch's
    // has to stay at zero during it.
    EventCounter host_paints(&host, QEvent::Paint);
    EventCounter switch_paints(sw, QEvent::Paint);
    QSignalSpy toggled(sw, &ToggleSwitch::toggled);

    sw->set_checked(state, emit_signal);
    // A repaint elsewhere in the window flushes every pending update of the window together.
    host.update(QRect(150, 60, 20, 20));
    // Without this wait the zero below would mean nothing, as the event loop might not have
    // painted yet. The updated area starts at x 150, far from the switch, which ends at x 46.
    QTRY_VERIFY(host_paints.count > 0);
    QCOMPARE(switch_paints.count, 0);
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(sw->checked, state);
}

// Leaves out the second argument, which defaults to no signal, and checks that the change still
// leads to one repaint.
void TestControls::set_checked_from_code_is_silent()
{
    ToggleSwitch sw(false);
    show_and_activate(sw);
    EventCounter paints(&sw, QEvent::Paint);
    QSignalSpy toggled(&sw, &ToggleSwitch::toggled);

    sw.set_checked(true);
    QVERIFY(sw.checked);
    QTRY_COMPARE(paints.count, 1);
    QCOMPARE(toggled.count(), 0);
    // Samples the middle of the knob in its on position: it starts at x 19 and is 12 wide in the
    // default 36x20 switch.
    QCOMPARE(hex(pixel(sw.grab().toImage(), 19 + 6, 10)), hex(WHITE));
}

void TestControls::set_checked_with_signal_emits_new_state()
{
    ToggleSwitch sw(true);
    // Starts at true, so the check fails both if the slot does not run and if the signal goes out
    // before the field is updated.
    bool field_in_slot = true;
    connect(&sw, &ToggleSwitch::toggled, &sw, [&] { field_in_slot = sw.checked; });
    QSignalSpy toggled(&sw, &ToggleSwitch::toggled);

    sw.set_checked(false, true);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QCOMPARE(field_in_slot, false);
}

void TestControls::switch_mouse_release_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("release_at");
    QTest::addColumn<bool>("flips");

    QTest::newRow("left release inside") << Qt::LeftButton << QPoint(18, 10) << true;
    // The switch flips although the button was let go far outside it, which a normal push button
    // would not do.
    QTest::newRow("left release after leaving") << Qt::LeftButton << QPoint(120, 80) << true;
    QTest::newRow("right release") << Qt::RightButton << QPoint(18, 10) << false;
    QTest::newRow("middle release") << Qt::MiddleButton << QPoint(18, 10) << false;
}

// Presses at the centre of the switch in each row and varies the button and the place of release.
// The switch starts off, so a flip ends in checked being true.
void TestControls::switch_mouse_release()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, release_at);
    QFETCH(bool, flips);

    QWidget host;
    host.resize(200, 120);
    auto *sw = new ToggleSwitch(false);
    sw->setParent(&host);
    sw->move(10, 10);
    show_and_activate(host);
    // The filter sits on the host and not on the switch, so it sees only releases that are
    // delivered to the host.
    EventCounter host_releases(&host, QEvent::MouseButtonRelease);
    QSignalSpy toggled(sw, &ToggleSwitch::toggled);

    QTest::mousePress(sw, button, {}, QPoint(18, 10));
    QTest::mouseRelease(sw, button, {}, release_at);

    QCOMPARE(sw->checked, flips);
    QCOMPARE(toggled.count(), flips ? 1 : 0);
    if (flips)
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
    // A release the switch does not use goes on to its parent.
    QCOMPARE(host_releases.count, flips ? 0 : 1);
}

void TestControls::switch_keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("auto_repeat");
    QTest::addColumn<bool>("flips");

    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true;
    // Enter on the number pad arrives with the keypad modifier, so the switch must not insist on
    // having no modifiers.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false
                           << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << true;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
                                 << true;
    // Holding the key down flips the switch again with every repeat that arrives.
    QTest::newRow("auto-repeated Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true << true;
    QTest::newRow("letter A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false << false;
}

void TestControls::switch_keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, auto_repeat);
    QFETCH(bool, flips);

    QWidget host;
    host.resize(120, 60);
    auto *sw = new ToggleSwitch(true);
    sw->setParent(&host);
    show_and_activate(host);
    sw->setFocus();
    // Setting the focus may take effect only after window events are handled, and the keys below
    // are meant for the focused switch.
    QTRY_VERIFY(sw->hasFocus());
    EventCounter host_keys(&host, QEvent::KeyPress);
    // In the Shift+Space row QTest also sends a press of Shift, which the switch does not use and
    // the host receives. Without the key filter the host would count one press where none is
    // expected.
    host_keys.only_key = key;
    QSignalSpy toggled(sw, &ToggleSwitch::toggled);

    // keyClick cannot mark a press as repeated, so both events are built by hand. Starting from
    // on, the first press turns the switch off and the repeat turns it on again: two signals and
    // the starting state.
    if (auto_repeat) {
        QKeyEvent first(QEvent::KeyPress, key, modifiers, QStringLiteral(" "), false);
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QStringLiteral(" "), true);
        QApplication::sendEvent(sw, &first);
        QApplication::sendEvent(sw, &repeat);
        QCOMPARE(toggled.count(), 2);
        QVERIFY(sw->checked);
        return;
    }

    QTest::keyClick(sw, Qt::Key(key), modifiers);
    // The switch starts on, so a key that flips it leaves checked false and an ignored key leaves
    // it true.
    QCOMPARE(sw->checked, !flips);
    QCOMPARE(toggled.count(), flips ? 1 : 0);
    if (flips)
        QCOMPARE(toggled.at(0).at(0).toBool(), false);
    // A key the switch does not use must travel on to the parent, so that Escape, for example, can
    // still reach the window.
    QCOMPARE(host_keys.count, flips ? 0 : 1);
}

// The border is blue when the box is checked or focused. The fill is decided by checked first, and
// hovering only tints an unchecked box, so the row for checked with the mouse over expects the
// plain checked fill.
void TestControls::check_box_states_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QRgb>("border");
    QTest::addColumn<QRgb>("fill");

    QTest::newRow("unchecked, mouse away") << false << false << false << PALE_BORDER << WHITE;
    QTest::newRow("unchecked, mouse over") << false << false << true << PALE_BORDER << HOVER_FILL;
    QTest::newRow("unchecked, focused") << false << true << false << BLUE << WHITE;
    QTest::newRow("unchecked, focused, mouse over") << false << true << true << BLUE << HOVER_FILL;
    QTest::newRow("checked") << true << false << false << BLUE << CHECKED_FILL;
    QTest::newRow("checked, mouse over") << true << false << true << BLUE << CHECKED_FILL;
    QTest::newRow("checked, focused") << true << true << false << BLUE << CHECKED_FILL;
}

void TestControls::check_box_states()
{
    QFETCH(bool, checked);
    QFETCH(bool, focused);
    QFETCH(bool, hovered);
    QFETCH(QRgb, border);
    QFETCH(QRgb, fill);

    QWidget host;
    host.resize(260, 80);
    // A second widget that can hold the focus is needed for the unfocused rows.
    auto *other = new QPushButton(QStringLiteral("other"), &host);
    other->move(10, 44);
    auto *box = new RememberCheckBox(QStringLiteral("Remember me"), &host);
    box->setObjectName(QStringLiteral("rememberCheck"));
    // The pixel positions below assume a height of 24, in which the 17 px box is centred
    // vertically at 3.5.
    box->setGeometry(10, 10, 200, 24);
    box->setChecked(checked);
    show_and_activate(host);
    QCOMPARE(box->height(), 24);

    (focused ? static_cast<QWidget *>(box) : other)->setFocus();
    // Waits until the focus has really settled, because the picture would otherwise show the wrong
    // border.
    QTRY_COMPARE(box->hasFocus(), focused);
    if (hovered) {
        // Points at the label and not at the box, which shows that hovering counts for the whole
        // widget.
        QTest::mouseMove(box, QPoint(100, 12));
        QTRY_VERIFY(box->underMouse());
    } else {
        // The pointer keeps its place between rows, so it is moved away explicitly instead of
        // being assumed to be elsewhere.
        QTest::mouseMove(&host, QPoint(250, 70));
        QTRY_VERIFY(!box->underMouse());
    }

    const QImage image = box->grab().toImage();
    const QString name = QStringLiteral("checkbox-%1%2%3")
                             .arg(checked ? QStringLiteral("checked") : QStringLiteral("unchecked"),
                                 focused ? QStringLiteral("-focused") : QString(),
                                 hovered ? QStringLiteral("-hover") : QString());
    save_grab(image, GRAB_AREA, name);

    // Box (2, 3.5)-(19, 20.5) with a 2 px border centred on its outline.
    QCOMPARE(hex(pixel(image, 2, 12)), hex(border));
    QCOMPARE(hex(pixel(image, 18, 12)), hex(border));
    QCOMPARE(hex(pixel(image, 10, 3)), hex(border));
    QCOMPARE(hex(pixel(image, 10, 20)), hex(border));
    // Both fill samples lie inside the border and away from the strokes of the tick, so they hold
    // for checked and unchecked boxes alike.
    QCOMPARE(hex(pixel(image, 14, 16)), hex(fill));
    QCOMPARE(hex(pixel(image, 5, 6)), hex(fill));

    // The tick (6, 12) -> (9, 16) -> (15, 8): one pixel on each stroke.
    const QRgb on_short_stroke = pixel(image, 7, 13);
    const QRgb on_long_stroke = pixel(image, 11, 13);
    if (checked) {
        // The strokes run at a slant and their pixels are blended with the fill, so the colour is
        // matched with a tolerance and not exactly.
        QVERIFY2(close_to(QColor(on_short_stroke), QColor(BLUE), 40), qPrintable(hex(on_short_stroke)));
        QVERIFY2(close_to(QColor(on_long_stroke), QColor(BLUE), 40), qPrintable(hex(on_long_stroke)));
    } else {
        // An unchecked box must show bare fill at the very same points, so here the match is
        // exact.
        QCOMPARE(hex(on_short_stroke), hex(fill));
        QCOMPARE(hex(on_long_stroke), hex(fill));
    }

    // The text begins at x 29; nothing but background between the box and it.
    bool text_ink = false;
    // Looks for one pixel darker than grey 160 near the start of the label; the exact shapes
    // depend on the font and are not checked.
    for (int x = 29; x < 60 && !text_ink; ++x)
        for (int y = 0; y < 24 && !text_ink; ++y)
            text_ink = qGray(image.pixel(x, y)) < 160;
    // Without this, the gap check below would also pass for a widget that draws no text at all.
    QVERIFY(text_ink);
    // One pixel of the gap serves as the reference, so the test does not depend on what the
    // background colour is.
    const QRgb gap = image.pixel(24, 12);
    for (int x = 22; x < 28; ++x)
        for (int y = 0; y < 24; ++y)
            QCOMPARE(hex(image.pixel(x, y)), hex(gap));
}

// The box draws itself, so this makes sure that clicking, the space key, the focus policy and the
// signal still work as in a plain QCheckBox.
void TestControls::check_box_keeps_check_box_behaviour()
{
    QWidget host;
    host.resize(220, 40);
    auto *box = new RememberCheckBox(QStringLiteral("Remember me"), &host);
    box->setGeometry(10, 8, 200, 24);
    show_and_activate(host);
    QSignalSpy toggled(box, &QCheckBox::toggled);

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 12));
    QVERIFY(box->isChecked());
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!box->isChecked());
    // The click turned the box on and the space key turned it off, each with one signal.
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
}

void TestControls::chip_starts_with_given_or_system_language_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("given label") << LANGUAGES().at(3) << LANGUAGES().at(3);
    QTest::newRow("empty counts as absent") << QString(QStringLiteral("")) << system_language_label();
    QTest::newRow("none") << QString() << system_language_label();
}

void TestControls::chip_starts_with_given_or_system_language()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    // Built without a parent and not shown, so the size checked below comes from the constructor
    // and not from a layout.
    LanguageSelector chip(nullptr, given);
    QCOMPARE(chip.current_language, expected);
    QCOMPARE(chip.languages, LANGUAGES());
    QCOMPARE(chip.size(), QSize(96, 28));
    QCOMPARE(chip.objectName(), QStringLiteral("languageSelector"));
}

void TestControls::chip_opens_list_on_left_release_only_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left") << Qt::LeftButton << true;
    QTest::newRow("right") << Qt::RightButton << false;
    QTest::newRow("middle") << Qt::MiddleButton << false;
}

// Splits the click into press and release to find out which half opens the list.
void TestControls::chip_opens_list_on_left_release_only()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);

    QWidget host;
    host.resize(200, 80);
    auto *chip = new LanguageSelector(&host, LANGUAGES().first());
    chip->move(40, 10);
    show_and_activate(host);
    EventCounter host_releases(&host, QEvent::MouseButtonRelease);

    QTest::mousePress(chip, button, {}, QPoint(20, 14));
    // Nothing may open on the press alone, whichever button it is.
    QVERIFY(!chip->findChild<LanguagePopup *>());
    QTest::mouseRelease(chip, button, {}, QPoint(20, 14));

    // The list is a child of the chip, so findChild tells whether one exists without a public
    // accessor.
    auto *popup = chip->findChild<LanguagePopup *>();
    QCOMPARE(popup != nullptr, opens);
    // The chip uses up only the left release; the others have to reach the host.
    QCOMPARE(host_releases.count, opens ? 0 : 1);
    if (popup) {
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->windowFlags() & (Qt::Popup | Qt::FramelessWindowHint),
            Qt::WindowFlags(Qt::Popup | Qt::FramelessWindowHint));
        // An open popup takes the mouse and keyboard input, so it is closed before the test ends.
        popup->close();
    }
}

void TestControls::list_placed_below_chip_right_aligned()
{
    QWidget host;
    host.setGeometry(300, 200, 320, 120);
    auto *chip = new LanguageSelector(&host, LANGUAGES().first());
    chip->move(200, 12);
    show_and_activate(host);

    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(20, 14));
    auto *popup = chip->findChild<LanguagePopup *>();
    QVERIFY(popup);
    // The position and size are read only once the window system has shown the list.
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    save_grab(*popup, GRAB_AREA, QStringLiteral("popup"));

    QCOMPARE(popup->size(), QSize(128, 166));
    const QPoint chip_bottom_right = chip->mapToGlobal(QPoint(chip->width(), chip->height()));
    // The list is 128 wide and the chip 96, so it starts 32 to the left of the chip to line up
    // their right edges, and 7 below the chip's 28 px height.
    QCOMPARE(popup->pos(), chip->mapToGlobal(QPoint(96 - 128, 28 + 7)));
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1 to reach the edge.
    QCOMPARE(popup->geometry().right() + 1, chip_bottom_right.x());
    QCOMPARE(popup->geometry().top(), chip_bottom_right.y() + 7);

    const auto items = popup->findChildren<QPushButton *>();
    QStringList texts;
    for (const QPushButton *item : items) {
        texts << item->text();
        QCOMPARE(item->height(), 26);
        QVERIFY(item->isFlat());
    }
    // Compares the order as well as the texts, relying on findChildren returning the buttons in
    // the order they were added.
    QCOMPARE(texts, LANGUAGES());
    popup->close();
}

// An index of -1 matches no button, so those rows expect a list with no active item. The
// upper-case row shows that labels are matched case-sensitively.
void TestControls::list_marks_current_language_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("active_index");
    QTest::newRow("first label") << LANGUAGES().at(0) << 0;
    QTest::newRow("last label") << LANGUAGES().last() << int(LANGUAGES().size() - 1);
    QTest::newRow("label outside the list") << QStringLiteral("Klingon") << -1;
    QTest::newRow("case differs") << LANGUAGES().at(0).toUpper() << -1;
}

void TestControls::list_marks_current_language()
{
    QFETCH(QString, current);
    QFETCH(int, active_index);

    QWidget host;
    auto *chip = new LanguageSelector(&host, current);
    host.resize(200, 80);
    show_and_activate(host);
    QTest::mouseClick(chip, Qt::LeftButton);
    auto *popup = chip->findChild<LanguagePopup *>();
    QVERIFY(popup);

    const auto items = popup->findChildren<QPushButton *>();
    // Checked before the loop, which runs over the buttons found and would pass without checking
    // anything if there were none.
    QCOMPARE(items.size(), LANGUAGES().size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items.at(i)->objectName(),
            i == active_index ? QStringLiteral("languagePopupItemActive")
                              : QStringLiteral("languagePopupItem"));
    popup->close();
}

void TestControls::choosing_an_item_emits_and_deletes_list_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("chosen");
    QTest::newRow("another label") << 0 << 4;
    // Choosing the label already shown still has to send languageChanged once and not be swallowed
    // as no change.
    QTest::newRow("the label already shown") << 2 << 2;
}

void TestControls::choosing_an_item_emits_and_deletes_list()
{
    QFETCH(int, shown);
    QFETCH(int, chosen);

    QWidget host;
    host.resize(200, 80);
    auto *chip = new LanguageSelector(&host, LANGUAGES().at(shown));
    chip->move(90, 10);
    show_and_activate(host);
    QSignalSpy changed(chip, &LanguageSelector::languageChanged);

    QTest::mouseClick(chip, Qt::LeftButton);
    // QPointer turns null when the list is deleted, which is how the test observes the deletion. A
    // plain pointer would be left dangling.
    QPointer<LanguagePopup> popup = chip->findChild<LanguagePopup *>();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QPushButton *item = popup->findChildren<QPushButton *>().at(chosen);
    QTest::mouseClick(item, Qt::LeftButton);

    // Checked right after the click with no waiting, so the signal has to be sent during the click
    // itself.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), LANGUAGES().at(chosen));
    QCOMPARE(chip->current_language, LANGUAGES().at(chosen));
    // Right after the click the list may be deleted already or merely hidden; both are accepted
    // here, and the next line waits for the deletion.
    QVERIFY(!popup || !popup->isVisible());
    QTRY_VERIFY(popup.isNull());

    // The next click builds a fresh list with the new active item.
    QTest::mouseClick(chip, Qt::LeftButton);
    // Only meaningful because the old list is known to be gone; otherwise findChild might return
    // that one.
    auto *second = chip->findChild<LanguagePopup *>();
    QVERIFY(second);
    QCOMPARE(second->findChildren<QPushButton *>().at(chosen)->objectName(),
        QStringLiteral("languagePopupItemActive"));
    second->close();
}

void TestControls::escape_closes_and_deletes_list()
{
    QWidget host;
    host.resize(200, 80);
    auto *chip = new LanguageSelector(&host, LANGUAGES().first());
    show_and_activate(host);
    QSignalSpy changed(chip, &LanguageSelector::languageChanged);

    QTest::mouseClick(chip, Qt::LeftButton);
    QPointer<LanguagePopup> popup = chip->findChild<LanguagePopup *>();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTest::keyClick(popup, Qt::Key_Escape);
    // Closing the list has to destroy it too, or lists would pile up under the chip with each
    // opening.
    QTRY_VERIFY(popup.isNull());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(chip->current_language, LANGUAGES().first());
}

// A disabled chip must ignore the click and yet look exactly as it does when enabled.
void TestControls::disabled_chip_opens_nothing()
{
    QWidget host;
    host.resize(200, 80);
    auto *chip = new LanguageSelector(&host, LANGUAGES().first());
    chip->move(10, 10);
    show_and_activate(host);
    // Takes the pointer off the chip before the first picture, so that a hover tint does not enter
    // the comparison.
    QTest::mouseMove(&host, QPoint(190, 70));
    const QImage enabled_look = chip->grab().toImage();
    chip->setEnabled(false);

    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(!chip->findChild<LanguagePopup *>());
    // The click put the pointer on the chip, so it is moved off again to compare like with like.
    QTest::mouseMove(&host, QPoint(190, 70));
    QCOMPARE(chip->grab().toImage(), enabled_look);
}

void TestControls::chip_hover_fill()
{
    QWidget host;
    host.resize(200, 80);
    auto *chip = new LanguageSelector(&host, LANGUAGES().first());
    chip->move(10, 10);
    show_and_activate(host);

    QTest::mouseMove(&host, QPoint(190, 70));
    QTRY_VERIFY(!chip->underMouse());
    // grab() makes the chip paint as well and is counted, so the counter is set back to 0 before
    // each step that waits for a repaint.
    EventCounter paints(chip, QEvent::Paint);
    const QImage away = chip->grab().toImage();
    save_grab(*chip, GRAB_AREA, QStringLiteral("chip"));
    QCOMPARE(hex(pixel(away, 6, 20)), QStringLiteral("#ffffff"));
    QCOMPARE(hex(pixel(away, 0, 14)), QStringLiteral("#b8d8e8"));
    QCOMPARE(hex(pixel(away, 95, 14)), QStringLiteral("#b8d8e8"));

    paints.count = 0;
    QTest::mouseMove(chip, QPoint(50, 14));
    QTRY_VERIFY(chip->underMouse());
    // Waits for the repaint that hovering itself causes. Taking the picture first would hide a
    // missing one, because grab() paints afresh.
    QTRY_VERIFY(paints.count > 0);
    const QImage over = chip->grab().toImage();
    save_grab(*chip, GRAB_AREA, QStringLiteral("chip-hover"));
    QCOMPARE(hex(pixel(over, 6, 20)), QStringLiteral("#f8fcfe"));
    // Only the inside changes colour under the mouse; the border stays the same.
    QCOMPARE(hex(pixel(over, 0, 14)), QStringLiteral("#b8d8e8"));

    paints.count = 0;
    QTest::mouseMove(&host, QPoint(190, 70));
    QTRY_VERIFY(paints.count > 0);
    // The whole picture has to return to what it was, so no trace of the hover look may remain.
    QCOMPARE(chip->grab().toImage(), away);
}

void TestControls::chip_cuts_long_label()
{
    // The label is made too long for the 96 px wide chip on purpose.
    LanguageSelector chip(nullptr, QStringLiteral("Tiếng Việt Tiếng Việt"));
    const QImage image = chip.grab().toImage();
    save_grab(chip, GRAB_AREA, QStringLiteral("chip-long-label"));
    bool ink_before_edge = false;
    // Looks for ink in the last 16 columns before the cut, so a label that was dropped or cut far
    // too early fails.
    for (int x = 60; x < 76; ++x)
        for (int y = 4; y < 24; ++y)
            ink_before_edge = ink_before_edge || pixel(image, x, y) != 0xffffff;
    QVERIFY(ink_before_edge);
    // Text stops at x 76; the chevron only starts at row 12, so the band above it stays blank.
    for (int x = 76; x < 90; ++x)
        for (int y = 3; y < 11; ++y)
            QCOMPARE(hex(pixel(image, x, y)), QStringLiteral("#ffffff"));
}

// Starts a QApplication and runs the slots. The moc include after it is required because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
