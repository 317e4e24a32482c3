// First complete paint of a program's window as the X server sees it, and the whole process: spawns
// the command, takes the first top-level window it maps, and waits until the damage reported on that
// window covers all of it. A small X client of its own, so that it sees only what reaches the display.
//
//   corveth_bench_first_paint [--timeout-ms N] -- COMMAND [ARG...]
//
// Prints one line, "first_paint_ms=F wall_ms=W peak_rss_kib=R window=WxH": F from just before the
// exec to the damage event that completed the window (-1 when there is no X display to watch), W from
// before the exec to after the exit, R the peak resident set of the command, WxH the window's size. Exit
// status 0 when the command exited with 0 and, on an X display, its window was painted whole; 1 otherwise; 2
// on bad usage.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <X11/extensions/Xdamage.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace {

constexpr int DEFAULT_TIMEOUT_MS = 30000;

double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct RegionDestroyer
{
    void operator()(Region region) const { XDestroyRegion(region); }
};
using RegionPtr = std::unique_ptr<std::remove_pointer_t<Region>, RegionDestroyer>;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    { }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The program's windows may be gone before a request about them arrives; that is no fault here.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

struct TrackedWindow
{
    int width = 0;
    int height = 0;
    RegionPtr painted { XCreateRegion() };
};

// Follows the top-level windows of the display from their creation, so that no damage can come
// before the watch on it.
class DamageWatch
{
public:
    DamageWatch(Display *display, int damage_event_base)
        : display_(display)
        , damage_event_base_(damage_event_base)
    { }

    // Returns true once the first mapped top-level window is wholly painted.
    bool handle(const XEvent &event)
    {
        switch (event.type) {
        case CreateNotify:
            track(event.xcreatewindow);
            return false;
        case ConfigureNotify:
            resize(event.xconfigure);
            return complete();
        case MapNotify:
            // Popups and tool tips bypass the window manager; the program's window does not.
            if (target_ == None && !event.xmap.override_redirect && windows_.count(event.xmap.window))
                target_ = event.xmap.window;
            return complete();
        default:
            break;
        }
        if (event.type == damage_event_base_ + XDamageNotify) {
            const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
            auto found = windows_.find(damage.drawable);
            if (found == windows_.end())
                return false;
            XRectangle area = damage.area;
            XUnionRectWithRegion(&area, found->second.painted.get(), found->second.painted.get());
            return complete();
        }
        return false;
    }

    // "WIDTHxHEIGHT" of the window taken, or "none".
    std::string target_size() const
    {
        if (target_ == None)
            return "none";
        const TrackedWindow &window = windows_.at(target_);
        return std::to_string(window.width) + 'x' + std::to_string(window.height);
    }

private:
    void track(const XCreateWindowEvent &created)
    {
        if (created.parent != DefaultRootWindow(display_))
            return;
        TrackedWindow &window = windows_[created.window];
        window.width = created.width;
        window.height = created.height;
        // Every rectangle as drawn, so that nothing needs to be acknowledged.
        XDamageCreate(display_, created.window, XDamageReportRawRectangles);
        XFlush(display_);
    }

    void resize(const XConfigureEvent &configured)
    {
        auto found = windows_.find(configured.window);
        if (found == windows_.end())
            return;
        found->second.width = configured.width;
        found->second.height = configured.height;
    }

    bool complete() const
    {
        if (target_ == None)
            return false;
        const TrackedWindow &window = windows_.at(target_);
        return window.width > 0 && window.height > 0
            && XRectInRegion(window.painted.get(), 0, 0, window.width, window.height) == RectangleIn;
    }

    Display *display_;
    int damage_event_base_;
    std::map<Window, TrackedWindow> windows_;
    Window target_ = None;
};

struct Outcome
{
    double first_paint_ms = -1;
    double wall_ms = 0;
    long peak_rss_kib = 0;
    int status = 0;
    std::string window = "none";
};

