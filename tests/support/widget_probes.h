#pragma once

// Looking at what widgets paint, driving them as a user does, and keeping pictures to look at.
//
//   const QImage image = painted(icon);
//   QVERIFY2(close_to(image.pixelColor(10, 10), expected), qPrintable(describe(image.pixelColor(10, 10))));
//   choose_language(window.language_select, QStringLiteral("Español"));
//   if (QTest::currentTestFailed())
//       return;
//   QVERIFY(save_grab(window, QStringLiteral("login_window"), QStringLiteral("login_es")));
//
// A normal run keeps no pictures. With CORVETH_GRAB_DIR set, save_grab writes every picture as
// $CORVETH_GRAB_DIR/<area>/<name>.png, one folder per test area.

#include <functional>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class LanguageSelector;
class QWidget;

// What the widget paints itself, on a transparent ground (grab() would add the window background).
QImage painted(QWidget &widget);

// Red, green, blue and alpha each within `tolerance` of `expected`.
bool close_to(const QColor &actual, const QColor &expected, int tolerance = 3);

// "rgba(r, g, b, a)", for failure messages.
QString describe(const QColor &color);

// "#rrggbb"; alpha is dropped.
QString hex(QRgb rgb);

// The pixels of `image`, or of `area` in it, for which `matches` holds.
int count_pixels(const QImage &image, const std::function<bool(const QColor &)> &matches);
int count_pixels(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &matches);

// For labels that must show outside text as plain text: a solid red picture saved as `folder`/red.png,
// its file URL returned for an <img src> (empty when it cannot be saved), and the red pixels of a grab.
QString save_red_picture(const QString &folder);
int red_pixels(const QImage &image);

// Clicks the chip, then the entry `label` of the list it opens; the list must close. Check
// QTest::currentTestFailed() afterwards.
void choose_language(LanguageSelector *chip, const QString &label);

// Keeps `image` as a PNG when CORVETH_GRAB_DIR is set; false only when that was asked for and failed.
bool save_grab(const QImage &image, const QString &area, const QString &name);
// Grabs the widget in every run, so it paints as it would for a picture, and keeps it as above.
bool save_grab(QWidget &widget, const QString &area, const QString &name);
