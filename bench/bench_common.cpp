#include "bench_common.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QDir>
#include <sys/socket.h>

// Takes a copy, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5;
// no values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

namespace {

QString ratio_text(double ratio)
{
    return ratio < 0 ? QStringLiteral("-") : QString::number(ratio, 'f', 2);
}

QString or_dash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

void print_row(const FigureRow &row)
{
    const QString holds = row.has_target ? (row.holds ? QStringLiteral("PASS") : QStringLiteral("MISS"))
                                         : QStringLiteral("-");
    const QString target = row.has_target ? row.target : QStringLiteral("-");
    const QString line = QStringLiteral("ROW\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                             .arg(row.figure, row.value, or_dash(row.baseline), ratio_text(row.ratio),
                                 or_dash(row.baseline2), ratio_text(row.ratio2), target, holds);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString milliseconds(double ms)
{
    // 9.5 becomes "9.50 ms" and 12.34 becomes "12.3 ms".
    return QString::number(ms, 'f', ms < 10 ? 2 : 1) + QStringLiteral(" ms");
}

QString option(int argc, char **argv, const char *name, const QString &fallback)
{
    // Stops one short of the end, so a name without a value after it yields the fallback.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

int int_option(int argc, char **argv, const char *name, int fallback)
{
    // A missing or non-numeric value fails to parse and gives the fallback.
    bool ok = false;
    const int value = option(argc, argv, name).toInt(&ok);
    return ok ? value : fallback;
}

bool send_without_delay(quint16 port)
{
    bool found = false;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        bool number = false;
        const int fd = name.toInt(&number);
        sockaddr_in address {};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flag_length = sizeof listening;
        if (!number || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || address.sin_family != AF_INET || ntohs(address.sin_port) != port
            || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || !listening)
            continue;
        const int on = 1;
        found = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 || found;
    }
    return found;
}
