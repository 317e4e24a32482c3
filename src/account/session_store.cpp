#include "account/session_store.h"

#include "account/json_value.h"
#include "account/strict_utf8.h"
#include "account/token_protection.h"
#include "shell/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char LINE_END[] = "\r\n";
// A saved file is the e-mail and a token of at most a reply's size, protected and in Base64: under
// 3 MiB. Anything larger was not written by us and is never read whole.
constexpr qint64 MAX_SESSION_FILE_BYTES = 8 * 1024 * 1024;

QString read_token(const JsonValue &object)
{
    const JsonValue protected_token = object.value(QStringLiteral("protected_token"));
    if (!json_value_present(protected_token)) {
        return json_text(object.value(QStringLiteral("token")));
    }
    if (!protected_token.is_string())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(
        json_text(protected_token).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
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
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > MAX_SESSION_FILE_BYTES)
        return {};
    const QByteArray bytes = file.read(MAX_SESSION_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MAX_SESSION_FILE_BYTES)
        return {};
    if (!decode_strict_utf8(bytes))
        return {};
    const std::optional<JsonValue> object = parse_json_object(bytes);
    if (!object)
        return {};
    return { json_text(object->value(QStringLiteral("email"))), read_token(*object) };
}

bool save_remembered_session(const QString &email, const QString &token)
{
    const QString path = SESSION_PATH();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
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
    const bool first_save = !QFileInfo::exists(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The e-mail is in the clear: a new file is for its owner alone; an existing one keeps its mode.
    if (first_save && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // QSaveFile buffers: a write the disk refuses (full, over a size limit) shows only at the flush,
    // and commit() alone would rename the short file over the previous one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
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
