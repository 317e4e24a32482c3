#include "account/session_store.h"
#include "account/token_protection.h"
#include "shell/config.h"
#include "support/run_unprivileged.h"
#include "support/test_files.h"
#include "support/test_user_home.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray read_file(const QString &path)
{
    // A file that cannot be opened and an empty file both give an empty array, so callers that
    // care about the difference have to check for existence separately.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray protected_base64(const QString &token)
{
    // Failed protection comes back as an empty array. A caller that builds a file from the result
    // has to rule that out first.
    const auto block = protect_for_current_user(token.toUtf8());
    return block ? block->toBase64() : QByteArray();
}

// The protected token of a written file, after checking every other byte of it.
QByteArray written_block(const QByteArray &file, const QByteArray &email_json)
{
    // The e-mail is passed as finished JSON text, quotes and escapes included, so each caller
    // fixes the exact spelling it expects in the file.
    const QByteArray head = "{\r\n  \"email\": " + email_json + ",\r\n  \"protected_token\": \"";
    const QByteArray tail = "\"\r\n}";
    // An empty result means that the layout differs or that the token is empty, so callers need
    // only one check for both.
    if (!file.startsWith(head) || !file.endsWith(tail))
        return QByteArray();
    return file.mid(head.size(), file.size() - head.size() - tail.size());
}

} // namespace

class TestSessionStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void no_file();
    void load_data();
    void load();
    void protected_token_wins_over_plain();
    void legacy_token_is_replaced_at_next_save();
    void foreign_block_keeps_the_email_data();
    void foreign_block_keeps_the_email();

    void written_bytes();
    void escapes_data();
    void escapes();
    void round_trip_data();
    void round_trip();
    void second_save_replaces_the_first();
    void new_file_is_for_its_owner_alone();
    void oversized_file_reads_as_empty_data();
    void oversized_file_reads_as_empty();
    void save_creates_missing_folders();
    void save_fails_with_a_file_in_the_way();
    void failed_save_keeps_the_earlier_file();

    void clear_twice();
    void clear_fails_and_the_entry_stays();
    void clear_fails_on_a_read_only_folder();

private:
    // Asks the program for the path on each call, so the result follows whatever base directory is
    // set at that moment.
    QString session_path() const { return SESSION_PATH(); }
    // Built from the temporary folder and not from the store, which makes it an independent value
    // to compare with. It does not follow a later change of the base directory.
    QString runtime() const { return program->filePath(QStringLiteral("runtime")); }
    // A fresh program folder has no runtime folder yet, so that is made before the file is
    // written.
    bool write_session(const QByteArray &bytes) const
    {
        return QDir().mkpath(runtime()) && write_file(session_path(), bytes);
    }

    // Lives for the whole run, with only its data folder reset between tests.
    std::unique_ptr<TestUserHome> home;
    // Replaced for every test. Destroying it deletes the folder with all that the test wrote
    // there.
    std::unique_ptr<QTemporaryDir> program;
};

void TestSessionStore::initTestCase()
{
    // When this check fails, Qt Test runs none of the test functions, so they can use the home
    // without checking it again.
    home = std::make_unique<TestUserHome>();
    QVERIFY(home->isValid());
}

void TestSessionStore::init()
{
    // The data folder holds what is needed to read protected tokens, so the reset also makes
    // tokens from earlier tests unreadable.
    QVERIFY(home->reset_data_folder());
    program = std::make_unique<QTemporaryDir>();
    QVERIFY(program->isValid());
    // Has to come before the path check below, because the session path is derived from the base
    // directory.
    test_seam::set_base_dir(program->path());
    // Pins the file's name and place, and stops the test before it could write outside the
    // temporary folder.
    QCOMPARE(session_path(), runtime() + QStringLiteral("/client_session.json"));
}

