#pragma once

// Small real files for tests, made in a temporary folder the test owns.
//
//   QVERIFY(write_file(dir.filePath(QStringLiteral("a.json")), "{}"));
//   QCOMPARE(file_bytes(dir.filePath(QStringLiteral("a.json"))), QByteArray("{}"));
//   QVERIFY(write_image(dir.filePath(QStringLiteral("logo.png")), QSize(32, 32), Qt::red));

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

// Replaces or makes the file; false when it cannot be opened or not every byte is written.
bool write_file(const QString &path, const QByteArray &bytes);

// The whole of a small file; empty when there is none or it cannot be read.
QByteArray file_bytes(const QString &path);

// Copies every file of `from_dir` into the folder "assets" of `program_dir`, as the build places
// the program's images; false when the folder cannot be made or a file not copied.
bool copy_assets(const QString &from_dir, const QString &program_dir);

// A PNG of `size` in one colour.
bool write_image(const QString &path, const QSize &size, const QColor &colour);
