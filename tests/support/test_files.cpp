#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QImage>

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_image(const QString &path, const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

bool copy_assets(const QString &from_dir, const QString &program_dir)
{
    const QDir source(from_dir);
    const QDir target(program_dir + QStringLiteral("/assets"));
    // Makes the folder itself with any missing parents, and succeeds if it already exists.
    if (!target.mkpath(QStringLiteral(".")))
        return false;
    for (const QString &name : source.entryList(QDir::Files)) {
        // QFile::copy() never overwrites, so a name already present in the target makes the whole
        // call fail. Subfolders are not copied.
        if (!QFile::copy(source.filePath(name), target.filePath(name)))
            return false;
    }
    return true;
}
