#include "account/json_decode.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextCodec>

std::optional<QString> decode_strict_utf8(const QByteArray &bytes)
{
    const QTextCodec *codec = QTextCodec::codecForMib(106);
    if (!codec)
        return std::nullopt;
    // IgnoreHeader keeps a byte-order mark in the text instead of silently dropping it.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return std::nullopt;
    return text;
}

std::optional<QJsonObject> parse_json_object(const QString &text)
{
    // QJsonDocument skips a leading byte-order mark, which is no JSON white space.
    if (text.startsWith(QChar(0xFEFF)))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}
