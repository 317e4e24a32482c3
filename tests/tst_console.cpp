/*
 * Runs the console window through clicks, language changes and direct state calls, and checks that
 * the nine platform tiles, the master switch and the summary stay in step. A new console starts
 * with all platforms on, so a test reaches another state by clicking switches, and
 * english_summary() gives the texts that belong to a number of enabled platforms. ConsoleProbe
 * counts how often labels are renamed and switches emit toggled, which shows how often the refresh
 * code ran and not just how it ended. It leaves the labels unnamed while it lives, so tests build
 * it after their setup clicks, read names from it inside its block, and read them from the labels
 * again afterwards.
 */
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/style.h"
#include "support/widget_probes.h"
#include "widgets/language_selector.h"
#include "widgets/toggle_switch.h"

#include <map>
#include <memory>
#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

namespace {

// Takes the place of a platform name where the master switch is meant: in the click steps of the
// data rows and as a key in ConsoleProbe::spies.
const QString MASTER = QStringLiteral("master");
const QString GRAB_AREA = QStringLiteral("console");

// The expected texts include Chinese and Vietnamese, so the literals are decoded explicitly as
// UTF-8.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The result keeps the order of PLATFORMS(), whatever the order of `off`.
QStringList all_but(const QStringList &off)
{
    QStringList on;
    for (const QString &platform : PLATFORMS()) {
        if (!off.contains(platform))
            on << platform;
    }
    return on;
}

// The summary a person reads, in English, with k of the nine platforms on.
struct Summary
{
    QString title;
    QString badge;
    // The object name rather than a text: the style sheet picks the badge's colours by it, so a
    // wrong name is a wrong look even when the text is right.
    QString badge_name;
    QString desc;
    QString master_text;
    QString master_name;
    QString hint;
    // True only with all nine on. In a partial state the master counts as off, which is why
    // clicking it then turns everything on.
    bool master_on = false;
};

// For example, k = 8 gives "Partially On", "8/9", "8 platforms enabled" and "8 on" with the master
// off; 9 and 0 have wordings of their own without a count in the badge.
Summary english_summary(int k)
{
    if (k == 9) {
        return { u("Protection On"), u("On"), u("enabledBadge"), u("9 platform rules loaded"), u("On"),
            u("singleSwitchValue"), u("All on"), true };
    }
    if (k > 0) {
        return { u("Partially On"), QStringLiteral("%1/9").arg(k), u("statusBadge"),
            QStringLiteral("%1 platforms enabled").arg(k), u("Partial"), u("partialSwitchValue"),
            QStringLiteral("%1 on").arg(k), false };
    }
    return { u("Protection Off"), u("Off"), u("disabledBadge"), u("Click Protection to enable all platforms"),
        u("Off"), u("inactiveText"), u("All off"), false };
}

// Sees every object name the console gives one label, also a name equal to the one it had: after each
// assignment the label is left unnamed again. The summary refresh names the badge and the master state
// text once per run, a tile look names the tile's status text and dot once, so the counts tell how often
// each ran. The last name is put back (and the label re-polished) when the watch ends.
class NameWatch
{
public:
    explicit NameWatch(QLabel *label)
        : label(label)
        , last(label->objectName())
    {
        // The name is cleared before the signal is connected, so this change is not counted.
        // `last` already holds the old name, which is what a label that is never renamed will
        // report.
        label->setObjectName(QString());
        connection = QObject::connect(label, &QObject::objectNameChanged, label, [this](const QString &name) {
            // Clearing the name below emits the signal again with an empty name. This check ends
            // that second call, which would otherwise be counted and overwrite `last`.
            if (name.isEmpty())
                return;
            ++assignments;
            last = name;
            // Qt emits objectNameChanged only when the name really changes, so the label has to be
            // unnamed again for a repeated name to be noticed. The `this->` is needed because the
            // constructor's parameter hides the member.
            this->label->setObjectName(QString());
        });
    }
    ~NameWatch()
    {
        // Disconnecting comes first; otherwise putting the name back would count as an assignment
        // and be cleared again at once.
        QObject::disconnect(connection);
        label->setObjectName(last);
        // Rules chosen by object name are not applied again when the name changes, so the label
        // needs a new polish to get its colours back.
        repolish(label);
    }
    // The connection's lambda holds `this`, and the destructor restores the label, so a copy would
    // restore it twice and be unknown to the signal. The maps below therefore hold watches through
    // unique_ptr.
    NameWatch(const NameWatch &) = delete;
    NameWatch &operator=(const NameWatch &) = delete;

