#include "account/token_protection.h"
#include "support/run_unprivileged.h"
#include "support/test_files.h"
#include "support/test_user_home.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using FileStatus = struct stat;

const QString KEY_FILE = QStringLiteral("/session-token.key");
// Set in the process that the concurrent-save test starts from this program.
const char SAVERS_VARIABLE[] = "CORVETH_TOKEN_PROTECTION_SAVERS";
// Many at once: the more savers meet, the sooner a race between them shows.
constexpr int SAVERS = 24;
constexpr int PROCESS_WAIT_MS = 60000;

// A block made by an earlier build, under the key 0xA0 0xA1 ... 0xBF and the machine id below.
const char EARLIER_BLOCK[]
    = "+APJS7pkXq78Ctsfo7LWss12GthbnFaDrH9iZ/ip5hadYUYOGrhNgAWlLJPw2G6itT52HSfCQIF3ns0q";
const char EARLIER_PLAIN[] = "golden-session-token";
const char EARLIER_MACHINE_ID[] = "0123456789abcdef0123456789abcdef";

QByteArray earlier_key()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(static_cast<char>(0xA0 + i));
    return key;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// What a process sees of the per-user protection, as one line per call.
QByteArray probe(const QByteArray &earlier_block)
{
    const auto made = protect_for_current_user("probe");
    const auto opened = unprotect_for_current_user(earlier_block);
    return QByteArray("protect: ") + (made ? "ok" : "failed")
        + "\nunprotect: " + (opened ? *opened : "failed") + "\n";
}

bool write_all(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote
            = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// Runs on one processor, so that the savers take turns mid-call wherever the scheduler cuts in;
// spread over several they mostly run side by side and seldom meet inside the same few steps.
void keep_to_one_processor()
{
    const int cpu = ::sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// The process that starts the savers: for each byte on standard input, one round of SAVERS new
// processes that wait at one gate, then each protect "token-<round>-<saver>" and print
// "<saver> <block in Base64>". "done" ends the round. New processes each round, as a process's
// first call is the slow one and so the likeliest to be caught up in another's.
int run_savers()
{
    keep_to_one_processor();
    QStandardPaths::setTestModeEnabled(true);
    char go = 0;
    for (int round = 0; ::read(STDIN_FILENO, &go, 1) == 1; ++round) {
        int gate[2];
        if (::pipe(gate) != 0)
            return 2;
        std::vector<pid_t> savers;
        for (int i = 0; i < SAVERS; ++i) {
            const pid_t saver = ::fork();
            if (saver < 0)
                return 3;
            if (saver == 0) {
                ::close(gate[1]);
                char none = 0;
                while (::read(gate[0], &none, 1) < 0 && errno == EINTR) { }
                const auto block = protect_for_current_user(
                    "token-" + QByteArray::number(round) + '-' + QByteArray::number(i));
                const QByteArray line
                    = QByteArray::number(i) + ' ' + (block ? block->toBase64() : QByteArray("failed")) + '\n';
                ::_exit(write_all(STDOUT_FILENO, line) ? 0 : 4);
            }
            savers.push_back(saver);
        }
        // Closing the gate's last writer wakes every saver at once.
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t saver : savers) {
            int status = 0;
            while (::waitpid(saver, &status, 0) < 0 && errno == EINTR) { }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 5;
        }
        if (!write_all(STDOUT_FILENO, "done\n"))
            return 4;
    }
    return 0;
}

} // namespace

class TestTokenProtection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void round_trip_data();
    void round_trip();
    void blocks_differ_and_hide_the_secret();
    void key_file_is_private();
    void another_users_key_cannot_read();
    void another_machine_cannot_read();
    void earlier_blocks_still_open_data();
    void earlier_blocks_still_open();
    void altered_blocks_are_refused_data();
    void altered_blocks_are_refused();
    void damaged_key_file_is_replaced_data();
    void damaged_key_file_is_replaced();
    void concurrent_first_saves_share_one_key_data();
    void concurrent_first_saves_share_one_key();
    void unreadable_key_is_left_alone();
    void odd_key_path_is_left_alone_data();
    void odd_key_path_is_left_alone();
    void machine_id_fifo_does_not_hang();
    void no_key_folder_no_protection();
    void no_machine_id_no_protection();

