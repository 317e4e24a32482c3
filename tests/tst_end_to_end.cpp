// The real program in a process of its own, on a virtual X display, against the development site:
// start without a session, sign in with "remember" by typing and clicking, restart into the resumed
// console, Exit to sign-in, restart into sign-in. Input comes through the X server (xdotool), the
// window close through the WM_DELETE_WINDOW request a window manager sends.
//
// The program under test is corveth_e2e: the same sources as corveth, built for the site on
// https://localhost:CORVETH_E2E_PORT and trusting the CA in CORVETH_E2E_SITE_DIR, since the shipped
// program takes neither from its surroundings.

#include "account/session_store.h"
#include "console/main_window.h"
#include "shell/config.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "support/test_files.h"
#include "support/widget_probes.h"
#include "widgets/remember_check_box.h"

#include <cstring>
#include <memory>
#include <optional>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if defined(CORVETH_E2E_BINARY_PATH) && defined(CORVETH_E2E_SITE_DIR) && defined(CORVETH_E2E_PORT)
#define CORVETH_E2E_CONFIGURED 1
#endif

#ifdef CORVETH_E2E_CONFIGURED
namespace {

constexpr int START_WAIT_MS = 20000;
constexpr int WINDOW_WAIT_MS = 20000;
constexpr int TOOL_WAIT_MS = 10000;
constexpr int TYPING_DELAY_MS = 10;

const QString LOGIN_TITLE = QStringLiteral("Corveth - Login");
const QString CONSOLE_TITLE = QStringLiteral("Corveth");
const QString DEMO_EMAIL = QStringLiteral("demo@corveth.test");
const QString DEMO_PASSWORD = QStringLiteral("corveth-demo");

// Both talk to the X server directly; defined at the end of the file, away from Qt's names.
bool request_window_close(const QByteArray &display, quint64 window);
QImage grab_screen(const QByteArray &display);

// A virtual X display on a number the server picks itself, so parallel runs never collide.
class VirtualDisplay
{
public:
    ~VirtualDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(TOOL_WAIT_MS))
                server.kill();
        }
    }

    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24") });
        if (!server.waitForStarted(START_WAIT_MS))
            return false;
        QByteArray number;
        const bool answered = QTest::qWaitFor(
            [&] {
                number += server.readAllStandardOutput();
                return number.endsWith('\n') || server.state() == QProcess::NotRunning;
            },
            START_WAIT_MS);
        number = number.trimmed();
        if (!answered || number.isEmpty())
            return false;
        display = ':' + number;
        return true;
    }

    QString errors() { return QString::fromLocal8Bit(server.readAllStandardError()); }

    QProcess server;
    QByteArray display;
};

// The development site on the port the program was built for.
class Site
{
public:
    ~Site()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(TOOL_WAIT_MS))
                process.kill();
        }
    }

    bool start(const QString &binary, const QString &state_dir, int port)
    {
        process.start(binary,
            { QStringLiteral("--state-dir"), state_dir, QStringLiteral("--port"), QString::number(port) });
        if (!process.waitForStarted(START_WAIT_MS))
            return false;
        const QByteArray listening = "Listening on https://localhost:" + QByteArray::number(port) + '\n';
        const bool ended = QTest::qWaitFor(
            [&] {
                collect();
                return output.contains(listening) || process.state() == QProcess::NotRunning;
            },
            START_WAIT_MS);
        return ended && output.contains(listening);
    }

    // SIGTERM; every request line is printed before "Stopped.".
    bool stop()
    {
        process.terminate();
        const bool finished = process.waitForFinished(TOOL_WAIT_MS);
        collect();
        return finished && process.exitCode() == 0;
    }

    void collect()
    {
        output += process.readAllStandardOutput();
        errors += process.readAllStandardError();
    }

    // The request lines, as "METHOD path status".
    QStringList requests() const
    {
        static const QRegularExpression line(
            QStringLiteral("^\\S+ \\S+ ((?:GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH) \\S+ \\d+)$"),
            QRegularExpression::MultilineOption);
        QStringList found;
        auto matches = line.globalMatch(QString::fromUtf8(output));
        while (matches.hasNext())
            found << matches.next().captured(1);
        return found;
    }

    QProcess process;
    QByteArray output;
    QByteArray errors;
};

// Where a person would click, in window coordinates: the same windows built here, from the same
// code, style sheet and fonts, have the same fixed size and layout as in the program.
struct Layout
{
    QSize login_size;
    QPoint email;
    QPoint password;
    QPoint remember;
    QPoint login;
    QSize console_size;
    QPoint exit;
};

