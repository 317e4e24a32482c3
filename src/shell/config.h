#pragma once

#include <QString>
#include <QStringList>

// Compiled-in configuration: the program has no configuration file, variable or option of its own.

inline const QString APP_NAME = QStringLiteral("Corveth");
inline constexpr double UI_SCALE = 1.0;

// The nine platforms, in the order of the preview grid and of the console tiles.
const QStringList &PLATFORMS();

// Secure base address of the web site: scheme and host, no path, no trailing "/".
QString BRIVANE_BASE_URL();
QString WEBSITE_URL();
QString FORGOT_PASSWORD_URL();
QString CLIENT_LOGIN_URL();
QString CLIENT_SESSION_URL();

// The folder of the executable, symbolic links and relative parts resolved.
QString BASE_DIR();
QString LOGO_PATH();
QString APP_ICON_PATH();
QString SESSION_PATH();

// Fixes BASE_DIR from the executable's own path; main calls it before the application object exists.
void init_base_dir();

// Seams for tests: another back end on loopback, another program folder.
namespace test_seam {
void set_base_url(const QString &url);
void set_base_dir(const QString &dir);
} // namespace test_seam