private:
    QString key_path() const { return home->data_folder() + KEY_FILE; }

    // Filled by initTestCase(); key_path() dereferences it, so it must not be called earlier.
    std::unique_ptr<TestUserHome> home;
    QTemporaryDir scratch;
};

void TestTokenProtection::initTestCase()
{
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
    QVERIFY(scratch.isValid());
}

void TestTokenProtection::init()
{
    QVERIFY(home->reset_data_folder());
}

void TestTokenProtection::cleanup()
{
    // Done here rather than at the end of a test, because a failing QVERIFY returns at once and
    // would leave the override for the next case.
    test_seam::set_machine_id_path(QString());
    // Removes the plain file that no_key_folder_no_protection() puts in the folder's place. A real
    // folder is not deleted by this call and is left to init().
    QFile::remove(home->data_folder());
}

void TestTokenProtection::round_trip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("token") << QByteArray("0123456789abcdef-token");
    QTest::newRow("non-ASCII") << QStringLiteral("令牌-é").toUtf8();
    // The explicit length is needed because the first byte is NUL: without it the array would come
    // out empty.
    QTest::newRow("binary with NUL") << QByteArray("\0\1\2\xFF", 4);
    QTest::newRow("long") << QByteArray(100000, 'x');
}

void TestTokenProtection::round_trip()
{
    QFETCH(QByteArray, plain);
    const std::optional<QByteArray> block = protect_for_current_user(plain);
    QVERIFY(block);
    const std::optional<QByteArray> back = unprotect_for_current_user(*block);
    QVERIFY(back);
    QCOMPARE(*back, plain);
}

void TestTokenProtection::blocks_differ_and_hide_the_secret()
{
    const QByteArray plain("secret-session-token");
    const auto first = protect_for_current_user(plain);
    const auto second = protect_for_current_user(plain);
    QVERIFY(first && second);
    // Equal input must not give equal blocks, or stored blocks would show that two secrets are the
    // same.
    QVERIFY(*first != *second);
    QVERIFY(!first->contains(plain));
    QCOMPARE(*unprotect_for_current_user(*second), plain);
}

