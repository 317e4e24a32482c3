#pragma once

// A length in design pixels to whole pixels at UI_SCALE, rounding half to even; a non-zero
// value that would round to 0 gives `minimum` with the value's sign.
int dp(double value, int minimum = 1);
