/*
 * Runs a local HTTPS site in the foreground until SIGINT or SIGTERM arrives. Control goes straight
 * down main: signals are blocked, options are read, certificates are made or checked, then the
 * site is built, bound and run. Two flags can end the program early with only the certificate work
 * or the CA path. The main thread serves while a second thread waits for a stop signal, and the
 * two share the site and an atomic flag. The signal mask must be set before any thread starts.
 */
#include "certificates.h"
#include "dev_site.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

constexpr int default_port = 8443;
constexpr char demo_email[] = "demo@corveth.test";
constexpr char demo_password[] = "corveth-demo";
constexpr auto start_poll_interval = std::chrono::milliseconds(10);

// Each field starts at the value used when its option is absent, so parse_options only writes what
// the command line names.
struct Options
{
    int port = default_port;
    std::filesystem::path state_dir = CORVETH_DEV_SITE_STATE_DIR;
    std::string password = demo_password;
    // Recorded apart from the text, so a password equal to the default still counts as given.
    bool password_given = false;
    bool init_only = false;
    bool print_ca_path = false;
};

void print_usage(std::FILE *to)
{
    std::fprintf(to,
        "Usage: corveth-dev-site [options]\n"
        "Local HTTPS stand-in for the Corveth account back end.\n\n"
        "  --port N           port on 127.0.0.1 (default %d; 0 takes any free port)\n"
        "  --state-dir DIR    folder of ca.pem, server.pem and server.key\n"
        "                     (default %s)\n"
        "  --password TEXT    password of the demo account (default \"%s\")\n"
        "  --init-only        make or check the certificates, then exit\n"
        "  --print-ca-path    print only the path of ca.pem and exit\n"
        "                     (with --init-only: after making the certificates)\n"
        "  --help             show this text\n",
        default_port, CORVETH_DEV_SITE_STATE_DIR, demo_password);
}

// Port 0 passes, since it asks for any free port. The caller's port may already be overwritten
// when this returns false, so use it only on true.
bool parse_port(const std::string &text, int &port)
{
    // The five-digit limit keeps std::stoi from overflowing, and the digit check rules out signs
    // and spaces: 70000 gets through here and is refused by the range check below, while -1 and
    // 123456 stop here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char **argv, Options &options)
{
    // Arguments are handled left to right, so --help ends the scan before later ones are looked
    // at, and a repeated option keeps its last value. Usage errors give 2, apart from the
    // EXIT_FAILURE of later steps.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last fails its own branch and falls through to
        // the final else, which reports it as incomplete.
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return EXIT_SUCCESS;
        } else if (arg == "--port" && has_value) {
            // The increment consumes the value, so argv[i] in the message below is the rejected
            // text.
            if (!parse_port(argv[++i], options.port)) {
                std::fprintf(stderr, "corveth-dev-site: not a port: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--state-dir" && has_value) {
            options.state_dir = argv[++i];
        } else if (arg == "--password" && has_value) {
            options.password = argv[++i];
            options.password_given = true;
            if (options.password.empty()) {
                std::fprintf(stderr, "corveth-dev-site: the password must not be empty\n");
                return 2;
            }
        } else if (arg == "--init-only") {
            options.init_only = true;
        } else if (arg == "--print-ca-path") {
            options.print_ca_path = true;
        } else {
            std::fprintf(stderr, "corveth-dev-site: unknown or incomplete option: %s\n\n", arg.c_str());
            print_usage(stderr);
            return 2;
        }
    }
    if (options.state_dir.empty()) {
        std::fprintf(stderr, "corveth-dev-site: the state folder must not be empty\n");
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Line-buffered so a pipe (a terminal log, a test reading the output) sees each line at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Blocked first of all: every server thread inherits the mask, only the waiter below takes
    // these signals, and one that comes early is held until the site can stop cleanly.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Without this, writing to a connection the client has closed could end the whole process; now
    // the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    if (const int status = parse_options(argc, argv, options); status >= 0)
        return status;

    std::error_code error;
    const std::filesystem::path state_dir = std::filesystem::absolute(options.state_dir, error);
    if (error) {
        std::fprintf(
            stderr, "corveth-dev-site: %s: %s\n", options.state_dir.c_str(), error.message().c_str());
        return EXIT_FAILURE;
    }
    // The path is tidied as text only, so the folder need not exist yet: /a/b/../c becomes /a/c.
    const devsite::CertificateFiles files = devsite::certificate_files(state_dir.lexically_normal());

    // Leaves before any certificate work, so the printed file may not exist yet.
    if (options.print_ca_path && !options.init_only) {
        std::printf("%s\n", files.ca_file.c_str());
        return EXIT_SUCCESS;
    }

    bool made = false;
    try {
        made = devsite::ensure_certificates(files);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corveth-dev-site: %s\n", e.what());
        return EXIT_FAILURE;
    }
    // Only reached together with --init-only. The path stays the sole line on stdout, so a script
    // can capture it.
    if (options.print_ca_path) {
        std::printf("%s\n", files.ca_file.c_str());
        return EXIT_SUCCESS;
    }
    std::printf(
        "%s CA: %s\n", made ? "Made a new development" : "Using the development", files.ca_file.c_str());
    if (options.init_only)
        return EXIT_SUCCESS;

    devsite::DevSite site(files, { demo_email, options.password });
    if (!site.is_valid()) {
        std::fprintf(stderr, "corveth-dev-site: cannot load %s and %s\n", files.certificate_file.c_str(),
            files.key_file.c_str());
        return EXIT_FAILURE;
    }
    // With port 0 the number in use is known only from this result, so the address printed below
    // uses it and not options.port.
    const int port = site.bind(options.port);
    if (port <= 0) {
        std::fprintf(stderr, "corveth-dev-site: cannot listen on 127.0.0.1:%d\n", options.port);
        return EXIT_FAILURE;
    }

    std::printf("Listening on https://localhost:%d\n", port);
    std::printf("Demo account: %s\n", demo_email);
    if (options.password_given)
        std::printf("Password: the one given with --password\n");
    else
        std::printf("Password: %s\n", demo_password);
    std::printf("Press Ctrl+C to stop.\n");

    std::atomic<bool> serving_done { false };
    // The lambda holds references to locals of main, so the thread must be joined before they go
    // away.
    std::thread waiter([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        // Set when serving ended without a stop signal, in which case there is nothing left to
        // stop.
        if (serving_done)
            return;
        // A signal right after start can come before the server runs; stop() is a no-op until then.
        while (!site.is_running() && !serving_done)
            std::this_thread::sleep_for(start_poll_interval);
        site.stop();
    });

    const bool served = site.run();
    // Must be set before the wake-up signal, or the waiter would take that signal for a request to
    // stop.
    serving_done = true;
    // Wakes the waiter when serving ended by itself; its signal is blocked, so sigwait takes it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();

    std::printf("Stopped.\n");
    return served ? EXIT_SUCCESS : EXIT_FAILURE;
}