// One colour all over, as the bare screen of the virtual display.
bool uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

QPoint centre_in_window(const QWidget *widget)
{
    return widget->mapTo(widget->window(), widget->rect().center());
}

} // namespace

// Each step builds on the one before: stop at the first that fails.
#define STEP(statement)                                                                                      \
    do {                                                                                                     \
        statement;                                                                                           \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)
#endif

class TestEndToEnd final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sign_in_resume_exit_and_restart();
    void cleanup();

#ifdef CORVETH_E2E_CONFIGURED
private:
    // The window of `title` has the size of the same window built here, so the layouts agree.
    void check_size(const QString &title, const QSize &size);
    void start_program();
    void finish_program();
    void close_window(const QString &title);
    // Polls the X server until the window of `title` is the one visible window of the program.
    // At a fresh start the other window must never show; on a hand-over it may, until it closes.
    void wait_for_only(const QString &title, bool fresh_start);
    quint64 visible_window(const QString &title);
    // Runs xdotool on the virtual display; its output, none when it fails.
    std::optional<QByteArray> xdotool_output(const QStringList &arguments);
    void xdotool(const QStringList &arguments);
    void click(const QString &title, const QPoint &at);
    void shot(const QString &name);

    Layout layout;
    QTemporaryDir program_dir;
    QTemporaryDir user_dir;
    QString program;
    VirtualDisplay display;
    Site site;
    std::unique_ptr<QProcess> app;
    QString xdotool_path;
#endif
};

#ifndef CORVETH_E2E_CONFIGURED

void TestEndToEnd::initTestCase() { }

void TestEndToEnd::cleanup() { }

void TestEndToEnd::sign_in_resume_exit_and_restart()
{
    QSKIP("the corveth_e2e program is not configured in this build");
}

#else

void TestEndToEnd::initTestCase()
{
    QVERIFY(program_dir.isValid());
    QVERIFY(user_dir.isValid());
    const QString built = QStringLiteral(CORVETH_E2E_BINARY_PATH);
    QVERIFY2(QFileInfo(built).isExecutable(), qPrintable(built + QStringLiteral(" is not built")));
    QVERIFY2(QFileInfo::exists(QStringLiteral(CORVETH_E2E_SITE_DIR "/ca.pem")),
        "the development site's CA was not made at build time");
    xdotool_path = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!xdotool_path.isEmpty(), "xdotool is not installed (scripts/deps.sh installs it)");

    // A program folder of its own: the program finds its images and keeps runtime/ beside itself.
    program = program_dir.filePath(QStringLiteral("corveth"));
    QVERIFY(QFile::copy(built, program));
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(copy_assets(QStringLiteral(CORVETH_SOURCE_DIR "/assets"), program_dir.path()));

    // The program's per-user key lives in this home; reading the session here needs the same one.
    for (const QString &folder : { QStringLiteral(".local/share"), QStringLiteral("run") })
        QVERIFY(QDir(user_dir.path()).mkpath(folder));
    QFile::setPermissions(
        user_dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(user_dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(user_dir.filePath(QStringLiteral(".local/share"))));
    test_seam::set_base_dir(program_dir.path());

    load_style(*qApp);
    {
        LoginWindow login(QString(), QStringLiteral("English"));
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        layout.login_size = login.size();
        layout.email = centre_in_window(login.email_input);
        layout.password = centre_in_window(login.password_input);
        // On the painted box at the left, where a person aims.
        layout.remember = login.remember_check->mapTo(&login, QPoint(8, login.remember_check->height() / 2));
        layout.login = centre_in_window(login.login_button);
        MainWindow console(DEMO_EMAIL, QStringLiteral("English"));
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        layout.console_size = console.size();
        layout.exit = centre_in_window(console.logout_button);
    }

    QVERIFY2(display.start(), qPrintable(QStringLiteral("Xvfb did not start: ") + display.errors()));
    QVERIFY2(site.start(QStringLiteral(CORVETH_DEV_SITE_PATH), QStringLiteral(CORVETH_E2E_SITE_DIR),
                 CORVETH_E2E_PORT),
        qPrintable(QStringLiteral("the development site did not start on port %1 (another program on it? "
                                  "configure with -DCORVETH_E2E_PORT=...): %2")
                       .arg(CORVETH_E2E_PORT)
                       .arg(QString::fromLocal8Bit(site.errors))));
}

