#include "account/strict_utf8.h"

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
