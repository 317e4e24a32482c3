#include "account/token_protection.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
// As much of a machine id file as earlier versions read; a real id is 33 bytes.
constexpr qint64 MACHINE_ID_LIMIT = 4096;
// Each attempt follows a key that another process made or replaced meanwhile.
constexpr int KEY_ATTEMPTS = 3;
const char KEY_FILE_NAME[] = "session-token.key";
const char SYSTEM_MACHINE_ID[] = "/etc/machine-id";
const char DBUS_MACHINE_ID[] = "/var/lib/dbus/machine-id";
// Part of the hashed input; changing this text changes the working key and makes stored blocks
// unreadable.
const char MACHINE_BINDING[] = "corveth session token";

QString test_machine_id_path;

using Key = std::array<unsigned char, KEY_BYTES>;
using FileStatus = struct stat;

// Wipes key material when it goes out of scope.
struct SecretKey
{
    Key bytes {};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Closes the descriptor when it goes out of scope or is replaced.
struct FileDescriptor
{
    int fd = -1;

    FileDescriptor() = default;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
};

enum class KeyState {
    Usable, // a regular file of exactly KEY_BYTES
    Missing,
    // A regular, readable file of another size: it can protect nothing, so replacing it loses nothing.
    Damaged,
    // Anything else: unreadable, a symbolic link, a FIFO, a device, a folder. It is left as it is,
    // since replacing it could lose a key that only needs its mode mended.
    Unusable,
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

// Opening never waits: a FIFO or a device in place of the file would otherwise block start-up.
int open_for_reading(const QByteArray &path, bool follow_links)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::open(path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Up to `limit` bytes, fewer only at the end of the file; -1 on a read error.
qint64 read_up_to(int fd, void *into, qint64 limit)
{
    auto *bytes = static_cast<char *>(into);
    qint64 total = 0;
    while (total < limit) {
        const ssize_t got = ::read(fd, bytes + total, static_cast<std::size_t>(limit - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// `file` keeps the opened key file, so that a damaged one can be locked while it is replaced.
KeyState read_key(const QByteArray &path, SecretKey &key, FileDescriptor &file)
{
    // The key is never looked for through a symbolic link.
    const int fd = open_for_reading(path, false);
    const int open_error = errno;
    file.reset(fd);
    if (fd < 0)
        return open_error == ENOENT ? KeyState::Missing : KeyState::Unusable;
    FileStatus info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return KeyState::Unusable;
    if (info.st_size != static_cast<off_t>(KEY_BYTES))
        return KeyState::Damaged;
    const qint64 got = read_up_to(file.fd, key.bytes.data(), KEY_BYTES);
    if (got < 0)
        return KeyState::Unusable;
    char beyond = 0;
    if (got != static_cast<qint64>(KEY_BYTES) || read_up_to(file.fd, &beyond, 1) != 0) {
        sodium_memzero(key.bytes.data(), key.bytes.size());
        return KeyState::Damaged;
    }
    return KeyState::Usable;
}

// The key file appears whole or not at all, and with owner-only access from its first byte.
// Without `replace` it is linked into place, so that a key another process made meanwhile wins.
bool write_new_key(const QString &folder, const QByteArray &path, bool replace)
{
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());

    QTemporaryFile temporary(folder + QStringLiteral("/key-XXXXXX"));
    if (!temporary.open())
        return false;
    const bool written = temporary.write(reinterpret_cast<const char *>(key.bytes.data()), KEY_BYTES)
            == static_cast<qint64>(KEY_BYTES)
        && temporary.flush() && ::fsync(temporary.handle()) == 0;
    if (!written)
        return false;
    const QByteArray from = QFile::encodeName(temporary.fileName());
    if (replace)
        return ::rename(from.constData(), path.constData()) == 0;
    return ::link(from.constData(), path.constData()) == 0 || errno == EEXIST;
}

// Only the process that holds the damaged file's lock, and still finds that same file at the path,
// replaces it; one that found it damaged at the same moment then reads the new key instead.
bool replace_damaged_key(const QString &folder, const QByteArray &path, const FileDescriptor &damaged)
{
    FileStatus seen {};
    if (::fstat(damaged.fd, &seen) != 0)
        return false;
    // Where the file system has no locks, comparing the file alone still narrows the race.
    while (::flock(damaged.fd, LOCK_EX) != 0 && errno == EINTR) { }
    FileStatus now {};
    if (::lstat(path.constData(), &now) != 0)
        return errno == ENOENT;
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        return true;
    return write_new_key(folder, path, true);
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
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(KEY_FILE_NAME));
    FileDescriptor file;
    KeyState state = read_key(path, key, file);
    if (state == KeyState::Usable)
        return true;
    if (!create || state == KeyState::Unusable || !prepare_folder(folder))
        return false;
    for (int attempt = 0; attempt < KEY_ATTEMPTS; ++attempt) {
        const bool written = state == KeyState::Missing ? write_new_key(folder, path, false)
                                                        : replace_damaged_key(folder, path, file);
        if (!written)
            return false;
        // Whatever is in place now, ours or another process's, is the key.
        state = read_key(path, key, file);
        if (state == KeyState::Usable)
            return true;
        if (state == KeyState::Unusable)
            return false;
    }
    return false;
}

// Read as earlier versions read it, so that their tokens still open: /etc/machine-id first, then
// D-Bus's copy, trimmed. QSysInfo::machineUniqueId() in Qt 5 reads only D-Bus's copy, which is
// missing where D-Bus is not installed and may differ from /etc/machine-id.
QByteArray machine_id()
{
    const QStringList candidates = test_machine_id_path.isEmpty()
        ? QStringList { QLatin1String(SYSTEM_MACHINE_ID), QLatin1String(DBUS_MACHINE_ID) }
        : QStringList { test_machine_id_path };
    for (const QString &path : candidates) {
        FileDescriptor file;
        file.reset(open_for_reading(QFile::encodeName(path), true));
        FileStatus info {};
        if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QByteArray id(static_cast<int>(MACHINE_ID_LIMIT), Qt::Uninitialized);
        const qint64 got = read_up_to(file.fd, id.data(), MACHINE_ID_LIMIT);
        if (got <= 0)
            continue;
        id.truncate(static_cast<int>(got));
        id = id.trimmed();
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
