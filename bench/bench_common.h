#pragma once

// What every benchmark driver shares: medians, and the one line per figure that bench/run
// collects into its table.

#include <QString>
#include <QtGlobal>
#include <vector>

double median(std::vector<double> values);
double maximum(const std::vector<double> &values);

// One row of the table. A ratio below 0 prints as "-", so does an empty baseline; `holds` is left
// out when there is no target. The second baseline is for figures compared with two yardsticks.
struct FigureRow
{
    QString figure;
    QString value;
    QString baseline;
    double ratio = -1;
    QString baseline2;
    double ratio2 = -1;
    QString target;
    bool has_target = true;
    bool holds = false;
};

// "ROW<TAB>figure<TAB>value<TAB>baseline<TAB>ratio<TAB>baseline2<TAB>ratio2<TAB>target<TAB>holds"
// on standard output; holds is PASS, MISS or "-".
void print_row(const FigureRow &row);

// "12.34 ms"
QString milliseconds(double ms);

// The value of "--name VALUE" among the arguments, else `fallback`.
QString option(int argc, char **argv, const char *name, const QString &fallback = QString());
int int_option(int argc, char **argv, const char *name, int fallback);

// Turns Nagle's algorithm off on this process's listening socket on 127.0.0.1:port, as a production
// server has it; the connections it accepts inherit that. Without it the loopback test server, which
// writes a reply in several pieces, waits some 40 ms on every call for the client's delayed
// acknowledgement, whoever the client is. False when no such socket is found.
bool send_without_delay(quint16 port);
