// Start-up of whole processes: the first complete paint of the first window as the X server sees it,
// the wall time and the peak memory. Two baselines, the empty default window and the same window
// without OpenGL probing, against the program's start-up with no remembered session (sign-in
// window) and with one that a loopback back end accepts (console). Runs are interleaved, so drift of
// the machine hits all four alike. Each run goes through the first-paint watcher, which spawns it.
//
//   corveth_bench_startup --probe PATH --baseline PATH --watcher PATH --assets DIR [--runs N]

#include "account/session_store.h"
#include "bench_common.h"
#include "shell/config.h"
#include "support/test_https_server.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace {

constexpr int DEFAULT_RUNS = 15;
constexpr int WARM_UP_ROUNDS = 2;
constexpr int RUN_TIMEOUT_MS = 60000;
constexpr double START_UP_TARGET = 1.3;
constexpr double SIGN_IN_PAINT_TARGET = 1.0;
constexpr double SIGN_IN_PAINT_NO_PROBING_TARGET = 2.5;
constexpr double CONSOLE_PAINT_TARGET = 1.3;
constexpr double MEMORY_TARGET = 0.7;
constexpr double KIB_PER_MIB = 1024.0;

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QByteArray SESSION_TOKEN = "bench-session-token";
const QString GL_INTEGRATION = QStringLiteral("QT_XCB_GL_INTEGRATION");

struct Run
{
    // Below 0 when there was no X display to watch.
    double first_paint_ms = -1;
    double wall_ms = 0;
    double peak_rss_kib = 0;
};

struct Kind
{
    QStringList command;
    QProcessEnvironment environment;
};

// One run through the watcher, which times it from just before the exec.
bool run_watched(const QString &watcher, const Kind &kind, Run &run)
{
    QProcess process;
    process.setProcessEnvironment(kind.environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(watcher, QStringList { QStringLiteral("--") } + kind.command);
    if (!process.waitForFinished(RUN_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s could not be measured\n", qPrintable(kind.command.first()));
        return false;
    }
    const QString line = QString::fromLocal8Bit(process.readAllStandardOutput());
    static const QRegularExpression fields(
        QStringLiteral("first_paint_ms=(\\S+) wall_ms=(\\S+) peak_rss_kib=(\\S+)"));
    const QRegularExpressionMatch match = fields.match(line);
    if (!match.hasMatch())
        return false;
    run.first_paint_ms = match.captured(1).toDouble();
    run.wall_ms = match.captured(2).toDouble();
    run.peak_rss_kib = match.captured(3).toDouble();
    return true;
}

// Copies files first, then calls itself for each subfolder. QFile::copy refuses to overwrite, so
// the target must not hold files of the same names. The first failure stops the copy and leaves
// what was already written.
bool copy_folder(const QString &from, const QString &to)
{
    const QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(name), to + QLatin1Char('/') + name))
            return false;
    }
    for (const QString &name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!copy_folder(source.filePath(name), to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Divides run i by baseline run i, both from the same round, then takes the median, so drift
// between rounds largely cancels out. The field pointer picks time or memory: walls of 120 and 260
// ms over baselines of 100 and 200 ms give 1.2 and 1.3, hence 1.25.
double ratio_of_rounds(const std::vector<Run> &runs, const std::vector<Run> &baseline, double Run::*field)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < runs.size() && i < baseline.size(); ++i)
        ratios.push_back(runs[i].*field / baseline[i].*field);
    return median(ratios);
}

std::vector<double> values(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> out;
    for (const Run &run : runs)
        out.push_back(run.*field);
    return out;
}

// 51200 KiB prints as "50.0 MiB".
QString mebibytes(double kib)
{
    return QString::number(kib / KIB_PER_MIB, 'f', 1) + QStringLiteral(" MiB");
}

// One figure of the program's runs against both baselines.
struct Comparison
{
    const std::vector<Run> &runs;
    const std::vector<Run> &base;
    const std::vector<Run> &base_no_probing;
    double Run::*field;
    QString (*format)(double);
};

FigureRow compared(const QString &figure, const Comparison &with)
{
    FigureRow row;
    row.figure = figure;
    row.value = with.format(median(values(with.runs, with.field)));
    row.baseline = with.format(median(values(with.base, with.field)));
    row.ratio = ratio_of_rounds(with.runs, with.base, with.field);
    row.baseline2 = with.format(median(values(with.base_no_probing, with.field)));
    row.ratio2 = ratio_of_rounds(with.runs, with.base_no_probing, with.field);
    row.has_target = false;
    return row;
}

