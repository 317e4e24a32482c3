/*
 * Redirects HOME and XDG_DATA_HOME to a temporary folder while the object lives; the old values
 * are read in the initialisers, before the constructor body overwrites them.
 */
#include "support/test_user_home.h"

#include <QDir>
#include <QStandardPaths>

TestUserHome::TestUserHome()
    : old_home(qgetenv("HOME"))
    , old_data_home(qgetenv("XDG_DATA_HOME"))
{
    qputenv("HOME", QFile::encodeName(folder.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path() + QStringLiteral("/.local/share")));
    QStandardPaths::setTestModeEnabled(true);
}

TestUserHome::~TestUserHome()
{
    qputenv("HOME", old_home);
    if (old_data_home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old_data_home);
}

QString TestUserHome::data_folder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corveth");
}

bool TestUserHome::reset_data_folder() const
{
    QDir data(data_folder());
    // An absent folder counts as reset, so false means that removal itself failed.
    return !data.exists() || data.removeRecursively();
}
