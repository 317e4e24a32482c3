// scale_stylesheet on arbitrary text, against a plain left-to-right scanner written here: every
// "-?digits(.digits)?px" becomes its value through the rounding rule, everything else is copied.

#include "fuzz_check.h"
#include "shell/config.h"
#include "shell/style.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool is_digit(const QString &text, int i)
{
    // The bound is tested first, so callers may pass an index at the end of the text; only ASCII
    // digits count.
    return i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9';
}

bool is_px(const QString &text, int i)
{
    return i + 1 < text.size() && text.at(i) == QLatin1Char('p') && text.at(i + 1) == QLatin1Char('x');
}

// Round half to even, then the minimum of 1 with the value's sign for a non-zero value that rounds to 0.
long long scaled(double value)
{
    if (value == 0.0)
        return 0;
    const double v = value * UI_SCALE;
    const double lower = std::floor(v);
    const double fraction = v - lower;
    // Rounding works from the floor, also below zero: 2.5 gives 2, 3.5 gives 4, and -2.5 has the
    // floor -3, which is odd, so it gives -2.
    double rounded = fraction > 0.5 ? lower + 1 : lower;
    if (fraction == 0.5)
        rounded = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1;
    // Clamp before the cast, since converting an out-of-range double to an integer is undefined; a
    // digit run too long for a double arrives here as infinity.
    if (rounded >= INT_MAX)
        return INT_MAX;
    if (rounded <= INT_MIN)
        return INT_MIN;
    const long long whole = static_cast<long long>(rounded);
    if (whole == 0)
        return value > 0 ? 1 : -1;
    return whole;
}

// Tries a match at the current position and, on failure, copies one character and retries from the
// next: in "1.5.5px" the "1" and the "." are copied, then "5.5px" is scaled.
QString reference(const QString &css)
{
    QString out;
    int i = 0;
    while (i < css.size()) {
        int j = i;
        if (css.at(j) == QLatin1Char('-'))
            ++j;
        if (!is_digit(css, j)) {
            out += css.at(i++);
            continue;
        }
        while (is_digit(css, j))
            ++j;
        int end = -1;
        // In "1.px" the dot has no digit after it, so no number matches and the text is copied
        // unchanged.
        if (j < css.size() && css.at(j) == QLatin1Char('.') && is_digit(css, j + 1)) {
            int k = j + 1;
            while (is_digit(css, k))
                ++k;
            if (is_px(css, k))
                end = k;
        }
        if (end < 0 && is_px(css, j))
            end = j;
        if (end < 0) {
            out += css.at(i++);
            continue;
        }
        const std::string number = css.mid(i, end - i).toStdString();
        out += QString::number(scaled(std::strtod(number.c_str(), nullptr))) + QStringLiteral("px");
        i = end + 2;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QString css = fuzz::text(fuzz::bytes(data, size));
    const QString result = scale_stylesheet(css);
    FUZZ_CHECK(result == reference(css), "scaled text differs from the reference");
    return 0;
}