bool all_painted(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        if (run.first_paint_ms < 0)
            return false;
    }
    return !runs.empty();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString probe = option(argc, argv, "--probe");
    const QString baseline = option(argc, argv, "--baseline");
    const QString watcher = option(argc, argv, "--watcher");
    const QString assets = option(argc, argv, "--assets");
    const int runs = int_option(argc, argv, "--runs", DEFAULT_RUNS);
    if (probe.isEmpty() || baseline.isEmpty() || watcher.isEmpty() || assets.isEmpty()) {
        std::fprintf(stderr,
            "usage: corveth_bench_startup --probe PATH --baseline PATH --watcher PATH --assets DIR [--runs "
            "N]\n");
        return 2;
    }

    // The per-user key of the remembered session goes to a data folder of this run alone.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());

    // Two program folders, each with the images the program reads.
    const QString sign_in_dir = root.filePath(QStringLiteral("sign-in"));
    const QString console_dir = root.filePath(QStringLiteral("console"));
    if (!copy_folder(assets, sign_in_dir + QStringLiteral("/assets"))
        || !copy_folder(assets, console_dir + QStringLiteral("/assets"))
        || !QDir().mkpath(console_dir + QStringLiteral("/runtime"))) {
        std::fprintf(stderr, "cannot prepare the program folders\n");
        return 1;
    }
    test_seam::set_base_dir(console_dir);
    if (!save_remembered_session(ACCOUNT, QString::fromLatin1(SESSION_TOKEN))) {
        std::fprintf(stderr, "cannot write the remembered session\n");
        return 1;
    }

    TestHttpsServer server;
    server.set_reply(QStringLiteral("/api/client/session"),
        TestReply::json(200,
            R"({"success": true, "token": ")" + SESSION_TOKEN
                + R"(", "user": {"email": "bench@example.com"}})"));
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    if (!send_without_delay(server.port())) {
        std::fprintf(stderr, "cannot find the loopback server's socket\n");
        return 1;
    }
    const QString ca_file = root.filePath(QStringLiteral("ca.pem"));
    if (!write_bytes(ca_file, server.ca_pem()))
        return 1;

    // Everything starts as for a user who has not chosen the GL integration; the second baseline
    // is the same empty window with the probing turned off.
    QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
    if (user.contains(GL_INTEGRATION))
        std::fprintf(stderr, "  %s=%s is not passed on: the runs start as for a user who has not set it\n",
            qPrintable(GL_INTEGRATION), qPrintable(user.value(GL_INTEGRATION)));
    user.remove(GL_INTEGRATION);
    QProcessEnvironment no_probing = user;
    no_probing.insert(GL_INTEGRATION, QStringLiteral("none"));

    const Kind kinds[] = {
        { { baseline }, user },
        { { baseline }, no_probing },
        { { probe, QStringLiteral("--base-dir"), sign_in_dir }, user },
        { { probe, QStringLiteral("--base-dir"), console_dir, QStringLiteral("--base-url"), server.base_url(),
              QStringLiteral("--ca-file"), ca_file },
            user },
    };
    constexpr int KINDS = 4;
    std::vector<Run> measured[KINDS];

    for (int round = 0; round < WARM_UP_ROUNDS + runs; ++round) {
        Run results[KINDS];
        // Rotate who goes first, so that no kind always follows the same one.
        for (int step = 0; step < KINDS; ++step) {
            const int kind = (round + step) % KINDS;
            if (!run_watched(watcher, kinds[kind], results[kind]))
                return 1;
        }
        if (round < WARM_UP_ROUNDS)
            continue;
        for (int kind = 0; kind < KINDS; ++kind)
            measured[kind].push_back(results[kind]);
    }

    // Every console run asked the back end once; the sign-in runs asked nothing.
    const int expected_requests = WARM_UP_ROUNDS + runs;
    if (server.request_count() != expected_requests) {
        std::fprintf(stderr, "expected %d session calls, the server saw %d\n", expected_requests,
            server.request_count());
        return 1;
    }

    const std::vector<Run> &base = measured[0];
    const std::vector<Run> &base_no_probing = measured[1];
    const std::vector<Run> &sign_in = measured[2];
    const std::vector<Run> &console = measured[3];

    FigureRow row = compared(QStringLiteral("start-up, sign-in window (whole process)"),
        { sign_in, base, base_no_probing, &Run::wall_ms, milliseconds });
    row.target = QStringLiteral("<= 1.3x");
    row.has_target = true;
    row.holds = row.ratio <= START_UP_TARGET;
    print_row(row);

    print_row(compared(QStringLiteral("start-up, resumed console (whole process)"),
        { console, base, base_no_probing, &Run::wall_ms, milliseconds }));

    const bool painted
        = all_painted(base) && all_painted(base_no_probing) && all_painted(sign_in) && all_painted(console);
    if (painted) {
        row = compared(QStringLiteral("first paint, sign-in window"),
            { sign_in, base, base_no_probing, &Run::first_paint_ms, milliseconds });
        row.target = QStringLiteral("<= 1.0x and <= 2.5x");
        row.has_target = true;
        row.holds = row.ratio <= SIGN_IN_PAINT_TARGET && row.ratio2 <= SIGN_IN_PAINT_NO_PROBING_TARGET;
        print_row(row);

        row = compared(QStringLiteral("first paint, resumed console"),
            { console, base, base_no_probing, &Run::first_paint_ms, milliseconds });
        row.target = QStringLiteral("<= 1.3x");
        row.has_target = true;
        row.holds = row.ratio <= CONSOLE_PAINT_TARGET;
        print_row(row);
    } else {
        // Only an X server reports damage; Qt's offscreen platform paints into memory alone.
        std::fprintf(stderr, "  first paint: not measured, no X display\n");
    }

    for (const auto &[figure, runs_of] : { std::pair { QStringLiteral("peak RSS, sign-in window"), &sign_in },
             std::pair { QStringLiteral("peak RSS, resumed console"), &console } }) {
        row = compared(figure, { *runs_of, base, base_no_probing, &Run::peak_rss_kib, mebibytes });
        row.target = QStringLiteral("<= 0.7x");
        row.has_target = true;
        row.holds = row.ratio <= MEMORY_TARGET;
        print_row(row);
    }
    return 0;
}