    // Not owned. The destructor still writes to the label, so the watch has to end before the
    // window does.
    QLabel *const label;
    QString last;
    int assignments = 0;

private:
    QMetaObject::Connection connection;
};

// Name watches on the summary labels and on every tile, and a toggled spy on every switch.
class ConsoleProbe
{
public:
    // Needs a fully built window, since each watch dereferences its label at once. Counting starts
    // here: clicks made earlier leave no trace.
    explicit ConsoleProbe(MainWindow &window)
        : badge(window.hero_status_badge)
        , master_state(window.global_switch_status)
    {
        spies[MASTER] = std::make_unique<QSignalSpy>(window.global_switch, &ToggleSwitch::toggled);
        for (const QString &platform : PLATFORMS()) {
            status[platform] = std::make_unique<NameWatch>(window.platform_status_labels.value(platform));
            dots[platform] = std::make_unique<NameWatch>(window.platform_status_dots.value(platform));
            spies[platform] = std::make_unique<QSignalSpy>(
                window.platform_toggles.value(platform), &ToggleSwitch::toggled);
        }
    }

    // Relies on the refresh naming the badge exactly once per run; a second naming in one run
    // would read as two refreshes.
    int refreshes() const { return badge.assignments; }

    // While the probe lives, objectName() on the watched labels is empty, so tests read `last`
    // from these members.
    NameWatch badge;
    NameWatch master_state;
    std::map<QString, std::unique_ptr<NameWatch>> status;
    std::map<QString, std::unique_ptr<NameWatch>> dots;
    // Holds ten spies: nine under their platform's name and the master's under MASTER.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
};

// Records the pages the console asks the desktop to open.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Must stay a slot in a Q_OBJECT class, because QDesktopServices calls it by name.
    void open(const QUrl &url) { urls << url; }
};

QColor text_colour(const QWidget *widget)
{
    // A style sheet colour reaches the palette when the label is polished, so this shows whether
    // the rules of the label's present name have been applied.
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

class TestConsole final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> open_console(
        const QString &language = u("English"), const QString &account = u("member@example.com"));
    void click(MainWindow &window, const QString &input);
    // The two object names are passed in because the labels cannot supply them while a probe is
    // watching; the caller takes them from the probe or from the labels.
    void check_summary(
        const MainWindow &window, int enabled, const QString &badge_name, const QString &master_name);
    void check_tiles(const MainWindow &window, const QStringList &on);
    void check_platform_grid(const MainWindow &window);
    void save_grab(MainWindow &window, const QString &name);

private slots:
    void initTestCase();
    void new_console();
    void new_console_without_language_data();
    void new_console_without_language();
    void empty_account();
    void account_shown_as_plain_text();
    void transitions_data();
    void transitions();
    void look_follows_state();
    void language_change_keeps_state_data();
    void language_change_keeps_state();
    void tile_handler_passes_its_own_name_data();
    void tile_handler_passes_its_own_name();
    void unknown_platform_changes_nothing_data();
    void unknown_platform_changes_nothing();
    void platform_state_without_summary();
    void website_opens_site_root();
    void grabs();
};

std::unique_ptr<MainWindow> TestConsole::open_console(const QString &language, const QString &account)
{
    auto window = std::make_unique<MainWindow>(account, language);
    window->show();
    // QVERIFY ends in a plain return, which a function with a result cannot use, so a window that
    // is not exposed gives a warning and the test goes on.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("console window not exposed");
    return window;
}

void TestConsole::click(MainWindow &window, const QString &input)
{
    ToggleSwitch *target = input == MASTER ? window.global_switch : window.platform_toggles.value(input);
    // A failure here returns from click() alone. Callers that must not carry on check
    // QTest::currentTestFailed() afterwards.
    QVERIFY2(target, qPrintable(input));
    QTest::mouseClick(target, Qt::LeftButton);
}