void TestEndToEnd::cleanup()
{
    // A failed step leaves the program running; it must not outlive the display and the site.
    if (app && app->state() != QProcess::NotRunning) {
        app->kill();
        app->waitForFinished(TOOL_WAIT_MS);
    }
}

void TestEndToEnd::check_size(const QString &title, const QSize &size)
{
    const QString geometry = QString::fromUtf8(
        xdotool_output({ QStringLiteral("getwindowgeometry"), QString::number(visible_window(title)) })
            .value_or(QByteArray()));
    QVERIFY2(geometry.contains(QStringLiteral("Geometry: %1x%2\n").arg(size.width()).arg(size.height())),
        qPrintable(geometry));
}

void TestEndToEnd::start_program()
{
    app = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display));
    environment.insert(QStringLiteral("HOME"), user_dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), user_dir.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), user_dir.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    app->setProcessEnvironment(environment);
    // Started from another folder: the program must go by the folder of its executable.
    app->setWorkingDirectory(user_dir.path());
    app->start(program, {});
    QVERIFY2(app->waitForStarted(START_WAIT_MS), qPrintable(app->errorString()));
}

void TestEndToEnd::finish_program()
{
    QVERIFY2(app->waitForFinished(WINDOW_WAIT_MS), "the program kept running after its last window closed");
    const QByteArray errors = app->readAllStandardError();
    QVERIFY2(app->exitStatus() == QProcess::NormalExit, errors.constData());
    QCOMPARE(app->exitCode(), 0);
    app.reset();
}

std::optional<QByteArray> TestEndToEnd::xdotool_output(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display));
    tool.setProcessEnvironment(environment);
    tool.start(xdotool_path, arguments);
    if (!tool.waitForFinished(TOOL_WAIT_MS) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

void TestEndToEnd::xdotool(const QStringList &arguments)
{
    QVERIFY2(xdotool_output(arguments),
        qPrintable(QStringLiteral("xdotool failed: ") + arguments.join(QLatin1Char(' '))));
}

quint64 TestEndToEnd::visible_window(const QString &title)
{
    // No match gives status 1 and no output, so 0.
    const std::optional<QByteArray> ids = xdotool_output(
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$') });
    return ids ? ids->split('\n').first().trimmed().toULongLong() : 0;
}

void TestEndToEnd::wait_for_only(const QString &title, bool fresh_start)
{
    const QString other = title == LOGIN_TITLE ? CONSOLE_TITLE : LOGIN_TITLE;
    bool other_seen = false;
    const bool shown = QTest::qWaitFor(
        [&] {
            const bool other_visible = visible_window(other) != 0;
            other_seen = other_seen || other_visible;
            return (!other_visible && visible_window(title) != 0) || app->state() == QProcess::NotRunning;
        },
        WINDOW_WAIT_MS);
    if (!shown || app->state() == QProcess::NotRunning)
        shot(QStringLiteral("failure"));
    QVERIFY2(app->state() == QProcess::Running, app->readAllStandardError().constData());
    QVERIFY2(shown, qPrintable(QStringLiteral("\"%1\" did not become the one visible window").arg(title)));
    if (fresh_start)
        QVERIFY2(!other_seen, qPrintable(QStringLiteral("\"%1\" showed at start-up").arg(other)));
}

void TestEndToEnd::click(const QString &title, const QPoint &at)
{
    const quint64 window = visible_window(title);
    QVERIFY(window);
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
        QString::number(window), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
        QStringLiteral("1") });
}

void TestEndToEnd::close_window(const QString &title)
{
    const quint64 window = visible_window(title);
    QVERIFY(window);
    QVERIFY(request_window_close(display.display, window));
}

void TestEndToEnd::shot(const QString &name)
{
    // A window is mapped before the program paints it: wait for a picture that has something on it
    // and has stopped changing.
    QImage previous;
    QImage settled;
    const bool painted = QTest::qWaitFor(
        [&] {
            const QImage now = grab_screen(display.display);
            if (!now.isNull() && now == previous && !uniform(now))
                settled = now;
            previous = now;
            return !settled.isNull();
        },
        WINDOW_WAIT_MS);
    QVERIFY2(!previous.isNull(), "the screen could not be read");
    QVERIFY(save_grab(previous, QStringLiteral("end_to_end"), name));
    QVERIFY2(painted, qPrintable(name + QStringLiteral(": nothing was painted")));
}

