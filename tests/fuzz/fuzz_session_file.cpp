// The remembered-session file: arbitrary bytes as runtime/client_session.json in a temporary program
// folder, read by load_remembered_session. The load never fails; whatever it returns, a save of it
// writes the four-line form, and that form loads back to the same record. A second, independent JSON
// reader checks that the file's texts come back unchanged.
//
// The user's key and the machine identity are fixed, so that seeds may hold valid protected tokens.

#include "account/session_store.h"
#include "account/token_protection.h"
#include "fuzz_check.h"
#include "reference_json.h"
#include "shell/config.h"

#include <cstdlib>
#include <memory>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

std::unique_ptr<QTemporaryDir> folder;
QString session_path;

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool survives_utf8(const QString &text)
{
    return QString::fromUtf8(text.toUtf8()) == text;
}

// The written form: "{", the e-mail line, the protected-token line, "}", CR LF between, none at the end.
void check_written_form(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    FUZZ_CHECK(lines.size() == 4, "the file has four lines");
    FUZZ_CHECK(lines.at(0) == "{\r", "line 1 is {");
    FUZZ_CHECK(
        lines.at(1).startsWith("  \"email\": \"") && lines.at(1).endsWith("\",\r"), "line 2 is the e-mail");
    FUZZ_CHECK(lines.at(2).startsWith("  \"protected_token\": \"") && lines.at(2).endsWith("\"\r"),
        "line 3 is the protected token");
    FUZZ_CHECK(lines.at(3) == "}", "line 4 is } without a line end");
    FUZZ_CHECK(
        fuzz::valid_utf8(bytes) && !bytes.startsWith("\xEF\xBB\xBF"), "UTF-8 without a byte-order mark");
    for (const char c : bytes)
        FUZZ_CHECK(
            static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n', "control characters escaped");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        std::abort();
    const QString root = folder->path();
    QDir().mkpath(root + QStringLiteral("/data/corveth"));
    QDir().mkpath(root + QStringLiteral("/program/runtime"));
    // Before anything reads a standard path: the key lives in this run's own data folder.
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    const QByteArray key(32, '\x5a');
    const QString key_path = root + QStringLiteral("/data/corveth/session-token.key");
    if (!write_file(key_path, key) || !write_file(root + QStringLiteral("/machine-id"), "0123456789abcdef\n"))
        std::abort();
    QFile::setPermissions(key_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    test_seam::set_machine_id_path(root + QStringLiteral("/machine-id"));
    test_seam::set_base_dir(root + QStringLiteral("/program"));
    session_path = SESSION_PATH();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    FUZZ_CHECK(write_file(session_path, input), "the session file could not be written");

    const RememberedSession loaded = load_remembered_session();
    if (!fuzz::valid_utf8(input) || input.startsWith("\xEF\xBB\xBF"))
        FUZZ_CHECK(
            loaded.email.isEmpty() && loaded.token.isEmpty(), "a file that is not UTF-8 JSON reads as none");

    if (fuzz::valid_utf8(input) && !input.startsWith("\xEF\xBB\xBF")) {
        const ReferenceObject reference = read_reference(input);
        if (!reference.no_verdict && !reference.accepted)
            FUZZ_CHECK(loaded.email.isEmpty() && loaded.token.isEmpty(),
                "a file that is no JSON object read as a session");
        if (!reference.no_verdict && reference.accepted) {
            const ReferenceValue email = reference.members.value(QStringLiteral("email"));
            FUZZ_CHECK(
                loaded.email.isEmpty() == !email.present, "the e-mail is empty exactly when its value is");
            if (email.type == JsonValue::Type::String)
                FUZZ_CHECK(loaded.email == email.text, "the e-mail did not come back unchanged");
            const ReferenceValue token = reference.members.value(QStringLiteral("token"));
            if (!reference.members.value(QStringLiteral("protected_token")).present
                && token.type == JsonValue::Type::String)
                FUZZ_CHECK(loaded.token == token.text, "a plain token did not come back unchanged");
        }
    }

    if (loaded.email.isEmpty() || loaded.token.isEmpty() || !survives_utf8(loaded.email)
        || !survives_utf8(loaded.token))
        return 0;
    FUZZ_CHECK(save_remembered_session(loaded.email, loaded.token), "a save failed");
    QFile saved(session_path);
    FUZZ_CHECK(saved.open(QIODevice::ReadOnly), "the saved file cannot be read");
    check_written_form(saved.readAll());
    saved.close();
    const RememberedSession again = load_remembered_session();
    FUZZ_CHECK(again.email == loaded.email, "the e-mail does not load back");
    FUZZ_CHECK(again.token == loaded.token, "the token does not load back");
    return 0;
}