void TestConsole::check_summary(
    const MainWindow &window, int enabled, const QString &badge_name, const QString &master_name)
{
    const Summary expected = english_summary(enabled);
    QCOMPARE(window.hero_status_title->text(), expected.title);
    QCOMPARE(window.hero_status_badge->text(), expected.badge);
    QCOMPARE(badge_name, expected.badge_name);
    QCOMPARE(window.hero_status_desc->text(), expected.desc);
    QCOMPARE(window.global_switch_status->text(), expected.master_text);
    QCOMPARE(master_name, expected.master_name);
    QCOMPARE(window.platform_hint->text(), expected.hint);
    // The master's state is compared as well as its text, since the two are set separately and
    // could drift apart.
    QCOMPARE(window.global_switch->checked, expected.master_on);
}

void TestConsole::check_tiles(const MainWindow &window, const QStringList &on)
{
    for (const QString &platform : PLATFORMS()) {
        // The loop goes over all platforms and not just those in `on`, so a tile that is wrongly
        // on is caught too.
        const bool is_on = on.contains(platform);
        QVERIFY2(window.platform_toggles.value(platform)->checked == is_on, qPrintable(platform));
        QCOMPARE(window.platform_status_labels.value(platform)->text(), is_on ? u("On") : u("Off"));
    }
}

void TestConsole::save_grab(MainWindow &window, const QString &name)
{
    // What the event loop does before the next paint: the layouts take the new texts and sizes.
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    // Holds at a device pixel ratio of 1; at 2 the grab of an 800x600 window would be 1600x1200.
    QCOMPARE(picture.size(), window.size());
    // The :: reaches the shared helper; without it this method's own name would hide it.
    QVERIFY(::save_grab(picture, GRAB_AREA, name));
}

void TestConsole::initTestCase()
{
    load_style(*qApp);
}

void TestConsole::new_console()
{
    auto window = open_console(u("English"), u("member@example.com"));

    QCOMPARE(window->windowTitle(), u("Corveth"));
    QCOMPARE(window->size(), QSize(800, 600));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), QSize(800, 600));
    QCOMPARE(window->maximumSize(), QSize(800, 600));
    QVERIFY(window->objectName().isEmpty());
    QCOMPARE(window->centralWidget()->objectName(), u("mainShell"));

    QCOMPARE(window->compact_title->text(), u("VIV Eravoride"));
    QCOMPARE(window->compact_title->objectName(), u("compactTitle"));
    QCOMPARE(window->compact_subtitle->text(), u("Dating platform protection UI"));
    QCOMPARE(window->compact_subtitle->objectName(), u("compactSubtitle"));
    QCOMPARE(window->logout_button->text(), u("Exit"));
    QCOMPARE(window->logout_button->objectName(), u("logoutCompactButton"));
    QCOMPARE(window->language_select->current_language, u("English"));
    QCOMPARE(window->switch_label->text(), u("Protection"));
    QCOMPARE(window->switch_label->objectName(), u("panelTitle"));
    QCOMPARE(window->platform_title->text(), u("Platforms"));
    QCOMPARE(window->platform_title->objectName(), u("panelTitle"));
    QCOMPARE(window->platform_hint->objectName(), u("mutedText"));
    QCOMPARE(window->website_button->text(), u("Website"));
    QCOMPARE(window->website_button->objectName(), u("secondaryButton"));
    QCOMPARE(window->hero_status_title->objectName(), u("singleHeroTitle"));
    QCOMPARE(window->hero_status_desc->objectName(), u("singleHeroDesc"));

    auto *account = window->findChild<QLabel *>(u("footerAccount"));
    QVERIFY(account);
    QCOMPARE(account->text(), u("member@example.com"));

    // There is a single statistic, stored under the fixed key "platform". The key is not a shown
    // text, so the same lookup works after a language change.
    QCOMPARE(window->hero_stat_keys.size(), 1);
    QCOMPARE(window->hero_stat_values.size(), 1);
    QCOMPARE(window->hero_stat_keys.value(u("platform"))->text(), u("Platform"));
    QCOMPARE(window->hero_stat_keys.value(u("platform"))->objectName(), u("cardTitle"));
    QCOMPARE(window->hero_stat_values.value(u("platform"))->text(), u("9"));
    QCOMPARE(window->hero_stat_values.value(u("platform"))->objectName(), u("singleStatValue"));

    // No probe is active here, so the labels still carry their names.
    check_summary(
        *window, 9, window->hero_status_badge->objectName(), window->global_switch_status->objectName());
    QVERIFY(window->global_switch->checked);

    check_platform_grid(*window);
}