void TestEndToEnd::sign_in_resume_exit_and_restart()
{
    const QString session_path = SESSION_PATH();

    // 1. No session: the sign-in window, with an empty form.
    QVERIFY(!QFileInfo::exists(session_path));
    STEP(start_program());
    STEP(wait_for_only(LOGIN_TITLE, true));
    STEP(check_size(LOGIN_TITLE, layout.login_size));
    STEP(shot(QStringLiteral("1_sign_in_at_first_start")));

    // 2. Sign in with "remember", as a person does: click, type, tick, press Login.
    STEP(click(LOGIN_TITLE, layout.email));
    STEP(xdotool(
        { QStringLiteral("type"), QStringLiteral("--delay"), QString::number(TYPING_DELAY_MS), DEMO_EMAIL }));
    STEP(click(LOGIN_TITLE, layout.password));
    STEP(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QString::number(TYPING_DELAY_MS),
        DEMO_PASSWORD }));
    STEP(click(LOGIN_TITLE, layout.remember));
    STEP(shot(QStringLiteral("2_sign_in_filled")));
    STEP(click(LOGIN_TITLE, layout.login));
    STEP(wait_for_only(CONSOLE_TITLE, false));
    STEP(check_size(CONSOLE_TITLE, layout.console_size));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path), WINDOW_WAIT_MS);
    const RememberedSession signed_in = load_remembered_session();
    QCOMPARE(signed_in.email, DEMO_EMAIL);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(signed_in.token).hasMatch(),
        qPrintable(signed_in.token));
    const QByteArray first_file = file_bytes(session_path);
    QVERIFY2(!first_file.contains(signed_in.token.toUtf8()), "token stored in the clear");
    STEP(shot(QStringLiteral("3_console_after_sign_in")));
    STEP(close_window(CONSOLE_TITLE));
    STEP(finish_program());

    // 3. Restart: the remembered session is resumed, the console opens directly.
    STEP(start_program());
    STEP(wait_for_only(CONSOLE_TITLE, true));
    STEP(shot(QStringLiteral("4_console_resumed")));
    const QByteArray resumed_file = file_bytes(session_path);
    QVERIFY2(resumed_file != first_file, "the resumed session was not written again");
    QCOMPARE(load_remembered_session().email, DEMO_EMAIL);
    QCOMPARE(load_remembered_session().token, signed_in.token);

    // 4. Exit: back to sign-in, the session forgotten.
    STEP(click(CONSOLE_TITLE, layout.exit));
    STEP(wait_for_only(LOGIN_TITLE, false));
    QVERIFY(!QFileInfo::exists(session_path));
    STEP(shot(QStringLiteral("5_sign_in_after_exit")));
    STEP(close_window(LOGIN_TITLE));
    STEP(finish_program());

    // 5. Restart: sign-in again, nothing resumed.
    STEP(start_program());
    STEP(wait_for_only(LOGIN_TITLE, true));
    STEP(shot(QStringLiteral("6_sign_in_after_restart")));
    STEP(close_window(LOGIN_TITLE));
    STEP(finish_program());
    QVERIFY(!QFileInfo::exists(session_path));

    // The site saw one sign-in and one resume; Exit and the last start asked nothing.
    QVERIFY(site.stop());
    const QStringList requests = site.requests();
    QCOMPARE(requests,
        QStringList({ QStringLiteral("POST /api/client/login 200"),
            QStringLiteral("POST /api/client/session 200") }));
}

#endif

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"

#ifdef CORVETH_E2E_CONFIGURED

// Xlib's headers define names such as None, Bool and KeyPress, so they come last and alone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer
{
    void operator()(XImage *image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

bool request_window_close(const QByteArray &display_name, quint64 window)
{
    const DisplayHandle display(XOpenDisplay(display_name.constData()));
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display.get(), static_cast<Window>(window), False, NoEventMask, &event);
    XSync(display.get(), False);
    return sent != 0;
}

QImage grab_screen(const QByteArray &display_name)
{
    const DisplayHandle display(XOpenDisplay(display_name.constData()));
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes {};
    XGetWindowAttributes(display.get(), root, &attributes);
    const ImageHandle image(
        XGetImage(display.get(), root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap));
    if (!image || image->bits_per_pixel != 32)
        return {};
    QImage copy(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        std::memcpy(copy.scanLine(y), image->data + static_cast<qsizetype>(y) * image->bytes_per_line,
            static_cast<size_t>(attributes.width) * 4);
    }
    return copy;
}

} // namespace

#endif
