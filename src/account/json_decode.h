#pragma once

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Strict UTF-8: nullopt for any invalid or truncated sequence. A byte-order mark is kept as U+FEFF.
std::optional<QString> decode_strict_utf8(const QByteArray &bytes);
// The JSON object that the whole text holds; nullopt for anything else.
std::optional<QJsonObject> parse_json_object(const QString &text);