void TestConsole::check_platform_grid(const MainWindow &window)
{
    // The three maps hold the nine platforms in order, each entry belonging to that platform's tile.
    QCOMPARE(window.platform_toggles.size(), 9);
    QCOMPARE(window.platform_status_labels.size(), 9);
    QCOMPARE(window.platform_status_dots.size(), 9);
    // The sizes alone would pass with the entries shuffled, so the keys are collected in the
    // container's own order and compared as a list.
    QStringList toggle_order;
    for (const auto &entry : window.platform_toggles)
        toggle_order << entry.first;
    QCOMPARE(toggle_order, PLATFORMS());

    auto *grid = window.centralWidget()->findChild<QFrame *>(u("singlePanel"))->findChild<QGridLayout *>();
    QVERIFY(grid);
    QCOMPARE(grid->count(), 9);
    for (int i = 0; i < PLATFORMS().size(); ++i) {
        const QString &platform = PLATFORMS().at(i);
        // Row and column come from the index: the sixth platform, i = 5, belongs at row 5 / 3 = 1,
        // column 5 % 3 = 2.
        QLayoutItem *item = grid->itemAtPosition(i / 3, i % 3);
        QVERIFY2(item && item->widget(), qPrintable(platform));
        QWidget *tile = item->widget();
        QCOMPARE(tile->objectName(), u("singlePlatformTile"));
        QCOMPARE(tile->findChild<QLabel *>(u("platformTitle"))->text(), platform);
        // Sharing a parent with the title checked above proves that the map entry controls this
        // tile; an entry stored under a neighbour's name would have another parent.
        QCOMPARE(window.platform_toggles.value(platform)->parentWidget(), tile);
        QCOMPARE(window.platform_status_labels.value(platform)->parentWidget(), tile);
        QCOMPARE(window.platform_status_dots.value(platform)->parentWidget(), tile);

        QVERIFY(window.platform_toggles.value(platform)->checked);
        QCOMPARE(window.platform_status_labels.value(platform)->text(), u("On"));
        QCOMPARE(window.platform_status_labels.value(platform)->objectName(), u("successText"));
        QCOMPARE(window.platform_status_dots.value(platform)->objectName(), u("statusDot"));

        // Three to a row, left to right and top to bottom on the screen as well.
        if (i % 3 != 0) {
            QWidget *left = grid->itemAtPosition(i / 3, i % 3 - 1)->widget();
            QCOMPARE(tile->y(), left->y());
            QVERIFY(tile->x() > left->x() + left->width());
        }
        // The first row has nothing above it; from i = 3 on, the tile three places earlier is the
        // one directly above.
        if (i >= 3) {
            QWidget *above = grid->itemAtPosition(i / 3 - 1, i % 3)->widget();
            QCOMPARE(tile->x(), above->x());
            QVERIFY(tile->y() > above->y() + above->height());
        }
    }
}

void TestConsole::new_console_without_language_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("absent") << QString();
    QTest::newRow("empty") << u("");
}

void TestConsole::new_console_without_language()
{
    QFETCH(QString, language);
    MainWindow window(u("member@example.com"), language);
    // Compared with the function's own answer instead of a fixed name, so the test holds whatever
    // language the machine uses.
    QCOMPARE(window.language_label, system_language_label());
    QCOMPARE(window.language_select->current_language, system_language_label());
    // Building the window must not show it; open_console() calls show() itself.
    QVERIFY(!window.isVisible());
}

void TestConsole::empty_account()
{
    // A missing account leaves the footer label in place but empty, and the protection state is
    // still the usual nine on.
    MainWindow window(QString(), u("English"));
    auto *account = window.findChild<QLabel *>(u("footerAccount"));
    QVERIFY(account);
    QCOMPARE(account->text(), QString());
    check_summary(
        window, 9, window.hero_status_badge->objectName(), window.global_switch_status->objectName());
}

void TestConsole::account_shown_as_plain_text()
{
    // An e-mail that reads as markup: a bold tag and an image of a real red file.
    QTemporaryDir dir;
    // The folder is removed with `dir`, so it has to outlive the grab; with the picture gone, an
    // image tag could not draw red even if it were rendered.
    QVERIFY(dir.isValid());
    const QString picture = save_red_picture(dir.path());
    QVERIFY(!picture.isEmpty());
    const QString email = u("<b>BOLD</b><img src='") + picture + u("'>@b.c");

    auto window = open_console(u("English"), email);
    auto *account = window->findChild<QLabel *>(u("footerAccount"));
    QVERIFY(account);
    QCOMPARE(account->textFormat(), Qt::PlainText);
    QCOMPARE(account->text(), email);

    QCoreApplication::processEvents();
    // Only the account label is grabbed, so colours elsewhere in the window cannot affect the
    // count.
    const QImage grab = account->grab().toImage();
    QVERIFY(::save_grab(grab, GRAB_AREA, u("account_markup")));
    QCOMPARE(red_pixels(grab), 0);
}

