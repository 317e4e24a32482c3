/*
 * Keeps two settings, the web base address and the program folder, and derives the other addresses
 * and paths from them. Each setting is a static inside a function, created on first use and
 * returned by reference. The getters join their fixed parts on every call, so a value replaced
 * through test_seam shows in later calls.
 */
#include "shell/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString &base_url_setting()
{
    // The macro must expand to a string literal without a trailing "/", because the joined paths
    // bring their own.
    static QString url = QStringLiteral(CORVETH_BRIVANE_BASE_URL);
    return url;
}

QString executable_dir()
{
    // /proc/self/exe names the executable itself, symbolic links resolved, and needs no application object.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Empty when the link cannot be resolved, for example without a mounted /proc; the current
    // folder is then used.
    const QString resolved = self.canonicalFilePath();
    if (!resolved.isEmpty())
        return QFileInfo(resolved).absolutePath();
    return QDir::current().canonicalPath();
}

QString &base_dir_setting()
{
    // Computed once, so a later change of the working directory does not move the program folder.
    static QString dir = executable_dir();
    return dir;
}

QString asset_path(const QString &file)
{
    return BASE_DIR() + QStringLiteral("/assets/") + file;
}

} // namespace

const QStringList &PLATFORMS()
{
    static const QStringList platforms {
        QStringLiteral("Tinder"),
        QStringLiteral("Bumble"),
        QStringLiteral("Badoo"),
        QStringLiteral("Hinge"),
        QStringLiteral("OkCupid"),
        QStringLiteral("Boo"),
        QStringLiteral("Hily"),
        QStringLiteral("Happn"),
        QStringLiteral("MeetMe"),
    };
    return platforms;
}

QString BRIVANE_BASE_URL()
{
    return base_url_setting();
}

QString WEBSITE_URL()
{
    return BRIVANE_BASE_URL() + QStringLiteral("/");
}

QString FORGOT_PASSWORD_URL()
{
    return BRIVANE_BASE_URL() + QStringLiteral("/forgot-password");
}

QString CLIENT_LOGIN_URL()
{
    return BRIVANE_BASE_URL() + QStringLiteral("/api/client/login");
}

QString CLIENT_SESSION_URL()
{
    return BRIVANE_BASE_URL() + QStringLiteral("/api/client/session");
}

QString BASE_DIR()
{
    return base_dir_setting();
}

QString LOGO_PATH()
{
    return asset_path(QStringLiteral("corveth-logo.png"));
}

QString APP_ICON_PATH()
{
    return asset_path(QStringLiteral("corveth-icon-transparent.png"));
}

QString SESSION_PATH()
{
    // Only builds the path; neither the folder nor the file is created here.
    return BASE_DIR() + QStringLiteral("/runtime/client_session.json");
}

void init_base_dir()
{
    // The result is ignored on purpose: the call exists to run the static's first-use
    // initialisation.
    base_dir_setting();
}

namespace test_seam {

void set_base_url(const QString &url)
{
    base_url_setting() = url;
}

void set_base_dir(const QString &dir)
{
    base_dir_setting() = dir;
}

} // namespace test_seam
