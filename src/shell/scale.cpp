#include "shell/scale.h"

#include "shell/config.h"

#include <cmath>
#include <limits>

int dp(double value, int minimum)
{
    if (value == 0.0 || std::isnan(value))
        return 0;
    // nearbyint follows the default rounding mode, round half to even. Out-of-range lengths are
    // clamped: converting them to int would be undefined.
    const double rounded = std::nearbyint(value * UI_SCALE);
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    const int scaled = rounded <= lowest ? std::numeric_limits<int>::min()
        : rounded >= highest             ? std::numeric_limits<int>::max()
                                         : int(rounded);
    if (minimum != 0 && scaled == 0)
        return value > 0 ? minimum : -minimum;
    return scaled;
}