void TestConsole::transitions_data()
{
    // `setup` lists clicks made from the all-on start, `input` is the one click under test, and
    // `on_after` names the platforms that must be on at the end.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("on_after");

    const QStringList all = PLATFORMS();
    QTest::newRow("all on, one tile off: partial(8)")
        << QStringList() << u("Hinge") << all_but({ u("Hinge") });
    QTest::newRow("partial(8), one tile off: partial(7)")
        << QStringList { u("Hinge") } << u("Tinder") << all_but({ u("Hinge"), u("Tinder") });
    // The low counts are reached from the other side: the master turns all nine off, then Boo and
    // MeetMe go on, which makes 2. Clicking Boo again leaves MeetMe alone.
    QTest::newRow("partial(2), one tile off: partial(1)")
        << QStringList { MASTER, u("Boo"), u("MeetMe") } << u("Boo") << QStringList { u("MeetMe") };
    QTest::newRow("partial(1), last tile off: off")
        << QStringList { MASTER, u("Happn") } << u("Happn") << QStringList();
    QTest::newRow("off, one tile on: partial(1)")
        << QStringList { MASTER } << u("Bumble") << QStringList { u("Bumble") };
    // Tinder and Bumble go off, leaving 7; Tinder comes back, so Bumble is the one still missing
    // from the 8.
    QTest::newRow("partial(7), one tile on: partial(8)")
        << QStringList { u("Tinder"), u("Bumble") } << u("Tinder") << all_but({ u("Bumble") });
    // Turning on the last missing tile has to bring the master back on too, without a click on the
    // master.
    QTest::newRow("partial(8), ninth tile back on: all on")
        << QStringList { u("MeetMe") } << u("MeetMe") << all;
    QTest::newRow("all on, master off: off") << QStringList() << MASTER << QStringList();
    // From a partial state the master turns the rest on; it does not switch off the three that are
    // already on.
    QTest::newRow("partial(3), master on: all on")
        << QStringList { MASTER, u("Tinder"), u("Hily"), u("MeetMe") } << MASTER << all;
    QTest::newRow("partial(8), master on: all on") << QStringList { u("OkCupid") } << MASTER << all;
    QTest::newRow("off, master on: all on") << QStringList { MASTER } << MASTER << all;
}

void TestConsole::transitions()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, input);
    QFETCH(QStringList, on_after);

    auto window = open_console();
    // These clicks come before the probe is built, so their refreshes and signals stay out of the
    // counts.
    for (const QString &step : setup) {
        click(*window, step);
        if (QTest::currentTestFailed())
            return;
    }

    const bool master_input = input == MASTER;
    {
        ConsoleProbe probe(*window);
        click(*window, input);
        if (QTest::currentTestFailed())
            return;

        // One summary refresh per input, and only the user's own switch said anything.
        QCOMPARE(probe.refreshes(), 1);
        QCOMPARE(probe.master_state.assignments, 1);
        for (const auto &spy : probe.spies) {
            // When code moves the other switches to match, they must stay silent. A toggled signal
            // from each of them would run its handler and bring extra refreshes.
            const bool own = spy.first == input;
            QVERIFY2(spy.second->count() == (own ? 1 : 0), qPrintable(spy.first));
        }

        // The master re-applies all nine tile looks; a tile switch only its own.
        for (const QString &platform : PLATFORMS()) {
            // Reads as (master_input || platform == input) ? 1 : 0, because the conditional
            // operator binds last.
            const int looks = master_input || platform == input ? 1 : 0;
            QVERIFY2(probe.status.at(platform)->assignments == looks, qPrintable(platform));
            QVERIFY2(probe.dots.at(platform)->assignments == looks, qPrintable(platform));
            const bool is_on = on_after.contains(platform);
            // For a tile that was not renamed, `last` is the name it had when the probe was built,
            // so this also checks that untouched tiles kept the right look.
            QCOMPARE(probe.status.at(platform)->last, is_on ? u("successText") : u("inactiveText"));
            QCOMPARE(probe.dots.at(platform)->last, is_on ? u("statusDot") : u("statusDotOff"));
        }

        // Done inside the block, since the names are needed from the probe while the labels
        // themselves have none.
        check_summary(*window, int(on_after.size()), probe.badge.last, probe.master_state.last);
    }
    check_tiles(*window, on_after);
}

