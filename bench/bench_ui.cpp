// In-process GUI figures, with the application set up as start-up does:
// - interaction cost: a user's click and the repaint it causes, against one full repaint of the
//   same window, measured in interleaved pairs;
// - responsiveness: the spinner's tick gaps while a sign-in waits on a slow loopback server;
// - idle wake-ups: timer events delivered in 5 s after a failed sign-in and on an idle console.
//
//   corveth_bench_ui --figures console|idle-console|sign-in-language|sign-in-wait [--samples N] [--idle-ms
//   MS]
//                    [--server-delay-ms MS]
//
// Each group runs in a process of its own, so that what one leaves behind (fonts of every
// language, caches) never shows in another's figures.

#include "account/account_client.h"
#include "bench_common.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "support/test_https_server.h"
#include "widgets/language_popup.h"
#include "widgets/language_selector.h"
#include "widgets/loading_spinner.h"
#include "widgets/toggle_switch.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <thread>

namespace {

constexpr int DEFAULT_SAMPLES = 40;
constexpr int WARM_UP_SAMPLES = 5;
constexpr int DEFAULT_IDLE_MS = 5000;
constexpr int DEFAULT_SERVER_DELAY_MS = 3000;
constexpr int FLUSH_PASSES = 3;
// Lets the window system finish what showing or closing a window set off, before a count or sample.
constexpr int SETTLE_MS = 30;
constexpr int IDLE_SETTLE_MS = 1000;
constexpr int SAFETY_TIMEOUT_MS = 30000;
constexpr double INTERACTION_TARGET = 2.0;
constexpr double SPINNER_INTERVAL_MS = 80;
constexpr double SPINNER_TARGET = 2.0;

const QString ACCOUNT = QStringLiteral("bench@example.com");

double elapsed_ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1.0e6;
}

// Delivers what an interaction left queued: layout requests, polish, and the repaint itself.
void flush_paint()
{
    for (int pass = 0; pass < FLUSH_PASSES; ++pass)
        QApplication::processEvents();
}

void drop_closed_widgets()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flush_paint();
}

