#pragma once

#include <QString>

class QApplication;
class QWidget;

// The compiled-in application style sheet, unscaled.
QString application_style_sheet();

// Every px length of `css` passed through dp.
QString scale_stylesheet(const QString &css);

// Scales the sheet and installs it on the application; start-up calls it once.
void load_style(QApplication &app);

// Qt does not re-apply style rules after an object name changes: unpolish and polish again.
void repolish(QWidget *widget);