void TestConsole::look_follows_state()
{
    // Renamed labels take the rules of their new name at once.
    auto window = open_console();
    // The labels are fetched once and kept: a state change renames and restyles them in place.
    QLabel *tinder = window->platform_status_labels.value(u("Tinder"));
    QLabel *bumble = window->platform_status_labels.value(u("Bumble"));
    QCOMPARE(text_colour(tinder), QColor(u("#11835b")));
    QCOMPARE(text_colour(window->hero_status_badge), QColor(u("#11835b")));
    QCOMPARE(text_colour(window->global_switch_status), QColor(u("#11835b")));

    click(*window, u("Tinder"));
    QCOMPARE(text_colour(tinder), QColor(u("#6b7280")));
    QCOMPARE(text_colour(bumble), QColor(u("#11835b")));
    // With eight on, the badge and the master's state text take different colours, so a name mixed
    // up between the two would be seen.
    QCOMPARE(text_colour(window->hero_status_badge), QColor(u("#1274a8")));
    QCOMPARE(text_colour(window->global_switch_status), QColor(u("#b7791f")));

    // Eight tiles are on at this point, so the first master click turns all nine on and the second
    // turns them all off.
    click(*window, MASTER);
    click(*window, MASTER);
    QCOMPARE(text_colour(bumble), QColor(u("#6b7280")));
    QCOMPARE(text_colour(window->hero_status_badge), QColor(u("#6b7280")));
    QCOMPARE(text_colour(window->global_switch_status), QColor(u("#6b7280")));
}

void TestConsole::language_change_keeps_state_data()
{
    // The lists are compared position by position, so their order has to match the lists gathered
    // from the window in the test.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("fixed_texts");
    QTest::addColumn<QStringList>("summary_texts");
    QTest::addColumn<QStringList>("tile_texts");

    // Fixed texts: title, subtitle, Exit, master caption, panel caption, Website, stat caption.
    // Summary: title, badge, description, master state, hint. Tiles: on, off.
    QTest::newRow("简体中文") << u("简体中文")
                              << QStringList { u("DNS 保护器"), u("约会平台专用保护界面"), u("退出"),
                                     u("总保护"), u("保护平台"), u("打开官网"), u("平台") }
                              << QStringList { u("部分开启"), u("5/9"), u("已开启 5 个平台保护"), u("部分"),
                                     u("5 个开启") }
                              << QStringList { u("保护中"), u("已关闭") };
    // Here the panel caption and the statistic's caption are the same words, while English tells
    // "Platforms" from "Platform"; the repeated entry is intended.
    QTest::newRow("Tiếng Việt") << u("Tiếng Việt")
                                << QStringList { u("Bảo vệ DNS"), u("Giao diện bảo vệ app hẹn hò"),
                                       u("Thoát"), u("Bảo vệ"), u("Nền tảng"), u("Website"), u("Nền tảng") }
                                << QStringList { u("Bật một phần"), u("5/9"), u("Đã bật 5 nền tảng"),
                                       u("Một phần"), u("5 bật") }
                                << QStringList { u("Đang bật"), u("Đã tắt") };
    // Choosing the language already in use must still run the whole update once, because the test
    // expects the same counts for this row.
    QTest::newRow("English chosen again")
        << u("English")
        << QStringList { u("VIV Eravoride"), u("Dating platform protection UI"), u("Exit"), u("Protection"),
               u("Platforms"), u("Website"), u("Platform") }
        << QStringList { u("Partially On"), u("5/9"), u("5 platforms enabled"), u("Partial"), u("5 on") }
        << QStringList { u("On"), u("Off") };
}

