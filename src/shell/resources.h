#pragma once

#include <QByteArray>
#include <QString>

// The contents of a file compiled into the program (":/" prefix), empty when it is missing.
QByteArray compiled_resource(const QString &path);
