#include "shell/resources.h"

#include <QFile>

// Q_INIT_RESOURCE must be called outside any namespace; a static library's resource initialiser
// is otherwise dropped by the linker.
static void init_compiled_resources()
{
    Q_INIT_RESOURCE(resources);
}

QByteArray compiled_resource(const QString &path)
{
    static const bool initialised = (init_compiled_resources(), true);
    Q_UNUSED(initialised);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