void TestConsole::language_change_keeps_state()
{
    QFETCH(QString, language);
    QFETCH(QStringList, fixed_texts);
    QFETCH(QStringList, summary_texts);
    QFETCH(QStringList, tile_texts);

    auto window = open_console();
    // Four of nine off leaves five on, the number in the summary texts of each row. A partial
    // state is used because a rebuild that fell back to the all-on start would be noticed.
    const QStringList off { u("Tinder"), u("Badoo"), u("OkCupid"), u("Happn") };
    for (const QString &platform : off)
        click(*window, platform);
    const QStringList on = all_but(off);
    QCOMPARE(window->hero_status_badge->text(), u("5/9"));

    {
        ConsoleProbe probe(*window);
        choose_language(window->language_select, language);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(window->language_label, language);

        // A new language rewrites the texts through one refresh and one look per tile. The
        // switches are not operated, so none of the spies may record a signal.
        QCOMPARE(probe.refreshes(), 1);
        QCOMPARE(probe.master_state.assignments, 1);
        // The names stay those of a partial state; only the wording depends on the language.
        QCOMPARE(probe.badge.last, u("statusBadge"));
        QCOMPARE(probe.master_state.last, u("partialSwitchValue"));
        for (const auto &spy : probe.spies)
            QVERIFY2(spy.second->isEmpty(), qPrintable(spy.first));
        for (const QString &platform : PLATFORMS()) {
            QCOMPARE(probe.status.at(platform)->assignments, 1);
            QCOMPARE(probe.status.at(platform)->last,
                on.contains(platform) ? u("successText") : u("inactiveText"));
        }
    }

    QCOMPARE(window->language_select->current_language, language);
    // Read after the probe's block, in the order of the fixed_texts column.
    const QStringList shown_fixed { window->compact_title->text(), window->compact_subtitle->text(),
        window->logout_button->text(), window->switch_label->text(), window->platform_title->text(),
        window->website_button->text(), window->hero_stat_keys.value(u("platform"))->text() };
    QCOMPARE(shown_fixed, fixed_texts);
    // The number itself is not translated.
    QCOMPARE(window->hero_stat_values.value(u("platform"))->text(), u("9"));
    const QStringList shown_summary { window->hero_status_title->text(), window->hero_status_badge->text(),
        window->hero_status_desc->text(), window->global_switch_status->text(),
        window->platform_hint->text() };
    QCOMPARE(shown_summary, summary_texts);
    QVERIFY(!window->global_switch->checked);
    for (const QString &platform : PLATFORMS()) {
        const bool is_on = on.contains(platform);
        QVERIFY2(window->platform_toggles.value(platform)->checked == is_on, qPrintable(platform));
        // Entry 0 of tile_texts is the word for on, entry 1 the word for off.
        QCOMPARE(window->platform_status_labels.value(platform)->text(), tile_texts.at(is_on ? 0 : 1));
    }
}

void TestConsole::tile_handler_passes_its_own_name_data()
{
    // One row per platform, because a handler bound to the wrong name might still behave for some
    // tiles, such as the last one built.
    QTest::addColumn<QString>("platform");
    for (const QString &platform : PLATFORMS())
        QTest::newRow(qPrintable(platform)) << platform;
}

void TestConsole::tile_handler_passes_its_own_name()
{
    QFETCH(QString, platform);
    auto window = open_console();
    {
        ConsoleProbe probe(*window);
        click(*window, platform);
        for (const QString &other : PLATFORMS()) {
            // A handler that passed another tile's name would rename that tile's label and leave
            // the clicked one at 0.
            const int looks = other == platform ? 1 : 0;
            QVERIFY2(probe.status.at(other)->assignments == looks, qPrintable(other));
        }
        QCOMPARE(probe.status.at(platform)->last, u("inactiveText"));
        QCOMPARE(probe.refreshes(), 1);
    }
    // The probe has ended, so the labels have their names back and the summary check can read them
    // directly.
    check_tiles(*window, all_but({ platform }));
    check_summary(
        *window, 8, window->hero_status_badge->objectName(), window->global_switch_status->objectName());
}

void TestConsole::unknown_platform_changes_nothing_data()
{
    // The rows cover an unlisted name, a listed name in the wrong case, which must not match, and
    // an empty name with the opposite state.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checked");
    QTest::newRow("outside the nine, off") << u("Grindr") << false;
    QTest::newRow("lower-case tinder, off") << u("tinder") << false;
    QTest::newRow("empty name, on") << QString() << true;
}

