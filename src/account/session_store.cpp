/*
 * Keeps the last sign-in in a small JSON file, with the e-mail readable and the token encrypted
 * and Base64-encoded. Saving encrypts the token first, then builds the text and swaps the file in
 * as one step. Loading goes the other way and turns each problem into empty fields instead of an
 * error, so callers test for an empty token.
 */
#include "account/session_store.h"

#include "account/client_reply.h"
#include "account/json_decode.h"
#include "account/token_protection.h"
#include "shell/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const char LINE_END[] = "\r\n";

QString json_string(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString read_token(const QJsonObject &object)
{
    const QJsonValue protected_token = object.value(QStringLiteral("protected_token"));
    // The plain "token" field is read only if the protected one is absent or empty. A protected
    // token that fails to decode or decrypt gives empty text and does not fall back to it.
    if (!json_value_present(protected_token)) {
        return json_text(object.value(QStringLiteral("token")));
    }
    if (!protected_token.isString())
        return QString();
    // Aborting on errors rejects damaged text outright; the lenient mode would skip bad characters
    // and return altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        protected_token.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QString();
    const std::optional<QByteArray> plain = unprotect_for_current_user(decoded.decoded);
    if (!plain)
        return QString();
    return decode_strict_utf8(*plain).value_or(QString());
}

} // namespace

RememberedSession load_remembered_session()
{
    QFile file(SESSION_PATH());
    // The isFile check turns away a folder or other special entry at that path.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a read error, so the error state must be checked
    // separately.
    if (file.error() != QFileDevice::NoError)
        return {};
    const std::optional<QString> text = decode_strict_utf8(bytes);
    if (!text)
        return {};
    const std::optional<QJsonObject> object = parse_json_object(*text);
    if (!object)
        return {};
    // The e-mail survives even if the token cannot be recovered.
    return { json_text(object->value(QStringLiteral("email"))), read_token(*object) };
}

bool save_remembered_session(const QString &email, const QString &token)
{
    const QString path = SESSION_PATH();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Done before the target is opened, so failing to encrypt leaves the earlier file alone.
    const std::optional<QByteArray> block = protect_for_current_user(token.toUtf8());
    if (!block)
        return false;

    const QString text = QLatin1String("{") + QLatin1String(LINE_END) + QLatin1String("  ")
        + json_string(QStringLiteral("email")) + QLatin1String(": ") + json_string(email) + QLatin1String(",")
        + QLatin1String(LINE_END) + QLatin1String("  ") + json_string(QStringLiteral("protected_token"))
        + QLatin1String(": ") + json_string(QString::fromLatin1(block->toBase64())) + QLatin1String(LINE_END)
        + QLatin1String("}");

    // Written beside the target and renamed over it, so a crash never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    // QSaveFile buffers: a write the disk refuses (full, over a size limit) shows only at the flush,
    // and commit() alone would rename the short file over the previous one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Discards the temporary file, leaving the previous session in place.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool clear_remembered_session()
{
    const QString path = SESSION_PATH();
    if (QFile::remove(path))
        return true;
    // Removal also fails when there was nothing to remove, which counts as success. exists()
    // follows links and is false for a dangling one, hence the separate isSymLink test.
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}