// The X display to watch: none on Qt's offscreen platform or without DISPLAY.
DisplayPtr open_watched_display(int &damage_event_base)
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "xcb", 3) != 0)
        return nullptr;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return nullptr;
    int damage_error_base = 0;
    if (!XDamageQueryExtension(display.get(), &damage_event_base, &damage_error_base)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return nullptr;
    }
    int major = 1;
    int minor = 1;
    XDamageQueryVersion(display.get(), &major, &minor);
    XSetErrorHandler(ignore_x_error);
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), True);
    return display;
}

bool drain_events(Display *display, DamageWatch &watch, Outcome &outcome, double start)
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (outcome.first_paint_ms < 0 && watch.handle(event))
            outcome.first_paint_ms = now_ms() - start;
    }
    return outcome.first_paint_ms >= 0;
}

bool reap(pid_t pid, Outcome &outcome, double start)
{
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    outcome.wall_ms = now_ms() - start;
    outcome.peak_rss_kib = usage.ru_maxrss;
    outcome.status = status;
    return true;
}

bool run(char **command, int timeout_ms, Outcome &outcome)
{
    int damage_event_base = 0;
    const DisplayPtr display = open_watched_display(damage_event_base);
    std::unique_ptr<DamageWatch> watch;
    if (display)
        watch = std::make_unique<DamageWatch>(display.get(), damage_event_base);

    const double start = now_ms();
    pid_t pid = 0;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", command[0]);
        return false;
    }
    if (!display)
        return reap(pid, outcome, start);

    const FileDescriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (exited.get() < 0) {
        std::fprintf(stderr, "pidfd_open: %s\n", std::strerror(errno));
        kill(pid, SIGKILL);
        reap(pid, outcome, start);
        return false;
    }
    const double deadline = start + timeout_ms;
    while (true) {
        drain_events(display.get(), *watch, outcome, start);
        const double left = deadline - now_ms();
        if (left <= 0) {
            std::fprintf(stderr, "%s did not end within %d ms\n", command[0], timeout_ms);
            kill(pid, SIGKILL);
            reap(pid, outcome, start);
            return false;
        }
        pollfd watched[] = { { ConnectionNumber(display.get()), POLLIN, 0 }, { exited.get(), POLLIN, 0 } };
        if (poll(watched, 2, static_cast<int>(left) + 1) < 0 && errno != EINTR)
            return false;
        if (watched[1].revents != 0)
            break;
    }
    if (!reap(pid, outcome, start))
        return false;
    // Damage of the last requests the program sent before it ended may still be on its way.
    XSync(display.get(), False);
    drain_events(display.get(), *watch, outcome, start);
    outcome.window = watch->target_size();
    if (outcome.first_paint_ms < 0)
        std::fprintf(stderr, "%s ended before a window of its was painted whole\n", command[0]);
    return outcome.first_paint_ms >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    int timeout_ms = DEFAULT_TIMEOUT_MS;
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) {
        if (std::strcmp(argv[first], "--timeout-ms") == 0 && first + 1 < argc) {
            timeout_ms = std::atoi(argv[first + 1]);
            first += 2;
        } else {
            break;
        }
    }
    if (first >= argc || std::strcmp(argv[first], "--") != 0 || first + 1 >= argc || timeout_ms <= 0) {
        std::fprintf(stderr, "usage: corveth_bench_first_paint [--timeout-ms N] -- COMMAND [ARG...]\n");
        return 2;
    }
    Outcome outcome;
    const bool watched = run(argv + first + 1, timeout_ms, outcome);
    std::printf("first_paint_ms=%.3f wall_ms=%.3f peak_rss_kib=%ld window=%s\n", outcome.first_paint_ms,
        outcome.wall_ms, outcome.peak_rss_kib, outcome.window.c_str());
    const bool clean = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
    if (!clean)
        std::fprintf(stderr, "%s ended with status %d\n", argv[first + 1], outcome.status);
    return watched && clean ? 0 : 1;
}