void TestSessionStore::cleanup()
{
    // Drops a path that may point into the program folder, which is about to be deleted.
    test_seam::set_machine_id_path(QString());
    // Has to come before the folder is deleted: files cannot be removed from a folder without
    // write permission. The result is not checked, since some tests never create the folder.
    QFile::setPermissions(
        runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    program.reset();
}

void TestSessionStore::no_file()
{
    const RememberedSession session = load_remembered_session();
    QVERIFY(session.email.isEmpty());
    QVERIFY(session.token.isEmpty());
    // Loading only reads. It must not create the folder as a side effect.
    QVERIFY(!QFileInfo::exists(runtime()));
}

void TestSessionStore::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("token");

    QTest::newRow("empty object") << QByteArray("{}") << QString() << QString();
    QTest::newRow("array") << QByteArray("[]") << QString() << QString();
    QTest::newRow("null") << QByteArray("null") << QString() << QString();
    QTest::newRow("number") << QByteArray("42") << QString() << QString();
    QTest::newRow("not JSON") << QByteArray("email=a@b.c") << QString() << QString();
    QTest::newRow("empty file") << QByteArray() << QString() << QString();
    QTest::newRow("not UTF-8") << QByteArray("{\"email\": \"a\xFF@b.c\"}") << QString() << QString();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"email\": \"a@b.c\"}") << QString()
                                     << QString();
    QTest::newRow("e-mail without token")
        << QByteArray("{\"email\": \"a@b.c\"}") << QStringLiteral("a@b.c") << QString();
    QTest::newRow("plain token") << QByteArray("{\"email\": \"a@b.c\", \"token\": \"plain-1\"}")
                                 << QStringLiteral("a@b.c") << QStringLiteral("plain-1");
    QTest::newRow("plain token as number")
        << QByteArray("{\"token\": 123}") << QString() << QStringLiteral("123");
    QTest::newRow("e-mail null") << QByteArray("{\"email\": null, \"token\": \"t\"}") << QString()
                                 << QStringLiteral("t");
    QTest::newRow("non-ASCII e-mail")
        << QByteArray("{\"email\": \"\xE7\x94\xA8@b.c\"}") << QStringLiteral("用@b.c") << QString();
    QTest::newRow("protected token not Base64")
        << QByteArray("{\"email\": \"a@b.c\", \"protected_token\": \"not base64!\", \"token\": \"t\"}")
        << QStringLiteral("a@b.c") << QString();
    QTest::newRow("protected token not a text")
        << QByteArray("{\"email\": \"a@b.c\", \"protected_token\": 7, \"token\": \"t\"}")
        << QStringLiteral("a@b.c") << QString();
    QTest::newRow("protected token Base64 of rubbish")
        << QByteArray("{\"email\": \"a@b.c\", \"protected_token\": "
                      "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}")
        << QStringLiteral("a@b.c") << QString();
    QTest::newRow("e-mail starting with U+FEFF")
        << QByteArray("{\"email\": \"\\ufeffa@b.c\"}") << QStringLiteral("\uFEFFa@b.c") << QString();
    QTest::newRow("number beyond a double elsewhere")
        << QByteArray("{\"email\": \"a@b.c\", \"n\": 1e400}") << QStringLiteral("a@b.c") << QString();
    QTest::newRow("raw control character")
        << QByteArray("{\"email\": \"a\x01@b.c\"}") << QString() << QString();
    QTest::newRow("unknown escape") << QByteArray("{\"email\": \"\\x41@b.c\"}") << QString() << QString();
    QTest::newRow("protected token empty, plain token used")
        << QByteArray("{\"email\": \"a@b.c\", \"protected_token\": \"\", \"token\": \"t\"}")
        << QStringLiteral("a@b.c") << QStringLiteral("t");
}

void TestSessionStore::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, email);
    QFETCH(QString, token);

    QVERIFY(write_session(file));
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, email);
    QCOMPARE(session.token, token);
}

void TestSessionStore::protected_token_wins_over_plain()
{
    const QByteArray block = protected_base64(QStringLiteral("protected-1"));
    QVERIFY(!block.isEmpty());
    // The plain token stands first and the order differs from a saved file, so neither position
    // nor order can decide which token is used.
    QVERIFY(write_session(
        "{\"token\": \"plain-1\", \"email\": \"a@b.c\", \"protected_token\": \"" + block + "\"}"));
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, QStringLiteral("a@b.c"));
    QCOMPARE(session.token, QStringLiteral("protected-1"));
}

