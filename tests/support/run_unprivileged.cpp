#include "support/run_unprivileged.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// nobody and nogroup.
constexpr uid_t UNPRIVILEGED_ID = 65534;
constexpr int CHILD_WAIT_MS = 60000;
// Exit codes of the child besides 0.
constexpr int DROP_FAILED = 90;
constexpr int PIECE_THREW = 91;
constexpr int WRITE_FAILED = 92;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : fd(fd)
    { }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd; }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

bool chown_tree(const QString &root, uid_t user, gid_t group)
{
    if (::lchown(QFile::encodeName(root).constData(), user, group) != 0)
        return false;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), user, group) != 0)
            return false;
    }
    return true;
}

bool chown_all(const QStringList &folders, uid_t user, gid_t group)
{
    bool all = true;
    for (const QString &folder : folders)
        all = chown_tree(folder, user, group) && all;
    return all;
}

bool write_all(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The child's whole life: it never returns into the test.
[[noreturn]] void run_child(int out, const std::function<QByteArray()> &piece)
{
    // Supplementary groups first: root's would otherwise stay with the dropped process.
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(UNPRIVILEGED_ID) != 0 || ::setuid(UNPRIVILEGED_ID) != 0))
        ::_exit(DROP_FAILED);
    QByteArray output;
    try {
        output = piece();
    } catch (...) {
        ::_exit(PIECE_THREW);
    }
    ::_exit(write_all(out, output) ? 0 : WRITE_FAILED);
}

// Everything the child writes until it closes its end, or until the deadline; false on the deadline.
bool read_until_closed(int fd, QByteArray &into)
{
    const QDeadlineTimer deadline(CHILD_WAIT_MS);
    char buffer[4096];
    while (true) {
        pollfd waiting { fd, POLLIN, 0 };
        const int ready = ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        into.append(buffer, static_cast<int>(got));
    }
}

QString describe_end(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("the piece was ended by signal %1").arg(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case DROP_FAILED:
        return QStringLiteral("the child could not become the user %1").arg(UNPRIVILEGED_ID);
    case PIECE_THREW:
        return QStringLiteral("the piece threw an exception");
    case WRITE_FAILED:
        return QStringLiteral("the piece's output could not be handed back");
    default:
        return QStringLiteral("the child ended with exit code %1").arg(WEXITSTATUS(status));
    }
}

} // namespace

UnprivilegedRun unprivileged_detail::run(
    const QStringList &owned_folders, const std::function<QByteArray()> &piece)
{
    UnprivilegedRun run;
    const bool root = ::geteuid() == 0;
    const uid_t own_user = ::geteuid();
    const gid_t own_group = ::getegid();
    if (root && !chown_all(owned_folders, UNPRIVILEGED_ID, UNPRIVILEGED_ID)) {
        chown_all(owned_folders, own_user, own_group);
        run.problem = QStringLiteral("the folders could not be given to the user %1").arg(UNPRIVILEGED_ID);
        return run;
    }

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        run.problem = QStringLiteral("no pipe to the child");
        if (root)
            chown_all(owned_folders, own_user, own_group);
        return run;
    }
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        read_end.close();
        run_child(write_end.get(), piece);
    }
    write_end.close();

    bool ended = false;
    int status = 0;
    if (child > 0) {
        ended = read_until_closed(read_end.get(), run.output);
        if (!ended)
            ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }
    if (root && !chown_all(owned_folders, own_user, own_group))
        run.problem = QStringLiteral("the folders could not be given back; ");

    if (child < 0)
        run.problem += QStringLiteral("the child could not be started");
    else if (!ended)
        run.problem += QStringLiteral("the piece did not end within %1 ms").arg(CHILD_WAIT_MS);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.problem += describe_end(status);
    run.finished = run.problem.isEmpty();
    return run;
}
