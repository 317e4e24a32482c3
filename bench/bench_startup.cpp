// Start-up wall time and peak memory of whole processes: the baseline, the program's start-up
// with no remembered session (sign-in window), and with a remembered session that a loopback
// back end accepts (console). Runs are interleaved, so drift of the machine hits all three alike.
//
//   corveth_bench_startup --probe PATH --baseline PATH --assets DIR [--runs N]

#include "account/session_store.h"
#include "bench_common.h"
#include "shell/config.h"
#include "support/test_https_server.h"

#include <cstdio>
#include <ctime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Handed to posix_spawn, so the children inherit the XDG_DATA_HOME that main sets.
extern char **environ;

namespace {

constexpr int DEFAULT_RUNS = 15;
// These rounds run all three commands but are not kept. They still reach the server, so the
// request check in main counts them.
constexpr int WARM_UP_ROUNDS = 2;
constexpr double START_UP_TARGET = 1.3;
constexpr double MEMORY_TARGET = 1.3;
constexpr double KIB_PER_MIB = 1024.0;

const QString ACCOUNT = QStringLiteral("bench@example.com");
const QByteArray SESSION_TOKEN = "bench-session-token";

struct Run
{
    double wall_ms = 0;
    double peak_rss_kib = 0;
};

// Uses the monotonic clock, so a change of the system time during a run cannot distort a
// difference.
double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

// Whole process, from before the exec to after the exit; peak resident set from the kernel.
bool run_process(const QStringList &command, Run &run)
{
    // args holds pointers into these byte arrays, so storage is filled completely first and has to
    // outlive the spawn.
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(part.toLocal8Bit());
    std::vector<char *> args;
    for (QByteArray &part : storage)
        args.push_back(part.data());
    // The argument array of a new process must end with a null pointer.
    args.push_back(nullptr);

    const double start = now_ms();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first part of the command has to be a path to the
    // program.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return false;
    }
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, and one big run would hide the later ones.
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run.wall_ms = now_ms() - start;
    // Linux gives ru_maxrss in KiB, which mebibytes() relies on.
    run.peak_rss_kib = usage.ru_maxrss;
    // A crash or a non-zero exit voids the sample. The message prints the raw wait status, so an
    // exit code of 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", args[0], status);
        return false;
    }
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString probe = option(argc, argv, "--probe");
    const QString baseline = option(argc, argv, "--baseline");
    const QString assets = option(argc, argv, "--assets");
    const int runs = int_option(argc, argv, "--runs", DEFAULT_RUNS);
    if (probe.isEmpty() || baseline.isEmpty() || assets.isEmpty()) {
        std::fprintf(
            stderr, "usage: corveth_bench_startup --probe PATH --baseline PATH --assets DIR [--runs N]\n");
        return 2;
    }

    // The per-user key of the remembered session goes to a data folder of this run alone.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Has to come before the session is saved and before any child starts, so that this process
    // and the probes use the same data folder.
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());

    // Two program folders, each with the images the program reads.
    const QString sign_in_dir = root.filePath(QStringLiteral("sign-in"));
    // Only this folder receives a remembered session; the sign-in folder stays without one, which
    // is what sets the two probe runs apart.
    const QString console_dir = root.filePath(QStringLiteral("console"));
    if (!copy_folder(assets, sign_in_dir + QStringLiteral("/assets"))
        || !copy_folder(assets, console_dir + QStringLiteral("/assets"))
        || !QDir().mkpath(console_dir + QStringLiteral("/runtime"))) {
        std::fprintf(stderr, "cannot prepare the program folders\n");
        return 1;
    }
    // Points this process at the console folder, so that the session is saved where the probe
    // started with the same --base-dir looks for it.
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
    // The probe is a separate process, out of reach of settings made in this one, so it gets the
    // server's certificate as a file and the address as an argument.
    const QString ca_file = root.filePath(QStringLiteral("ca.pem"));
    if (!write_bytes(ca_file, server.ca_pem()))
        return 1;

    // The position is the kind used from here on: 0 is the baseline, 1 the sign-in window, 2 the
    // resumed console. measured and the names given to its entries below follow this order.
    const QStringList commands[] = {
        { baseline },
        { probe, QStringLiteral("--base-dir"), sign_in_dir },
        { probe, QStringLiteral("--base-dir"), console_dir, QStringLiteral("--base-url"), server.base_url(),
            QStringLiteral("--ca-file"), ca_file },
    };
    // Must equal the number of commands above.
    constexpr int KINDS = 3;
    std::vector<Run> measured[KINDS];

    for (int round = 0; round < WARM_UP_ROUNDS + runs; ++round) {
        Run results[KINDS];
        // Rotate who goes first, so that no kind always follows the same one.
        for (int step = 0; step < KINDS; ++step) {
            // Round 0 runs kinds 0, 1, 2; round 1 runs 1, 2, 0; round 2 runs 2, 0, 1.
            const int kind = (round + step) % KINDS;
            if (!run_process(commands[kind], results[kind]))
                return 1;
        }
        // Results are stored only once the whole round has succeeded, so index i means the same
        // round in all three lists, as ratio_of_rounds needs.
        if (round < WARM_UP_ROUNDS)
            continue;
        for (int kind = 0; kind < KINDS; ++kind)
            measured[kind].push_back(results[kind]);
    }

    // Every console run asked the back end once; the sign-in runs asked nothing.
    const int expected_requests = WARM_UP_ROUNDS + runs;
    // With the default of 15 runs this is 2 + 15 = 17. Any other count means that the console runs
    // did not each make exactly one session call, so their figures would not measure what the rows
    // say.
    if (server.request_count() != expected_requests) {
        std::fprintf(stderr, "expected %d session calls, the server saw %d\n", expected_requests,
            server.request_count());
        return 1;
    }

    const std::vector<Run> &base = measured[0];
    const std::vector<Run> &sign_in = measured[1];
    const std::vector<Run> &console = measured[2];
    const QString base_wall = milliseconds(median(values(base, &Run::wall_ms)));
    const QString base_rss = mebibytes(median(values(base, &Run::peak_rss_kib)));

    // One row object serves all four figures, so a field that is not set again keeps its value
    // from the row before. The ratio is a median of per-round ratios and can differ slightly from
    // value divided by baseline.
    FigureRow row;
    row.figure = QStringLiteral("start-up, sign-in window");
    row.value = milliseconds(median(values(sign_in, &Run::wall_ms)));
    row.baseline = base_wall;
    row.ratio = ratio_of_rounds(sign_in, base, &Run::wall_ms);
    row.target = QStringLiteral("<= 1.3x");
    row.holds = row.ratio <= START_UP_TARGET;
    print_row(row);

    row.figure = QStringLiteral("start-up, resumed console");
    row.value = milliseconds(median(values(console, &Run::wall_ms)));
    row.ratio = ratio_of_rounds(console, base, &Run::wall_ms);
    // Prints "-" for both target and verdict, whatever the sign-in row left in those fields. The
    // baseline is still base_wall.
    row.has_target = false;
    print_row(row);

    row.figure = QStringLiteral("peak RSS, sign-in window");
    row.value = mebibytes(median(values(sign_in, &Run::peak_rss_kib)));
    row.baseline = base_rss;
    row.ratio = ratio_of_rounds(sign_in, base, &Run::peak_rss_kib);
    row.target = QStringLiteral("<= 1.3x");
    // Switched back on after the console row, or this target would print as "-".
    row.has_target = true;
    row.holds = row.ratio <= MEMORY_TARGET;
    print_row(row);

    // Keeps the memory baseline and the target text of the row above; only the figure, value,
    // ratio and verdict are new.
    row.figure = QStringLiteral("peak RSS, resumed console");
    row.value = mebibytes(median(values(console, &Run::peak_rss_kib)));
    row.ratio = ratio_of_rounds(console, base, &Run::peak_rss_kib);
    row.holds = row.ratio <= MEMORY_TARGET;
    print_row(row);
    return 0;
}