void TestSessionStore::legacy_token_is_replaced_at_next_save()
{
    QVERIFY(write_session("{\"email\": \"a@b.c\", \"token\": \"plain-1\"}"));
    const RememberedSession legacy = load_remembered_session();
    QCOMPARE(legacy.token, QStringLiteral("plain-1"));

    QVERIFY(save_remembered_session(legacy.email, legacy.token));
    const QByteArray file = read_file(session_path());
    QVERIFY(!file.contains("plain-1"));
    // The search includes the opening quote, so the key "protected_token" does not match it.
    QVERIFY(!file.contains("\"token\""));
    QVERIFY(!written_block(file, "\"a@b.c\"").isEmpty());
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, QStringLiteral("a@b.c"));
    QCOMPARE(session.token, QStringLiteral("plain-1"));
}

void TestSessionStore::foreign_block_keeps_the_email_data()
{
    QTest::addColumn<bool>("other_machine");
    QTest::newRow("another user") << false;
    QTest::newRow("another machine") << true;
}

void TestSessionStore::foreign_block_keeps_the_email()
{
    QFETCH(bool, other_machine);

    // The token is protected under the original key and machine id. One of the two is then changed
    // before loading.
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t-1")));
    if (other_machine) {
        const QString id = program->filePath(QStringLiteral("machine-id"));
        QVERIFY(write_file(id, "ffffffffffffffffffffffffffffffff\n"));
        test_seam::set_machine_id_path(id);
    } else {
        // Takes away the key made by the save above, which is how the file looks to a different
        // user.
        QVERIFY(home->reset_data_folder());
    }
    const RememberedSession session = load_remembered_session();
    // An unreadable token costs only the token, so the sign-in form can still be filled with the
    // e-mail.
    QCOMPARE(session.email, QStringLiteral("a@b.c"));
    QVERIFY(session.token.isEmpty());
}

void TestSessionStore::written_bytes()
{
    QVERIFY(save_remembered_session(QStringLiteral("用户@例子.cn"), QStringLiteral("tok-1")));
    const QByteArray file = read_file(session_path());

    // Four lines are joined by three line ends. Equal counts for CRLF and LF show that no bare
    // line feed is among them.
    QCOMPARE(file.count("\r\n"), 3);
    QCOMPARE(file.count('\n'), 3);
    QVERIFY(!file.endsWith("\r\n"));
    const QByteArray block = written_block(file, "\"\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.cn\"");
    QVERIFY2(!block.isEmpty(), file.constData());
    // Standard alphabet, padded, one line.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"))
                .match(QString::fromLatin1(block))
                .hasMatch());
    QCOMPARE(block.size() % 4, 0);
    // Reads the token back without the store's loader, so an error that saving and loading share
    // would still show.
    const auto plain = unprotect_for_current_user(QByteArray::fromBase64(block));
    QVERIFY(plain);
    QCOMPARE(*plain, QByteArray("tok-1"));
}

void TestSessionStore::escapes_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("json");

    // The e-mail has 5 characters and its JSON text 9 bytes: two outer quotes, and one added
    // backslash each for the inner quote and the backslash.
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("short escapes") << QStringLiteral("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
    // Control characters without a short form take four hexadecimal digits, with letters in lower
    // case.
    QTest::newRow("other controls") << QStringLiteral("\x01\x1f") << QByteArray("\"\\u0001\\u001f\"");
    QTest::newRow("slash and DEL kept") << QStringLiteral("/\x7f") << QByteArray("\"/\x7f\"");
    // The line separator and the emoji beyond the 16-bit range stay as they are, without escapes
    // or surrogate pairs.
    QTest::newRow("non-ASCII as UTF-8")
        << QStringLiteral("é\u2028😀") << QStringLiteral("\"é\u2028😀\"").toUtf8();
}