void TestConsole::unknown_platform_changes_nothing()
{
    QFETCH(QString, name);
    QFETCH(bool, checked);

    auto window = open_console();
    // One tile is turned off first, so a call that wrongly reset the console to all on or all off
    // would change the count of 8.
    click(*window, u("Boo"));
    {
        ConsoleProbe probe(*window);
        window->_set_platform_state(name, checked);

        // The name is not found, yet the summary still runs once: the refresh does not depend on a
        // tile having changed.
        QCOMPARE(probe.refreshes(), 1);
        for (const QString &platform : PLATFORMS()) {
            QVERIFY2(probe.status.at(platform)->assignments == 0, qPrintable(platform));
            QVERIFY2(probe.dots.at(platform)->assignments == 0, qPrintable(platform));
        }
        for (const auto &spy : probe.spies)
            QVERIFY2(spy.second->isEmpty(), qPrintable(spy.first));
        check_summary(*window, 8, probe.badge.last, probe.master_state.last);
    }
    check_tiles(*window, all_but({ u("Boo") }));
}

void TestConsole::platform_state_without_summary()
{
    auto window = open_console();
    {
        ConsoleProbe probe(*window);
        // The last argument leaves the summary out. The tile takes its new look, but its switch
        // emits nothing, as the state comes from code and not from a click.
        window->_set_platform_state(u("Hily"), false, false);
        QCOMPARE(probe.refreshes(), 0);
        QCOMPARE(probe.status.at(u("Hily"))->assignments, 1);
        QCOMPARE(probe.status.at(u("Hily"))->last, u("inactiveText"));
        for (const auto &spy : probe.spies)
            QVERIFY2(spy.second->isEmpty(), qPrintable(spy.first));
    }
    QVERIFY(!window->platform_toggles.value(u("Hily"))->checked);
    // The summary and the master wait for the next refresh.
    check_summary(
        *window, 9, window->hero_status_badge->objectName(), window->global_switch_status->objectName());

    // The refresh works from the present state of the switches: with Hily already off it goes from
    // 9 to 8 without being told which tile changed.
    window->_refresh_global_status();
    check_summary(
        *window, 8, window->hero_status_badge->objectName(), window->global_switch_status->objectName());
}

void TestConsole::website_opens_site_root()
{
    UrlCatcher catcher;
    // URL handlers are registered per scheme, so this one receives the page in place of the real
    // browser.
    const QString scheme = QUrl(WEBSITE_URL()).scheme();
    // The catcher is not owned by QDesktopServices, so it has to live until the handler is unset.
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    auto window = open_console(u("简体中文"));
    QTest::mouseClick(window->website_button, Qt::LeftButton);
    // Unset before the checks, since a failing QCOMPARE returns at once and would leave the
    // handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler(scheme);

    QCOMPARE(catcher.urls.size(), 1);
    // The console is in Chinese here, which shows that the address opened does not vary with the
    // language.
    QCOMPARE(catcher.urls.first(), QUrl(WEBSITE_URL()));
    QCOMPARE(catcher.urls.first().toString(), WEBSITE_URL());
}

void TestConsole::grabs()
{
    // Pictures to look at: each summary state in English, Chinese and Vietnamese, and the other two
    // languages in a partial state.
    const QList<QPair<QString, QString>> languages {
        { u("en"), u("English") },
        { u("zh-cn"), u("简体中文") },
        { u("vi"), u("Tiếng Việt") },
        { u("zh-tw"), u("繁體中文") },
        { u("es"), u("Español") },
    };
    // The first part of each pair is a short code for the file names; the second is the label the
    // console expects.
    for (const auto &language : languages) {
        auto window = open_console(language.second, u("member@example.com"));
        // Three languages get three pictures and the other two get one, 3 * 3 + 2 = 11 in all.
        const bool all_states
            = language.first == u("en") || language.first == u("zh-cn") || language.first == u("vi");
        if (all_states)
            save_grab(*window, language.first + u("_all_on"));
        // Four tiles off give the 5/9 state in each language.
        for (const QString &platform : { u("Tinder"), u("Badoo"), u("OkCupid"), u("Happn") })
            click(*window, platform);
        save_grab(*window, language.first + u("_partial"));
        if (all_states) {
            // From 5/9 the first click turns everything on and the second turns everything off, so
            // both are needed for the last picture.
            click(*window, MASTER);
            click(*window, MASTER);
            save_grab(*window, language.first + u("_off"));
        }
    }
}

// Widgets need a QApplication, which QTEST_MAIN creates when the widgets module is in use. The moc
// file is included below because the Q_OBJECT classes are declared in a source file.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
