/*
 * Encrypts small secrets so that they open only with the user's key file and the same machine id.
 * Both directions derive the same working key: the random user key from the data folder keys a
 * hash over a fixed text and the machine id. Only protecting may create the user key, as a new one
 * could not open an existing block. A block is the nonce, then libsodium's authentication tag and
 * the ciphertext, and every failure is reported as nullopt.
 */
#include "account/token_protection.h"

#include <array>
#include <cerrno>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <sodium.h>
#include <unistd.h>

namespace {

constexpr std::size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
const char KEY_FILE_NAME[] = "session-token.key";
const char SYSTEM_MACHINE_ID[] = "/etc/machine-id";
const char DBUS_MACHINE_ID[] = "/var/lib/dbus/machine-id";
// Part of the hashed input; changing this text changes the working key and makes stored blocks
// unreadable.
const char MACHINE_BINDING[] = "corveth session token";

QString test_machine_id_path;

using Key = std::array<unsigned char, KEY_BYTES>;

// Wipes key material when it goes out of scope.
struct SecretKey
{
    Key bytes {};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    // sodium_init returns 0 the first time, 1 if it was already initialised and -1 on failure,
    // hence the test for >= 0.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

QString key_folder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/corveth");
}

bool read_key(const QString &path, SecretKey &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Asks for one byte more than a key holds, so an overlong file shows up: with a 32-byte key, a
    // longer file yields 33 bytes and is refused.
    const QByteArray bytes = file.read(KEY_BYTES + 1);
    if (bytes.size() != static_cast<int>(KEY_BYTES))
        return false;
    std::copy(bytes.cbegin(), bytes.cend(), key.bytes.begin());
    return true;
}

// The key file appears whole or not at all, and with owner-only access from its first byte.
// Without `replace`, a key that another process created meanwhile wins.
bool write_new_key(const QString &folder, const QString &path, bool replace)
{
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());

    // Created in the same folder because rename and link cannot cross file systems. Its destructor
    // removes the temporary name on every failed path, and after a successful link leaves just the
    // final one.
    QTemporaryFile temporary(folder + QStringLiteral("/key-XXXXXX"));
    if (!temporary.open())
        return false;
    // The data must reach the disk before the file gets its final name; otherwise a crash could
    // leave that name on an empty or partial key.
    const bool written = temporary.write(reinterpret_cast<const char *>(key.bytes.data()), KEY_BYTES)
            == static_cast<qint64>(KEY_BYTES)
        && temporary.flush() && ::fsync(temporary.handle()) == 0;
    if (!written)
        return false;
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (replace)
        return ::rename(from.constData(), to.constData()) == 0;
    // link refuses to overwrite an existing name, unlike rename. EEXIST counts as success because
    // user_key then reads the key that is really there.
    return ::link(from.constData(), to.constData()) == 0 || errno == EEXIST;
}

bool prepare_folder(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    // Applied to an existing folder too, so access is narrowed to the owner whenever a key is
    // about to be written.
    return QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool user_key(bool create, SecretKey &key)
{
    const QString folder = key_folder();
    if (folder.isEmpty())
        return false;
    const QString path = folder + QLatin1Char('/') + QLatin1String(KEY_FILE_NAME);
    if (read_key(path, key))
        return true;
    if (!create)
        return false;
    if (!prepare_folder(folder))
        return false;
    // A key file of the wrong size can protect nothing; replacing it loses only what it could not read.
    const bool damaged = QFileInfo(path).isFile();
    // A damaged file has to be replaced by rename, since link would stop at the existing name and
    // leave it as it is.
    if (!write_new_key(folder, path, damaged))
        return false;
    // Reads back from disk instead of using the key just generated, so processes racing to create
    // the first key end up with the same one.
    return read_key(path, key);
}

// Takes the first readable, non-empty file and trims its line break, so the id does not depend on
// how the file ends. A test path replaces both usual places.
QByteArray machine_id()
{
    const QStringList candidates = test_machine_id_path.isEmpty()
        ? QStringList { QLatin1String(SYSTEM_MACHINE_ID), QLatin1String(DBUS_MACHINE_ID) }
        : QStringList { test_machine_id_path };
    for (const QString &path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.read(4096).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return QByteArray();
}

// The working key ties the user's key to this machine without storing the machine id anywhere.
bool working_key(bool create, SecretKey &key)
{
    if (!sodium_ready())
        return false;
    // Checked before user_key, so no key file is created on a machine without an id.
    const QByteArray id = machine_id();
    if (id.isEmpty())
        return false;
    SecretKey user;
    if (!user_key(create, user))
        return false;
    // sizeof counts the closing zero byte, which marks off the fixed text from the id: 22 bytes
    // plus a 32-character id make 54.
    const QByteArray input = QByteArray(MACHINE_BINDING, sizeof(MACHINE_BINDING)) + id;
    return crypto_generichash(key.bytes.data(), key.bytes.size(),
               reinterpret_cast<const unsigned char *>(input.constData()),
               static_cast<unsigned long long>(input.size()), user.bytes.data(), user.bytes.size())
        == 0;
}

} // namespace

std::optional<QByteArray> protect_for_current_user(const QByteArray &plain)
{
    SecretKey key;
    if (!working_key(true, key))
        return std::nullopt;
    // The nonce takes 24 bytes and the tag 16, so a 43-byte token gives an 83-byte block.
    QByteArray block(static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
        Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(block.data());
    // A fresh random nonce for each block, stored in front because decryption needs it; using one
    // twice with the same key would break the encryption.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
            reinterpret_cast<const unsigned char *>(plain.constData()),
            static_cast<unsigned long long>(plain.size()), out, key.bytes.data())
        != 0)
        return std::nullopt;
    return block;
}

std::optional<QByteArray> unprotect_for_current_user(const QByteArray &block)
{
    constexpr int overhead = static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Rejects blocks too short for nonce and tag, which would make the size below negative.
    // Exactly 40 bytes is valid and holds an empty text.
    if (block.size() < overhead)
        return std::nullopt;
    SecretKey key;
    if (!working_key(false, key))
        return std::nullopt;
    QByteArray plain(block.size() - overhead, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(block.constData());
    // Verifies the tag before giving out any text, so an altered block, another user key or a
    // different machine id all end in nullopt.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
            in + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(block.size()) - crypto_secretbox_NONCEBYTES, in, key.bytes.data())
        != 0)
        return std::nullopt;
    return plain;
}

namespace test_seam {

void set_machine_id_path(const QString &path)
{
    test_machine_id_path = path;
}

} // namespace test_seam
