#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Strict UTF-8: nullopt for any invalid or truncated sequence. A byte-order mark is kept as U+FEFF.
std::optional<QString> decode_strict_utf8(const QByteArray &bytes);