// Runs the event loop for `ms` with no timer of our own: a helper thread ends the loop.
void run_loop_for(int ms)
{
    QEventLoop loop;
    std::thread waker([&loop, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    waker.join();
}

bool show_and_wait(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    drop_closed_widgets();
    return true;
}

// Counts paint events anywhere in the application, so a sample shows that it painted.
class PaintCounter final : public QObject
{
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct PairResult
{
    double interaction_ms = 0;
    double full_repaint_ms = 0;
    bool painted = true;
};

// Interleaved pairs: a full repaint of `window`, then one interaction with its repaint, the
// order swapped every other pair.
PairResult measure_pairs(QWidget &window, const std::function<void(int)> &interaction, int samples)
{
    PaintCounter counter;
    std::vector<double> interactions;
    std::vector<double> repaints;
    bool painted = true;
    QElapsedTimer timer;
    for (int i = 0; i < WARM_UP_SAMPLES + samples; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool interaction_side = (side == 0) == (i % 2 == 0);
            const int paints_before = counter.paints;
            timer.start();
            if (interaction_side)
                interaction(i);
            else
                window.repaint();
            flush_paint();
            const double ms = elapsed_ms(timer);
            if (interaction_side && counter.paints == paints_before)
                painted = false;
            if (i >= WARM_UP_SAMPLES)
                (interaction_side ? interactions : repaints).push_back(ms);
        }
        drop_closed_widgets();
    }
    return { median(interactions), median(repaints), painted };
}

void print_interaction(const QString &figure, const PairResult &result)
{
    FigureRow row;
    row.figure = figure;
    row.value = milliseconds(result.interaction_ms);
    if (!result.painted)
        row.value += QStringLiteral(" (no repaint seen)");
    row.baseline = milliseconds(result.full_repaint_ms) + QStringLiteral(" (full repaint)");
    row.ratio = result.interaction_ms / result.full_repaint_ms;
    row.target = QStringLiteral("<= 2x");
    row.holds = result.painted && row.ratio <= INTERACTION_TARGET;
    print_row(row);
}

// Opens the chip's list (not timed by the caller's sample) and returns the entry for `label`.
QPushButton *open_language_entry(LanguageSelector *chip, const QString &label)
{
    QTest::mouseClick(chip, Qt::LeftButton);
    flush_paint();
    for (LanguagePopup *popup : chip->findChildren<LanguagePopup *>()) {
        if (!popup->isVisible())
            continue;
        // The list's own showing (and, on X11, its expose and grab) belongs to opening it.
        if (!QTest::qWaitForWindowExposed(popup))
            return nullptr;
        run_loop_for(SETTLE_MS);
        for (QPushButton *item : popup->findChildren<QPushButton *>()) {
            if (item->text() == label)
                return item;
        }
    }
    return nullptr;
}

// A language change as a user makes it: the click on an entry of the open list, cycling
// through every language. Opening the list is set up before the timed part.
class LanguageChanger
{
public:
    explicit LanguageChanger(LanguageSelector *chip)
        : chip(chip)
    { }

    // Called untimed before each sample, then `click` inside it.
    void prepare(int sample)
    {
        const QStringList &labels = LANGUAGES();
        const QString label = labels.at((sample + 1) % labels.size());
        entry = open_language_entry(chip, label);
        expected = label;
    }
    void click()
    {
        if (entry)
            QTest::mouseClick(entry, Qt::LeftButton);
    }
    bool changed() const { return chip->current_language == expected; }

private:
    LanguageSelector *chip;
    QPointer<QPushButton> entry;
    QString expected;
};

// measure_pairs for the language change, whose list is opened outside the timed part.
PairResult measure_language_pairs(QWidget &window, LanguageSelector *chip, int samples, bool &all_changed)
{
    LanguageChanger changer(chip);
    PaintCounter counter;
    std::vector<double> interactions;
    std::vector<double> repaints;
    bool painted = true;
    all_changed = true;
    QElapsedTimer timer;
    for (int i = 0; i < WARM_UP_SAMPLES + samples; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool interaction_side = (side == 0) == (i % 2 == 0);
            if (interaction_side)
                changer.prepare(i);
            const int paints_before = counter.paints;
            timer.start();
            if (interaction_side)
                changer.click();
            else
                window.repaint();
            flush_paint();
            const double ms = elapsed_ms(timer);
            if (interaction_side) {
                painted = painted && counter.paints > paints_before;
                all_changed = all_changed && changer.changed();
            }
            if (i >= WARM_UP_SAMPLES)
                (interaction_side ? interactions : repaints).push_back(ms);
        }
        drop_closed_widgets();
    }
    return { median(interactions), median(repaints), painted };
}

// Records when the spinner's timer fires, and dismisses the message card as a user would.
class SignInWatcher final : public QObject
{
public:
    explicit SignInWatcher(QEventLoop &done)
        : done(done)
    {
        qApp->installEventFilter(this);
    }
    ~SignInWatcher() override { qApp->removeEventFilter(this); }

    std::vector<double> ticks_ms;
    bool card_seen = false;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched->parent()
            && qobject_cast<LoadingSpinner *>(watched->parent()))
            ticks_ms.push_back(elapsed_ms(clock));
        if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("appMessageDialog")) {
            card_seen = true;
            auto *card = static_cast<QWidget *>(watched);
            QMetaObject::invokeMethod(
                this,
                [this, card = QPointer<QWidget>(card)] {
                    if (auto *ok = card
                            ? card->findChild<QPushButton *>(QStringLiteral("dialogPrimaryButton"))
                            : nullptr)
                        QTest::mouseClick(ok, Qt::LeftButton);
                    QMetaObject::invokeMethod(
                        &done, [this] { done.quit(); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop &done;
};

// Counts timer events delivered to anything in the GUI thread, by receiver.
class TimerCounter final : public QObject
{
public:
    TimerCounter() { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    int count = 0;
    std::map<QString, int> by_receiver;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++count;
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (QObject *parent = watched->parent())
                name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
            if (!watched->objectName().isEmpty())
                name += QStringLiteral(" \"") + watched->objectName() + QLatin1Char('"');
            ++by_receiver[name];
        }
        return QObject::eventFilter(watched, event);
    }
};

void print_notes(const QString &what, const TimerCounter &counter)
{
    for (const auto &entry : counter.by_receiver)
        std::fprintf(
            stderr, "  %s: %d timer events to %s\n", qPrintable(what), entry.second, qPrintable(entry.first));
}

// Settles first: what the last window change set off (on X11 the focus hand-over's one-shot
// 100 ms timer) belongs to that change, not to idling. Those events are listed, not counted.
void print_idle(const QString &figure, int idle_ms, const QString &what)
{
    {
        TimerCounter settling;
        run_loop_for(IDLE_SETTLE_MS);
        print_notes(what + QStringLiteral(", while settling (not counted)"), settling);
    }
    TimerCounter counter;
    run_loop_for(idle_ms);
    FigureRow row;
    row.figure = figure;
    row.value = QString::number(counter.count) + QStringLiteral(" timer events");
    row.baseline = QStringLiteral("0");
    row.target = QStringLiteral("0 in %1 s").arg(idle_ms / 1000.0);
    row.holds = counter.count == 0;
    print_row(row);
    print_notes(what, counter);
}

int console_figures(int samples)
{
    MainWindow console(ACCOUNT, LANGUAGES().first());
    if (!show_and_wait(console))
        return 1;

    const PairResult master = measure_pairs(
        console, [&](int) { QTest::mouseClick(console.global_switch, Qt::LeftButton); }, samples);
    print_interaction(QStringLiteral("console: master switch flip"), master);

    ToggleSwitch *tile = console.platform_toggles.value(PLATFORMS().first());
    const PairResult tile_flip = measure_pairs(
        console, [&](int) { QTest::mouseClick(tile, Qt::LeftButton); }, samples);
    print_interaction(QStringLiteral("console: one tile flip"), tile_flip);

    bool changed = false;
    const PairResult language = measure_language_pairs(console, console.language_select, samples, changed);
    if (!changed)
        std::fprintf(stderr, "console: a language change did not take\n");
    print_interaction(QStringLiteral("console: language change"), language);
    return 0;
}

int idle_console_figure(int idle_ms)
{
    MainWindow console(ACCOUNT, LANGUAGES().first());
    if (!show_and_wait(console))
        return 1;
    print_idle(QStringLiteral("idle console, timer events"), idle_ms, QStringLiteral("idle console"));
    return 0;
}

int sign_in_language_figure(int samples)
{
    LoginWindow window(QString(), LANGUAGES().first());
    if (!show_and_wait(window))
        return 1;
    bool changed = false;
    const PairResult language = measure_language_pairs(window, window.language_select, samples, changed);
    if (!changed)
        std::fprintf(stderr, "sign-in window: a language change did not take\n");
    print_interaction(QStringLiteral("sign-in window: language change"), language);
    return 0;
}

int sign_in_wait_figures(int server_delay_ms, int idle_ms)
{
    TestHttpsServer server;
    server.set_reply(QStringLiteral("/api/client/login"),
        TestReply::json(200, R"({"success": false, "message": "Wrong e-mail or password."})")
            .delayed(server_delay_ms));
    if (!server.start() || !send_without_delay(server.port())) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    test_seam::set_extra_ca_pem(server.ca_pem());
    test_seam::set_base_url(server.base_url());

    LoginWindow window(QString(), LANGUAGES().first());
    if (!show_and_wait(window))
        return 1;
    // As a user does: into each field, type, then the button.
    QTest::mouseClick(window.email_input, Qt::LeftButton);
    QTest::keyClicks(window.email_input, ACCOUNT);
    QTest::mouseClick(window.password_input, Qt::LeftButton);
    QTest::keyClicks(window.password_input, QStringLiteral("not the password"));
    flush_paint();

    QEventLoop done;
    SignInWatcher watcher(done);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &done, [&done] { done.quit(); });
    safety.start(SAFETY_TIMEOUT_MS);
    watcher.clock.start();
    QTest::mouseClick(window.login_button, Qt::LeftButton);
    const double click_returned_ms = elapsed_ms(watcher.clock);
    if (!watcher.card_seen)
        done.exec();
    safety.stop();

    std::vector<double> gaps;
    for (size_t i = 1; i < watcher.ticks_ms.size(); ++i)
        gaps.push_back(watcher.ticks_ms[i] - watcher.ticks_ms[i - 1]);
    const double largest = maximum(gaps);
    FigureRow row;
    row.figure = QStringLiteral("spinner: largest tick gap, %1 s sign-in").arg(server_delay_ms / 1000.0);
    row.value = milliseconds(largest)
        + QStringLiteral(" (%1 ticks, median %2)")
              .arg(watcher.ticks_ms.size())
              .arg(milliseconds(median(gaps)));
    row.baseline = milliseconds(SPINNER_INTERVAL_MS) + QStringLiteral(" (interval)");
    row.ratio = largest / SPINNER_INTERVAL_MS;
    row.target = QStringLiteral("<= 2x");
    row.holds = watcher.card_seen && !gaps.empty() && row.ratio <= SPINNER_TARGET;
    print_row(row);
    std::fprintf(stderr, "  the login click returned after %.1f ms; the card %s\n", click_returned_ms,
        watcher.card_seen ? "came and was dismissed" : "never came");
    if (!watcher.card_seen)
        return 1;

    drop_closed_widgets();
    print_idle(QStringLiteral("idle after failed sign-in, timer events"), idle_ms,
        QStringLiteral("after failed sign-in"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int samples = int_option(argc, argv, "--samples", DEFAULT_SAMPLES);
    const int idle_ms = int_option(argc, argv, "--idle-ms", DEFAULT_IDLE_MS);
    const int server_delay_ms = int_option(argc, argv, "--server-delay-ms", DEFAULT_SERVER_DELAY_MS);

    // Nothing here may touch the user's own session key; a failed sign-in writes nothing anyway.
    QTemporaryDir data_home;
    qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());

    // The application as start-up makes it.
    init_base_dir();
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(app_icon());
    load_style(app);

    const QString figures = option(argc, argv, "--figures");
    if (figures == QStringLiteral("console"))
        return console_figures(samples);
    if (figures == QStringLiteral("idle-console"))
        return idle_console_figure(idle_ms);
    if (figures == QStringLiteral("sign-in-language"))
        return sign_in_language_figure(samples);
    if (figures == QStringLiteral("sign-in-wait"))
        return sign_in_wait_figures(server_delay_ms, idle_ms);
    std::fprintf(stderr, "unknown --figures \"%s\"\n", qPrintable(figures));
    return 2;
}