void TestSessionStore::escapes()
{
    QFETCH(QString, email);
    QFETCH(QByteArray, json);

    QVERIFY(save_remembered_session(email, QStringLiteral("t")));
    const QByteArray file = read_file(session_path());
    // The exact spelling is checked first. The load that follows shows that reading undoes the
    // escapes.
    QVERIFY2(!written_block(file, json).isEmpty(), file.constData());
    QCOMPARE(load_remembered_session().email, email);
}

void TestSessionStore::round_trip_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("token");

    QTest::newRow("plain") << QStringLiteral("user@example.com") << QStringLiteral("0123abcd");
    QTest::newRow("non-ASCII") << QStringLiteral("Nguyễn@ví-dụ.vn") << QStringLiteral("令牌");
    QTest::newRow("awkward characters") << QStringLiteral("\"q\"\\\t@x") << QStringLiteral("a\nb\"c\\d");
    QTest::newRow("spaces kept") << QStringLiteral(" a@b.c ") << QStringLiteral(" t ");
    QTest::newRow("U+FEFF first") << QStringLiteral("\uFEFFa@b.c") << QStringLiteral("\uFEFFtoken");
}

void TestSessionStore::round_trip()
{
    QFETCH(QString, email);
    QFETCH(QString, token);

    QVERIFY(save_remembered_session(email, token));
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, email);
    QCOMPARE(session.token, token);
    QVERIFY(!read_file(session_path()).contains(token.toUtf8()));
}

// The folder listing at the end includes hidden entries, so a leftover temporary file whose name
// starts with a dot would be found too.
void TestSessionStore::second_save_replaces_the_first()
{
    QVERIFY(save_remembered_session(QStringLiteral("first@b.c"), QStringLiteral("t-1")));
    QVERIFY(save_remembered_session(QStringLiteral("second@b.c"), QStringLiteral("t-2")));
    const QByteArray file = read_file(session_path());
    QVERIFY(!file.contains("first"));
    QVERIFY(!written_block(file, "\"second@b.c\"").isEmpty());
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, QStringLiteral("second@b.c"));
    QCOMPARE(session.token, QStringLiteral("t-2"));
    // No temporary file is left behind.
    QCOMPARE(QDir(runtime()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("client_session.json") });
}

void TestSessionStore::new_file_is_for_its_owner_alone()
{
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t-1")));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions any = owner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(session_path()) & any, owner);

    // A mode the user chose for the file stays.
    const QFileDevice::Permissions shared = owner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(session_path(), shared));
    QVERIFY(save_remembered_session(QStringLiteral("b@b.c"), QStringLiteral("t-2")));
    QCOMPARE(QFile::permissions(session_path()) & any, shared);
}

void TestSessionStore::oversized_file_reads_as_empty_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sparse");
    QTest::addColumn<bool>("read");

    constexpr qint64 cap = 8 * 1024 * 1024;
    QTest::newRow("at the limit") << cap << false << true;
    QTest::newRow("one byte over") << cap + 1 << false << false;
    QTest::newRow("a gibibyte") << (qint64(1) << 30) << true << false;
}

// Valid JSON padded with white space: only its size keeps it from being read.
void TestSessionStore::oversized_file_reads_as_empty()
{
    QFETCH(qint64, size);
    QFETCH(bool, sparse);
    QFETCH(bool, read);

    const QByteArray json("{\"email\": \"a@b.c\", \"token\": \"t\"}");
    if (sparse) {
        // Costs no disk; its zero bytes would be refused only after the whole file was read.
        QVERIFY(write_session(json));
        QFile file(session_path());
        QVERIFY(file.resize(size));
    } else {
        QVERIFY(write_session(json + QByteArray(int(size) - json.size(), ' ')));
    }
    const RememberedSession session = load_remembered_session();
    QCOMPARE(session.email, read ? QStringLiteral("a@b.c") : QString());
    QCOMPARE(session.token, read ? QStringLiteral("t") : QString());
}

