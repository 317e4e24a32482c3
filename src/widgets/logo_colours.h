#pragma once

#include <QRgb>

// The logo's colours: the console header paints it, and tools/make-assets draws the shipped logo and
// window icon from the same badge, name and strokes.
namespace logo_colours {
constexpr QRgb BADGE_TOP = 0x72c7fb;
constexpr QRgb BADGE_BOTTOM = 0x2d7df4;
constexpr QRgb LETTER = 0xffffff;
constexpr QRgb DOT = 0x9fe7bf;
constexpr QRgb NAME = 0x111827;
constexpr QRgb FIRST_STROKE = 0x3d93f7;
constexpr QRgb SECOND_STROKE = 0x99d9f6;
} // namespace logo_colours