void TestTokenProtection::key_file_is_private()
{
    QVERIFY(!QFileInfo::exists(key_path()));
    QVERIFY(protect_for_current_user("x"));

    const QFileInfo key(key_path());
    QVERIFY(key.isFile());
    QCOMPARE(key.size(), 32);
    QCOMPARE(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo folder(home->data_folder());
    QCOMPARE(folder.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Never beside the program or in the temporary folder of a half-written key.
    QCOMPARE(
        QDir(home->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList { KEY_FILE.mid(1) });

    // The same key serves later calls.
    const QByteArray before = read_all(key_path());
    QVERIFY(protect_for_current_user("y"));
    QCOMPARE(read_all(key_path()), before);
}

void TestTokenProtection::another_users_key_cannot_read()
{
    const auto block = protect_for_current_user("token");
    QVERIFY(block);
    // Another user has another key; with no key at all, reading neither fails loudly nor makes one.
    QVERIFY(home->reset_data_folder());
    QVERIFY(!unprotect_for_current_user(*block));
    QVERIFY(!QFileInfo::exists(key_path()));
    // This makes a new key, so the refusal below comes from a wrong key and not from a missing
    // one.
    QVERIFY(protect_for_current_user("other"));
    QVERIFY(!unprotect_for_current_user(*block));
}

void TestTokenProtection::another_machine_cannot_read()
{
    const QString other_id = scratch.filePath(QStringLiteral("machine-id"));
    QVERIFY(write_file(other_id, "0123456789abcdef0123456789abcdef\n"));

    const auto here = protect_for_current_user("token");
    QVERIFY(here);
    test_seam::set_machine_id_path(other_id);
    QVERIFY(!unprotect_for_current_user(*here));
    const auto there = protect_for_current_user("token");
    QVERIFY(there);
    QCOMPARE(*unprotect_for_current_user(*there), QByteArray("token"));

    // Switching back shows that the refusals follow the machine id: each block opens again only
    // under the id it was made with.
    test_seam::set_machine_id_path(QString());
    QVERIFY(!unprotect_for_current_user(*there));
    QCOMPARE(*unprotect_for_current_user(*here), QByteArray("token"));
}

void TestTokenProtection::earlier_blocks_still_open_data()
{
    QTest::addColumn<QByteArray>("machine_id_file");
    const QByteArray id(EARLIER_MACHINE_ID);
    QTest::newRow("id with line end") << id + '\n';
    QTest::newRow("id alone") << id;
    QTest::newRow("id between blanks") << "  " + id + " \r\n";
}

// Remembered sessions of earlier versions must survive an update: the working key is derived as
// it always was.
void TestTokenProtection::earlier_blocks_still_open()
{
    QFETCH(QByteArray, machine_id_file);
    QVERIFY(QDir().mkpath(home->data_folder()));
    QVERIFY(write_file(key_path(), earlier_key()));
    const QString id_path = scratch.filePath(QStringLiteral("earlier-machine-id"));
    QVERIFY(write_file(id_path, machine_id_file));
    test_seam::set_machine_id_path(id_path);

    const auto plain = unprotect_for_current_user(QByteArray::fromBase64(EARLIER_BLOCK));
    QVERIFY(plain);
    QCOMPARE(*plain, QByteArray(EARLIER_PLAIN));
}

void TestTokenProtection::altered_blocks_are_refused_data()
{
    QTest::addColumn<int>("flip_at");
    QTest::addColumn<int>("keep");

    // A value of -1 turns a column off, so a row either flips a bit at flip_at or keeps only the
    // first keep bytes. The offsets depend on the block layout and must move with it.
    QTest::newRow("nonce altered") << 0 << -1;
    QTest::newRow("tag altered") << 30 << -1;
    QTest::newRow("ciphertext altered") << 45 << -1;
    QTest::newRow("cut short") << -1 << 44;
    QTest::newRow("shorter than nonce and tag") << -1 << 39;
    QTest::newRow("empty") << -1 << 0;
}

void TestTokenProtection::altered_blocks_are_refused()
{
    QFETCH(int, flip_at);
    QFETCH(int, keep);

    auto block = protect_for_current_user("a session token");
    QVERIFY(block);
    // XOR with 1 changes the lowest bit, so the byte is sure to differ from the original.
    if (flip_at >= 0)
        (*block)[flip_at] = char((*block)[flip_at] ^ 0x01);
    if (keep >= 0)
        block->truncate(keep);
    QVERIFY(!unprotect_for_current_user(*block));
}

void TestTokenProtection::damaged_key_file_is_replaced_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("too short") << QByteArray("too short");
    QTest::newRow("one byte short") << QByteArray(31, '\x11');
    QTest::newRow("one byte too long") << QByteArray(33, '\x11');
    QTest::newRow("far too long") << QByteArray(4 * 1024 * 1024, '\x11');
}

// A regular file of the wrong size can protect nothing: the next save replaces it.
void TestTokenProtection::damaged_key_file_is_replaced()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(home->data_folder()));
    QVERIFY(write_file(key_path(), content));
    QVERIFY(!unprotect_for_current_user(QByteArray(60, 'x')));
    QCOMPARE(read_all(key_path()), content);

    const auto block = protect_for_current_user("token");
    QVERIFY(block);
    const QFileInfo key(key_path());
    QVERIFY(key.isFile() && !key.isSymLink());
    QCOMPARE(key.size(), 32);
    QCOMPARE(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(
        QDir(home->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList { KEY_FILE.mid(1) });
    QCOMPARE(*unprotect_for_current_user(*block), QByteArray("token"));
}

void TestTokenProtection::concurrent_first_saves_share_one_key_data()
{
    QTest::addColumn<bool>("damaged_first");
    QTest::addColumn<int>("rounds");
    // Where keys were lost, a race of first saves showed within a few dozen rounds, one over a
    // damaged key in the first.
    QTest::newRow("no key yet") << false << 400;
    QTest::newRow("damaged key") << true << 50;
}

// Several instances saving at once, each for the first time: all must end up with the one key that
// stays, or a remembered session is lost.
void TestTokenProtection::concurrent_first_saves_share_one_key()
{
    QFETCH(bool, damaged_first);
    QFETCH(int, rounds);

    QProcess spawner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(SAVERS_VARIABLE), QStringLiteral("1"));
    spawner.setProcessEnvironment(environment);
    spawner.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(spawner.waitForStarted(PROCESS_WAIT_MS));

    for (int round = 0; round < rounds; ++round) {
        QVERIFY(home->reset_data_folder());
        if (damaged_first) {
            QVERIFY(QDir().mkpath(home->data_folder()));
            QVERIFY(write_file(key_path(), "too short"));
        }
        QCOMPARE(spawner.write("g"), qint64(1));
        QVERIFY(spawner.waitForBytesWritten(PROCESS_WAIT_MS));

        QMap<int, QByteArray> blocks;
        while (true) {
            while (!spawner.canReadLine())
                QVERIFY2(
                    spawner.waitForReadyRead(PROCESS_WAIT_MS), spawner.readAllStandardError().constData());
            const QByteArray line = spawner.readLine().trimmed();
            if (line == "done")
                break;
            const QList<QByteArray> fields = line.split(' ');
            QCOMPARE(fields.size(), 2);
            blocks.insert(fields[0].toInt(), fields[1]);
        }
        QCOMPARE(blocks.size(), SAVERS);
        for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
            const QString where = QStringLiteral("round %1, saver %2").arg(round).arg(it.key());
            QVERIFY2(it.value() != "failed", qPrintable(where));
            const auto plain = unprotect_for_current_user(QByteArray::fromBase64(it.value()));
            QVERIFY2(plain, qPrintable(where + QStringLiteral(": block lost")));
            QCOMPARE(*plain, QStringLiteral("token-%1-%2").arg(round).arg(it.key()).toLatin1());
        }
        QCOMPARE(QFileInfo(key_path()).size(), 32);
        QCOMPARE(
            QDir(home->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList { KEY_FILE.mid(1) });
    }

    spawner.closeWriteChannel();
    QVERIFY(spawner.waitForFinished(PROCESS_WAIT_MS));
    QCOMPARE(spawner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(spawner.exitCode(), 0);
}

// A key that its owner cannot read may only need its mode mended: it is kept, and saving fails
// meanwhile rather than making a new key that would lose every session of the old one.
void TestTokenProtection::unreadable_key_is_left_alone()
{
    const auto earlier = protect_for_current_user("earlier");
    QVERIFY(earlier);
    const QByteArray key = read_all(key_path());
    QCOMPARE(key.size(), 32);
    QVERIFY(QFile::setPermissions(key_path(), QFileDevice::Permissions()));

    const QString path = key_path();
    const QByteArray block = *earlier;
    const UnprivilegedRun run = run_unprivileged({ home->path() }, [path, block]() -> QByteArray {
        const bool readable = ::access(encoded(path).constData(), R_OK) == 0;
        return QByteArray("readable: ") + (readable ? "yes" : "no") + '\n' + probe(block);
    });
    QVERIFY2(run.finished, qPrintable(run.problem));
    QCOMPARE(run.output, QByteArray("readable: no\nprotect: failed\nunprotect: failed\n"));

    // The User bits tell what this process may do, which for root is anything.
    QCOMPARE(QFile::permissions(key_path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::Permissions());
    QVERIFY(QFile::setPermissions(key_path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(read_all(key_path()), key);
    QCOMPARE(
        QDir(home->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList { KEY_FILE.mid(1) });
    QCOMPARE(*unprotect_for_current_user(*earlier), QByteArray("earlier"));
}

void TestTokenProtection::odd_key_path_is_left_alone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("socket") << "socket";
    QTest::newRow("symbolic link to a usable key") << "link to key";
    QTest::newRow("symbolic link to a damaged key") << "link to damaged";
    QTest::newRow("dangling symbolic link") << "dangling link";
}

// Anything but a regular file at the key path reads as no key and is never replaced: whoever put it
// there decides. The calls must come back at once, so they run in a child that a hang cannot stop
// the suite with.
void TestTokenProtection::odd_key_path_is_left_alone()
{
    QFETCH(QString, kind);
    const auto earlier = protect_for_current_user("earlier");
    QVERIFY(earlier);
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere.key"));
    QFile::remove(elsewhere);
    QVERIFY(QFile::rename(key_path(), elsewhere));
    const QByteArray key = read_all(elsewhere);
    QCOMPARE(key.size(), 32);
    const QString damaged = scratch.filePath(QStringLiteral("damaged.key"));
    QVERIFY(write_file(damaged, "too short"));

    const QByteArray path = encoded(key_path());
    const int socket_fd = kind == QLatin1String("socket") ? ::socket(AF_UNIX, SOCK_STREAM, 0) : -1;
    const auto close_socket = qScopeGuard([socket_fd] {
        if (socket_fd >= 0)
            ::close(socket_fd);
    });
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(key_path()));
    } else if (kind == QLatin1String("socket")) {
        QVERIFY(socket_fd >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, path.constData());
        QCOMPARE(::bind(socket_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    } else if (kind == QLatin1String("link to key")) {
        QVERIFY(QFile::link(elsewhere, key_path()));
    } else if (kind == QLatin1String("link to damaged")) {
        QVERIFY(QFile::link(damaged, key_path()));
    } else {
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("missing.key")), key_path()));
    }
    FileStatus before {};
    QCOMPARE(::lstat(path.constData(), &before), 0);
    const QString target_before = QFileInfo(key_path()).symLinkTarget();

    const QByteArray block = *earlier;
    const UnprivilegedRun run
        = run_unprivileged({ home->path(), scratch.path() }, [block] { return probe(block); });
    QVERIFY2(run.finished, qPrintable(run.problem));
    QCOMPARE(run.output, QByteArray("protect: failed\nunprotect: failed\n"));

    FileStatus after {};
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QFileInfo(key_path()).symLinkTarget(), target_before);
    QCOMPARE(read_all(elsewhere), key);
    QCOMPARE(read_all(damaged), QByteArray("too short"));
    QCOMPARE(QDir(home->data_folder())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { KEY_FILE.mid(1) });

    // Put back, the key opens what it made.
    QVERIFY(home->reset_data_folder());
    QVERIFY(QDir().mkpath(home->data_folder()));
    QVERIFY(QFile::rename(elsewhere, key_path()));
    QCOMPARE(*unprotect_for_current_user(*earlier), QByteArray("earlier"));
}

void TestTokenProtection::machine_id_fifo_does_not_hang()
{
    const QString fifo = scratch.filePath(QStringLiteral("machine-id-fifo"));
    QFile::remove(fifo);
    QCOMPARE(::mkfifo(encoded(fifo).constData(), 0600), 0);
    test_seam::set_machine_id_path(fifo);
    const UnprivilegedRun run
        = run_unprivileged({ home->path(), scratch.path() }, [] { return probe(QByteArray(60, 'x')); });
    QVERIFY2(run.finished, qPrintable(run.problem));
    QCOMPARE(run.output, QByteArray("protect: failed\nunprotect: failed\n"));
}

void TestTokenProtection::no_key_folder_no_protection()
{
    // A file where the key folder belongs.
    QVERIFY(QDir().mkpath(QFileInfo(home->data_folder()).absolutePath()));
    // Only the parent was created above, so the folder's own name is still free for a file.
    QVERIFY(write_file(home->data_folder(), "in the way"));
    QVERIFY(!protect_for_current_user("token"));
}

void TestTokenProtection::no_machine_id_no_protection()
{
    // Nothing creates this file in the scratch folder, so the machine id cannot be read.
    test_seam::set_machine_id_path(scratch.filePath(QStringLiteral("missing")));
    QVERIFY(!protect_for_current_user("token"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(SAVERS_VARIABLE))
        return run_savers();
    QCoreApplication app(argc, argv);
    TestTokenProtection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_token_protection.moc"
