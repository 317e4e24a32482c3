/*
 * Checks that a block from protect_for_current_user reads back through unprotect_for_current_user
 * only while the same key file and machine id are in place. Qt Test calls init() before and
 * cleanup() after every test function and data row, so each case starts from a reset data folder
 * and the default machine id. The cases then break one condition at a time: the key, the machine
 * id, the block itself or the key folder. They share one test home and one scratch folder for the
 * whole run.
 */
#include "account/token_protection.h"
#include "support/test_files.h"
#include "support/test_user_home.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The leading slash lets key_path() append this straight to the data folder; the folder listing in
// key_file_is_private() strips it again with mid(1).
const QString KEY_FILE = QStringLiteral("/session-token.key");

} // namespace

class TestTokenProtection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with its _data slot by name, so the two must be renamed together.
    void round_trip_data();
    void round_trip();
    void blocks_differ_and_hide_the_secret();
    void key_file_is_private();
    void another_users_key_cannot_read();
    void another_machine_cannot_read();
    void altered_blocks_are_refused_data();
    void altered_blocks_are_refused();
    void damaged_key_file_is_replaced();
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
    // Qt reports the current user's own access in the User bits beside the Owner bits, so those
    // are masked out. A group or other bit that remains makes the comparison fail.
    QCOMPARE(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo folder(home->data_folder());
    QCOMPARE(folder.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Never beside the program or in the temporary folder of a half-written key.
    QCOMPARE(
        QDir(home->data_folder()).entryList(QDir::Files | QDir::Hidden), QStringList { KEY_FILE.mid(1) });

    // The same key serves later calls.
    QFile file(key_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(protect_for_current_user("y"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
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

void TestTokenProtection::damaged_key_file_is_replaced()
{
    QVERIFY(QDir().mkpath(home->data_folder()));
    // Nine bytes, where a whole key has 32.
    QVERIFY(write_file(key_path(), "too short"));
    const auto block = protect_for_current_user("token");
    QVERIFY(block);
    QCOMPARE(QFileInfo(key_path()).size(), 32);
    QCOMPARE(*unprotect_for_current_user(*block), QByteArray("token"));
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

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTokenProtection)
#include "tst_token_protection.moc"
