#pragma once

// What every benchmark driver shares: medians, and the one line per figure that bench/run
// collects into its table.

#include <QString>
#include <vector>

double median(std::vector<double> values);
double maximum(const std::vector<double> &values);

// One row of the table. `ratio` below 0 prints as "-"; `holds` is left out when there is no target.
struct FigureRow
{
    QString figure;
    QString value;
    QString baseline;
    double ratio = -1;
    QString target;
    bool has_target = true;
    bool holds = false;
};

// "ROW<TAB>figure<TAB>value<TAB>baseline<TAB>ratio<TAB>target<TAB>holds" on standard output.
void print_row(const FigureRow &row);

// "12.34 ms"
QString milliseconds(double ms);

// The value of "--name VALUE" among the arguments, else `fallback`.
QString option(int argc, char **argv, const char *name, const QString &fallback = QString());
int int_option(int argc, char **argv, const char *name, int fallback);