void TestSessionStore::save_creates_missing_folders()
{
    // Two folder levels and the runtime folder below them are missing, so saving has to create the
    // whole chain.
    test_seam::set_base_dir(program->filePath(QStringLiteral("not/yet")));
    QVERIFY(!QFileInfo::exists(program->filePath(QStringLiteral("not"))));
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t")));
    QVERIFY(QFileInfo(program->filePath(QStringLiteral("not/yet/runtime/client_session.json"))).isFile());
    QCOMPARE(load_remembered_session().token, QStringLiteral("t"));
}

void TestSessionStore::save_fails_with_a_file_in_the_way()
{
    // With a plain file under this name the folder cannot be created. Saving has to report that
    // and leave the file as it was.
    QVERIFY(write_file(runtime(), "a file named like the folder"));
    QVERIFY(!save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t")));
    QCOMPARE(read_file(runtime()), QByteArray("a file named like the folder"));
    QVERIFY(load_remembered_session().email.isEmpty());

    // A folder where the file belongs.
    QVERIFY(QFile::remove(runtime()));
    // The whole path is made as folders, so the last one carries the session file's name.
    QVERIFY(QDir().mkpath(session_path()));
    QVERIFY(!save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t")));
    QVERIFY(QFileInfo(session_path()).isDir());
}

void TestSessionStore::failed_save_keeps_the_earlier_file()
{
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t-1")));
    const QByteArray before = read_file(session_path());

    // The token cannot be protected: a file stands where the key folder belongs.
    QVERIFY(home->reset_data_folder());
    // Works only because the reset leaves nothing at this path. The file then keeps a new key
    // folder from being made.
    QVERIFY(write_file(home->data_folder(), "in the way"));
    QVERIFY(!save_remembered_session(QStringLiteral("b@b.c"), QStringLiteral("t-2")));
    // A save that fails while protecting the token must not have touched the session file yet.
    QCOMPARE(read_file(session_path()), before);
    // Removes the obstacle, since the home is shared with the tests that follow.
    QVERIFY(QFile::remove(home->data_folder()));
}

void TestSessionStore::clear_twice()
{
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t")));
    QVERIFY(clear_remembered_session());
    QVERIFY(!QFileInfo::exists(session_path()));
    // Clearing removes the file and keeps its folder.
    QVERIFY(QFileInfo(runtime()).isDir());
    // Nothing left to clear counts as success, so callers may clear without looking first.
    QVERIFY(clear_remembered_session());
    QVERIFY(load_remembered_session().email.isEmpty());
}

void TestSessionStore::clear_fails_and_the_entry_stays()
{
    QVERIFY(QDir().mkpath(session_path()));
    // The entry inside matters: a folder that is not empty can be removed neither as a file nor as
    // an empty folder.
    QVERIFY(write_file(session_path() + QStringLiteral("/inside"), "x"));
    QVERIFY(!clear_remembered_session());
    QVERIFY(QFileInfo::exists(session_path() + QStringLiteral("/inside")));
    QVERIFY(load_remembered_session().email.isEmpty());
}

void TestSessionStore::clear_fails_on_a_read_only_folder()
{
    QVERIFY(save_remembered_session(QStringLiteral("a@b.c"), QStringLiteral("t")));
    QVERIFY(QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // As an ordinary user even where the tests run as root, whom no mode shuts out.
    const UnprivilegedRun run = run_unprivileged({ home->path(), program->path() }, []() -> QByteArray {
        const bool cleared = clear_remembered_session();
        const bool saved = save_remembered_session(QStringLiteral("b@b.c"), QStringLiteral("t-2"));
        return QByteArray("clear: ") + (cleared ? "done" : "failed") + ", save: "
            + (saved ? "done" : "failed") + ", e-mail: " + load_remembered_session().email.toUtf8();
    });
    QVERIFY2(run.finished, qPrintable(run.problem));
    QCOMPARE(run.output, QByteArray("clear: failed, save: failed, e-mail: a@b.c"));
    QCOMPARE(load_remembered_session().email, QStringLiteral("a@b.c"));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
