/*
 * Runs the account client's request code against TLS servers on the loopback address and checks
 * what it sends, what it reads back and how it fails. The first table tests feed the parsing and
 * form-encoding functions directly; later ones go through call(), which turns a BackendError into
 * text so that either outcome can be compared. One TestHttpsServer serves the whole run, with its
 * replies set by each test, while tests that need another certificate or a misbehaving peer make a
 * server of their own. The extra CA, the wait limit and the abort request outlive a single call,
 * so init() sets them before each test row and a test may change them after that.
 */
#include "account/account_client.h"
#include "account/client_reply.h"
#include "shell/config.h"
#include "support/raw_tls_server.h"
#include "support/test_https_server.h"

#include <atomic>
#include <memory>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace {

// The wait limit init() gives each test, so that time-out tests end quickly. Tests that need
// another limit set it themselves.
constexpr int SHORT_WAIT_MS = 1500;
// The limit that cleanup() puts back and that never_answered_after_eight_seconds() waits out in
// full.
constexpr int REAL_WAIT_MS = 8000;

// Only the start of a connection error: the cause follows it, so tests check it with startsWith(),
// whereas the two texts below are compared whole.
const QString CONNECT_PREFIX = QStringLiteral("无法连接 brivane 本地站点：");
const QString TIMEOUT_TEXT = QStringLiteral("连接 brivane 本地站点超时。");
const QString NOT_JSON_TEXT = QStringLiteral("brivane 返回的数据不是有效 JSON。");
const QString PATH = QStringLiteral("/api/test");

// The value as a member of an object, read by the program's own reader.
JsonValue json(const QByteArray &text)
{
    // Wrapping the text lets a bare number, text or null pass through a reader that takes only
    // objects. Text the reader refuses comes back as JsonValue(), the same as an absent value.
    const std::optional<JsonValue> wrapper = parse_json_object("{\"v\": " + text + "}");
    return wrapper ? wrapper->value(QStringLiteral("v")) : JsonValue();
}

JsonValue object(const QByteArray &text)
{
    // A refused text becomes an absent value here, not a failure.
    return parse_json_object(text).value_or(JsonValue());
}

// The outcome of one call: the reply, or the text of its BackendError.
struct Outcome
{
    // Exactly one side is meaningful: a reply with an empty error, or no reply and the error's
    // text.
    std::optional<ClientReply> reply;
    QString error;
};

Outcome call(const QString &url, const FormFields &fields = { { QStringLiteral("k"), QStringLiteral("v") } })
{
    // Only BackendError becomes an outcome. Another exception type would pass through to the test,
    // or end the program when thrown on a BackgroundCall's thread.
    try {
        return { brivane_request(url, fields), QString() };
    } catch (const BackendError &error) {
        return { std::nullopt, error.text() };
    }
}

// The name c_rehash gives a CA in a hashed folder: its subject hash, then ".0".
QString hash_link_name(const QByteArray &pem)
{
    // The memory BIO reads the bytes of `pem` in place, so `pem` must stay unchanged while the
    // certificate is parsed. Both OpenSSL objects are freed on every way out.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    // Covers a failed BIO as well as unreadable PEM; callers take the empty name as failure.
    if (!cert)
        return QString();
    // OpenSSL looks the file up by eight lower-case hex digits, so short hashes need their leading
    // zeros: 0x1a2b3c gives "001a2b3c.0".
    return QStringLiteral("%1.0").arg(X509_subject_name_hash(cert.get()), 8, 16, QLatin1Char('0'));
}

// Runs a call on a thread of its own, as the sign-in does.
class BackgroundCall
{
public:
    // The URL is captured by value because the thread may outlive the caller's string. `done` is
    // set after `outcome` is written, so result() may be read once finished() has returned true,
    // and not before.
    explicit BackgroundCall(const QString &url)
        : thread([this, url] {
            outcome = call(url);
            done = true;
        })
    { }
    // Blocks until the call returns, be it by reply, abort or time-out. A server the call talks to
    // must therefore outlive this object.
    ~BackgroundCall() { thread.join(); }
    bool finished() const { return done.load(); }
    Outcome result() const { return outcome; }

private:
    // The thread must stay the last member: members are built in the order of declaration, and the
    // lambda writes to the other two as soon as it runs.
    Outcome outcome;
    std::atomic<bool> done { false };
    std::thread thread;
};

} // namespace

// Lets the two types be columns of a test table, stored in a QVariant and read back with QFETCH.
Q_DECLARE_METATYPE(JsonValue)
Q_DECLARE_METATYPE(TestReply)

class ReplySender : public QObject
{
    Q_OBJECT
signals:
    void sent(const ClientReply &reply);
};

// Qt Test runs the private slots in the order declared. A slot with a `_data` partner runs once
// for each row of that table, with init() and cleanup() around every row.
class TestAccountClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void text_reading_data();
    void text_reading();
    void reply_fields_data();
    void reply_fields();
    void reply_type_crosses_threads();

    void form_encoding_data();
    void form_encoding();
    void decoding_data();
    void decoding();

    void replies_data();
    void replies();
    void request_on_the_wire();
    void login_and_session_calls();

    void refused_connection();
    void certificate_rejected_data();
    void certificate_rejected();
    void handshake_never_finishes();
    void request_body_never_wholly_sent();
    void never_answered_after_eight_seconds();
    void stall_in_the_body();
    void slow_drip_is_not_cut_off();
    void wait_ends_on_time_data();
    void wait_ends_on_time();
    void reply_body_bounded_data();
    void reply_body_bounded();
    void reset_mid_reply();
    void malformed_reply_head();

    void abort_stops_a_waiting_call();
    void abort_stops_a_connecting_call();

    void trust_store_data();
    void trust_store();

private:
    QString url(const QString &path = PATH) const { return server->base_url() + path; }

    // Started once and shared by all tests, so its port and CA stay the same while replies and
    // recorded requests change.
    std::unique_ptr<TestHttpsServer> server;
};

void TestAccountClient::initTestCase()
{
    server = std::make_unique<TestHttpsServer>();
    QVERIFY(server->start());
}

void TestAccountClient::init()
{
    // Set again every time because certificate_rejected() and trust_store() put another CA, or
    // none, in its place.
    test_seam::set_extra_ca_pem(server->ca_pem());
    test_seam::set_wait_timeout_ms(SHORT_WAIT_MS);
    test_seam::reset_abort_requests();
    // Lets each test count requests from zero, though the server has already answered earlier
    // tests.
    server->clear_requests();
}

void TestAccountClient::cleanup()
{
    // Qt Test also calls this after a failed test, so a test that returns early in the middle of
    // an abort or with a long wait limit does not spoil the next one.
    test_seam::set_system_ca_path(QString());
    test_seam::reset_abort_requests();
    test_seam::set_wait_timeout_ms(REAL_WAIT_MS);
}

void TestAccountClient::text_reading_data()
{
    QTest::addColumn<JsonValue>("value");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");

    // Presence follows truthiness: null, false, zero in any spelling, the empty text, [] and {}
    // read like a missing value. A text that is not empty is present whatever it says, even
    // "false" or "0", and so is an array holding only 0.
    QTest::newRow("absent") << JsonValue() << false << QString();
    QTest::newRow("null") << json("null") << false << QString();
    QTest::newRow("false") << json("false") << false << QString();
    QTest::newRow("true") << json("true") << true << QStringLiteral("true");
    QTest::newRow("zero") << json("0") << false << QString();
    QTest::newRow("zero as fraction") << json("0.0") << false << QString();
    QTest::newRow("one") << json("1") << true << QStringLiteral("1");
    QTest::newRow("minus one") << json("-1") << true << QStringLiteral("-1");
    QTest::newRow("half") << json("0.5") << true << QStringLiteral("0.5");
    // A detour through a double would show here: above 2^53 only even numbers fit at this size, so
    // the last digit would turn from 7 to 8.
    QTest::newRow("whole number beyond 2^53")
        << json("12345678901234567") << true << QStringLiteral("12345678901234567");
    // Within a double's range, a whole number written with an exponent is spelled out in digits;
    // 1e400 further down is beyond that range and stays as written.
    QTest::newRow("whole number beyond 64 bits")
        << json("1e20") << true << QStringLiteral("100000000000000000000");
    // This is 2^64 + 1. Neither a 64-bit integer nor a double holds it, so the digits must come
    // from the source text.
    QTest::newRow("whole number beyond 2^64")
        << json("18446744073709551617") << true << QStringLiteral("18446744073709551617");
    QTest::newRow("whole number beyond a double") << json(
        "1" + QByteArray(400, '0')) << true << QString(QLatin1Char('1') + QString(400, QLatin1Char('0')));
    QTest::newRow("beyond a double, exponent") << json("1e400") << true << QStringLiteral("1e400");
    // As a double this would underflow to zero and count as absent. It is present, and keeps its
    // capital E.
    QTest::newRow("below a double, not zero") << json("-1E-400") << true << QStringLiteral("-1E-400");
    QTest::newRow("zero with exponent") << json("0e400") << false << QString();
    QTest::newRow("minus zero") << json("-0") << false << QString();
    QTest::newRow("empty text") << json("\"\"") << false << QString();
    QTest::newRow("text false") << json("\"false\"") << true << QStringLiteral("false");
    QTest::newRow("text zero") << json("\"0\"") << true << QStringLiteral("0");
    QTest::newRow("text kept untrimmed") << json("\" a b \"") << true << QStringLiteral(" a b ");
    QTest::newRow("empty array") << json("[]") << false << QString();
    QTest::newRow("array") << json("[0]") << true << QStringLiteral("[0]");
    QTest::newRow("empty object") << json("{}") << false << QString();
    QTest::newRow("object") << json("{\"a\":1}") << true << QStringLiteral("{\"a\":1}");
    // White space outside texts goes, the order z before a stays, and 1.50 keeps its last zero.
    // The escaped é comes out as the character itself, while the line feed is escaped again, as
    // JSON requires.
    QTest::newRow("nested, in document order, numbers as written")
        << json(R"({ "z" : [1.50, {"y": "\u00e9\n"}], "a": 1e400 })") << true
        << QStringLiteral("{\"z\":[1.50,{\"y\":\"é\\n\"}],\"a\":1e400}");
    QTest::newRow("text starting with U+FEFF")
        << json(R"("\ufeffabc")") << true << QStringLiteral("\uFEFFabc");
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // written together, "\xBFabc" would be one oversized escape.
    QTest::newRow("raw U+FEFF inside a text") << json("\"\xEF\xBB\xBF"
                                                      "abc\"")
                                              << true << QStringLiteral("\uFEFFabc");
    // The length is given because fromUtf16() would otherwise stop at the NUL and yield only "a".
    QTest::newRow("escaped NUL kept") << json(R"("a\u0000b")") << true << QString::fromUtf16(u"a\0b", 3);
}

void TestAccountClient::text_reading()
{
    QFETCH(JsonValue, value);
    QFETCH(bool, present);
    QFETCH(QString, text);

    QCOMPARE(json_value_present(value), present);
    QCOMPARE(json_text(value), text);
    // Callers may test the text alone: it is empty exactly when the value is not present.
    QCOMPARE(json_text(value).isEmpty(), !present);
}

void TestAccountClient::reply_fields_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("email");

    QTest::newRow("accepted") << QByteArray(R"({"success":true,"token":"t-1","user":{"email":"a@b.c"}})")
                              << true << QStringLiteral("t-1") << QString() << QStringLiteral("a@b.c");
    QTest::newRow("refused with message") << QByteArray(R"({"success":false,"message":"密码错误"})") << false
                                          << QString() << QStringLiteral("密码错误") << QString();
    // The text "false" is not empty, so it counts as success, by the same rule as in
    // text_reading_data(); the number 0 in the next row does not.
    QTest::newRow("success as text false")
        << QByteArray(R"({"success":"false"})") << true << QString() << QString() << QString();
    QTest::newRow("success zero") << QByteArray(R"({"success":0})") << false << QString() << QString()
                                  << QString();
    QTest::newRow("success missing") << QByteArray(R"({"token":"x"})") << false << QStringLiteral("x")
                                     << QString() << QString();
    // A token sent as a number must arrive digit for digit, since it is later sent back as text.
    QTest::newRow("token as whole number") << QByteArray(R"({"success":1,"token":987654321})") << true
                                           << QStringLiteral("987654321") << QString() << QString();
    QTest::newRow("token empty") << QByteArray(R"({"success":1,"token":""})") << true << QString()
                                 << QString() << QString();
    QTest::newRow("user null") << QByteArray(R"({"user":null})") << false << QString() << QString()
                               << QString();
    QTest::newRow("user empty object")
        << QByteArray(R"({"user":{}})") << false << QString() << QString() << QString();
    // A user that is not an object must read as one without an email, not fail.
    QTest::newRow("user as text") << QByteArray(R"({"user":"a@b.c"})") << false << QString() << QString()
                                  << QString();
    QTest::newRow("token starting with U+FEFF") << QByteArray(R"({"token":"\uFEFFabc"})") << false
                                                << QStringLiteral("\uFEFFabc") << QString() << QString();
    QTest::newRow("token beyond 2^64") << QByteArray(R"({"token":18446744073709551617})") << false
                                       << QStringLiteral("18446744073709551617") << QString() << QString();
    QTest::newRow("user email as number")
        << QByteArray(R"({"user":{"email":42}})") << false << QString() << QString() << QStringLiteral("42");
}

void TestAccountClient::reply_fields()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QFETCH(QString, token);
    QFETCH(QString, message);
    QFETCH(QString, email);

    // The getters are read on every row, so each row also checks that a field missing from the
    // reply gives an empty text.
    const ClientReply read(object(reply));
    QCOMPARE(read.success(), success);
    QCOMPARE(read.token(), token);
    QCOMPARE(read.message(), message);
    QCOMPARE(read.user().email(), email);
}

void TestAccountClient::reply_type_crosses_threads()
{
    // A queued signal carries the reply only when its type is registered by name.
    ReplySender sender;
    QObject receiver;
    ClientReply delivered;
    connect(
        &sender, &ReplySender::sent, &receiver, [&delivered](const ClientReply &reply) { delivered = reply; },
        Qt::QueuedConnection);
    // The emitting thread has ended before the check, so the reply must live on as a copy in the
    // event queue. It is delivered only when the receiver's thread runs its event loop, which
    // QTRY_COMPARE does while it waits.
    std::thread([&sender] { emit sender.sent(ClientReply(object(R"({"token":"t"})"))); }).join();
    QTRY_COMPARE(delivered.token(), QStringLiteral("t"));
}

void TestAccountClient::form_encoding_data()
{
    QTest::addColumn<FormFields>("fields");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("nothing") << FormFields {} << QByteArray();
    // The space becomes +, so a real plus must become %2B. The tilde stays, the asterisk does not,
    // and é is encoded as its two UTF-8 bytes, C3 A9.
    QTest::newRow("reserved and non-ASCII")
        << FormFields { { QStringLiteral("v"), QStringLiteral(" +/~*é") } }
        << QByteArray("v=+%2B%2F~%2A%C3%A9");
    QTest::newRow("unreserved kept") << FormFields { { QStringLiteral("Az09-._~"), QStringLiteral("xyz") } }
                                     << QByteArray("Az09-._~=xyz");
    // Names are encoded like values; otherwise the & in "a&b" would start another field. A null
    // value still sends its name and the equals sign.
    QTest::newRow("separators in names and values")
        << FormFields { { QStringLiteral("a&b"), QStringLiteral("c=d") }, { QStringLiteral("e"), QString() } }
        << QByteArray("a%26b=c%3Dd&e=");
    QTest::newRow("sign-in order") << FormFields { { QStringLiteral("email"), QStringLiteral("a@b.c") },
        { QStringLiteral("password"), QStringLiteral("p w") } }
                                   << QByteArray("email=a%40b.c&password=p+w");
    // The emoji is two UTF-16 units in a QString but must go out as one four-byte UTF-8 sequence,
    // not as two encoded surrogates.
    QTest::newRow("control and emoji") << FormFields { { QStringLiteral("t"), QStringLiteral("\n\t😀") } }
                                       << QByteArray("t=%0A%09%F0%9F%98%80");
}

void TestAccountClient::form_encoding()
{
    QFETCH(FormFields, fields);
    QFETCH(QByteArray, body);
    QCOMPARE(encode_form(fields), body);
}

void TestAccountClient::decoding_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    // Status decides how bytes become text. A 200 body must be valid UTF-8 or is refused as a
    // whole, while in the other statuses tried here (302, 401, 500) each bad byte turns into
    // U+FFFD and reading goes on. The JSON rules after that are equally strict for both.
    QTest::newRow("success, plain") << 200 << QByteArray(R"({"message":"ok"})") << true
                                    << QStringLiteral("ok");
    QTest::newRow("success, non-ASCII")
        << 200 << QByteArray("{\"message\":\"\xE5\xAF\x86\"}") << true << QStringLiteral("密");
    QTest::newRow("success, stray byte") << 200 << QByteArray("{\"message\":\"\xFF\"}") << false << QString();
    QTest::newRow("success, overlong slash")
        << 200 << QByteArray("{\"message\":\"\xC0\xAF\"}") << false << QString();
    // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("success, encoded surrogate")
        << 200 << QByteArray("{\"message\":\"\xED\xA0\x80\"}") << false << QString();
    // The object itself is complete, so the refusal must come from checking all the bytes, not
    // just those the object needs.
    QTest::newRow("success, truncated at end") << 200 << QByteArray("{}\xE5\xAF") << false << QString();
    QTest::newRow("success, byte-order mark") << 200 << QByteArray("\xEF\xBB\xBF{}") << false << QString();
    QTest::newRow("error, stray byte replaced") << 401
                                                << QByteArray("{\"message\":\"a\xFF"
                                                              "b\"}")
                                                << true << QStringLiteral("a\uFFFDb");
    QTest::newRow("error, lone continuation byte replaced")
        << 500 << QByteArray("{\"message\":\"\x80\"}") << true << QStringLiteral("\uFFFD");
    // The length of 27 is needed because the literal holds a NUL, where QByteArray would otherwise
    // end. Replacing bad bytes does not help here: NUL is valid UTF-8 but a raw control character
    // in a JSON text.
    QTest::newRow("error, raw NUL byte in a text")
        << 500 << QByteArray("{\"m\":\"\0\",\"message\":\"after\"}", 27) << false << QString();
    QTest::newRow("error, byte-order mark") << 500 << QByteArray("\xEF\xBB\xBF{}") << false << QString();
    QTest::newRow("redirect status reads as error body")
        << 302 << QByteArray("{\"message\":\"\xFF\"}") << true << QStringLiteral("\uFFFD");

    // Strict JSON, for success and error bodies alike.
    QTest::newRow("raw control character in a text") << 200
                                                     << QByteArray("{\"message\":\"a\x01"
                                                                   "b\"}")
                                                     << false << QString();
    QTest::newRow("raw line feed in a text")
        << 401 << QByteArray("{\"message\":\"a\nb\"}") << false << QString();
    QTest::newRow("fraction without integer part") << 200 << QByteArray(R"({"x":.5})") << false << QString();
    QTest::newRow("fraction without digits") << 200 << QByteArray(R"({"x":1.})") << false << QString();
    QTest::newRow("leading zero") << 200 << QByteArray(R"({"x":01})") << false << QString();
    QTest::newRow("unknown escape") << 200 << QByteArray(R"({"message":"\x41"})") << false << QString();
    QTest::newRow("lone surrogate escape")
        << 200 << QByteArray(R"({"message":"\ud800"})") << false << QString();
    QTest::newRow("trailing comma") << 200 << QByteArray(R"({"message":"a",})") << false << QString();
    QTest::newRow("single quotes") << 200 << QByteArray("{'message':'a'}") << false << QString();
    QTest::newRow("comment") << 200 << QByteArray("{/* */}") << false << QString();
    QTest::newRow("NaN") << 200 << QByteArray(R"({"x":NaN})") << false << QString();
    // Four bytes: the object, a NUL and a brace. A reader that took the NUL for the end would
    // accept the {} before it.
    QTest::newRow("NUL byte after the object") << 200 << QByteArray("{}\0{", 4) << false << QString();
    QTest::newRow("white space around")
        << 200 << QByteArray(" \r\n\t{\"message\":\"ok\"}\n") << true << QStringLiteral("ok");
    // Numbers out of range must not cost the whole reply when nobody reads them.
    QTest::newRow("number beyond a double in an unread field")
        << 200 << QByteArray(R"({"x":[1e400,-2E+999],"message":"ok"})") << true << QStringLiteral("ok");
    QTest::newRow("number beyond a double inside a text is text")
        << 200 << QByteArray(R"({"message":"1e400"})") << true << QStringLiteral("1e400");
    QTest::newRow("repeated name: the last counts")
        << 200 << QByteArray(R"({"message":"first","message":"last"})") << true << QStringLiteral("last");
    // The root object is one level and the 1023 arrays make 1024, the deepest nesting accepted.
    // The next row adds one array and must be refused.
    const int deepest = 1023; // below the root object
    QTest::newRow("nested 1024 deep")
        << 200 << "{\"x\":" + QByteArray(deepest, '[') + QByteArray(deepest, ']') + ",\"message\":\"ok\"}"
        << true << QStringLiteral("ok");
    QTest::newRow("nested deeper") << 200
                                   << "{\"x\":" + QByteArray(deepest + 1, '[') + QByteArray(deepest + 1, ']')
            + "}" << false << QString();
}

void TestAccountClient::decoding()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    try {
        // Either parse_reply() returns and the row must be an accepted one, or it throws and the
        // row must be a refused one, always with the same text whatever was wrong with the body.
        const ClientReply reply = parse_reply(status, body);
        QVERIFY2(accepted, "parsed a body that is no JSON object");
        QCOMPARE(reply.message(), message);
    } catch (const BackendError &error) {
        QVERIFY2(!accepted, qPrintable(error.text()));
        QCOMPARE(error.text(), NOT_JSON_TEXT);
    }
}

void TestAccountClient::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QByteArray>("body");
    // Empty when the object is returned.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");

    // These rows repeat a few of the decoding cases over a real connection, to show that status
    // and body reach the parser unchanged and that an HTTP error with a JSON object is still a
    // reply.
    const QByteArray json_type("application/json");
    QTest::newRow("200 with an object")
        << 200 << json_type << QByteArray(R"({"success":true,"message":"welcome"})") << QString()
        << QStringLiteral("welcome");
    QTest::newRow("401 with an object")
        << 401 << json_type << QByteArray(R"({"success":false,"message":"wrong password"})") << QString()
        << QStringLiteral("wrong password");
    QTest::newRow("500 with an object")
        << 500 << json_type << QByteArray(R"({"success":false,"message":"down"})") << QString()
        << QStringLiteral("down");
    QTest::newRow("500 with an HTML page")
        << 500 << QByteArray("text/html") << QByteArray("<html><body>Internal Server Error</body></html>")
        << NOT_JSON_TEXT << QString();
    QTest::newRow("500 empty") << 500 << json_type << QByteArray() << NOT_JSON_TEXT << QString();
    // No body at all is reported as invalid JSON, even for a status that by its definition has
    // none.
    QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray() << NOT_JSON_TEXT << QString();
    QTest::newRow("200 empty") << 200 << json_type << QByteArray() << NOT_JSON_TEXT << QString();
    QTest::newRow("200 with invalid UTF-8")
        << 200 << json_type << QByteArray("{\"message\":\"\xC3\x28\"}") << NOT_JSON_TEXT << QString();
    // C3 opens a two-byte sequence but 28 is a plain "(", so only C3 is replaced and the bracket
    // survives.
    QTest::newRow("401 with invalid UTF-8 in a string")
        << 401 << json_type << QByteArray("{\"message\":\"\xC3\x28\"}") << QString()
        << QStringLiteral("\uFFFD(");
    QTest::newRow("200 array") << 200 << json_type << QByteArray("[{\"success\":true}]") << NOT_JSON_TEXT
                               << QString();
    QTest::newRow("200 number") << 200 << json_type << QByteArray("1") << NOT_JSON_TEXT << QString();
    QTest::newRow("200 text") << 200 << json_type << QByteArray("\"ok\"") << NOT_JSON_TEXT << QString();
    QTest::newRow("200 null") << 200 << json_type << QByteArray("null") << NOT_JSON_TEXT << QString();
    QTest::newRow("200 true") << 200 << json_type << QByteArray("true") << NOT_JSON_TEXT << QString();
    QTest::newRow("200 object then garbage")
        << 200 << json_type << QByteArray("{} x") << NOT_JSON_TEXT << QString();
    QTest::newRow("404 for an unknown path")
        << 404 << QByteArray() << QByteArray() << NOT_JSON_TEXT << QString();
}

void TestAccountClient::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, content_type);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, message);

    // Replaces the previous row's reply on the running server.
    server->set_reply(PATH, TestReply::with(status, content_type, body));
    const Outcome outcome = call(url());
    QCOMPARE(outcome.error, error);
    // An error and a reply exclude each other, so a row with an empty error must bring a reply.
    QCOMPARE(outcome.reply.has_value(), error.isEmpty());
    if (outcome.reply) {
        // The expected value is found by searching the row's body, so a new row must write
        // "success":true without spaces.
        QCOMPARE(outcome.reply->success(), body.contains(R"("success":true)"));
        QCOMPARE(outcome.reply->message(), message);
    }
}

void TestAccountClient::request_on_the_wire()
{
    server->set_reply(PATH, TestReply::json(200, R"({"success":true})"));
    const Outcome outcome = call(url(),
        { { QStringLiteral("email"), QStringLiteral("用户@例子.cn") },
            { QStringLiteral("password"), QStringLiteral(" +/~*é") } });
    QVERIFY2(outcome.reply, qPrintable(outcome.error));

    QCOMPARE(server->request_count(), 1);
    const RecordedRequest request = server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, PATH.toUtf8());
    // The server records the raw body, so this checks the bytes sent, not a decoded form. The @ is
    // encoded too.
    QCOMPARE(request.body,
        QByteArray("email=%E7%94%A8%E6%88%B7%40%E4%BE%8B%E5%AD%90.cn&password=+%2B%2F~%2A%C3%A9"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Corveth/1.0"));
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));

    // Only the transport headers besides the three.
    QStringList names;
    for (const QByteArray &name : request.header_names())
        names << QString::fromLatin1(name).toLower();
    names.sort();
    // The whole list is compared, in lower case as header names ignore case. A header that the
    // HTTP library adds by itself, such as Expect or Accept-Encoding, makes this fail.
    QCOMPARE(names,
        QStringList({ QStringLiteral("accept"), QStringLiteral("content-length"),
            QStringLiteral("content-type"), QStringLiteral("host"), QStringLiteral("user-agent") }));
}

void TestAccountClient::login_and_session_calls()
{
    // The two calls below take no URL and build theirs from this base. It stays set after the
    // test, which does no harm because the other tests pass whole URLs.
    test_seam::set_base_url(server->base_url());
    server->set_reply(
        QStringLiteral("/api/client/login"), TestReply::json(200, R"({"success":true,"token":"t-7"})"));
    server->set_reply(QStringLiteral("/api/client/session"), TestReply::json(401, R"({"success":false})"));

    const ClientReply login = brivane_client_login(QStringLiteral("a@b.c"), QStringLiteral("p&w"));
    QVERIFY(login.success());
    QCOMPARE(login.token(), QStringLiteral("t-7"));
    const ClientReply session = brivane_client_session(QStringLiteral("t-7"));
    // A 401 with a JSON object is an ordinary answer: an exception here would fail the test.
    QVERIFY(!session.success());

    const QList<RecordedRequest> requests = server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path, QByteArray("/api/client/login"));
    // The & in the password must be encoded, or the server would see the password "p" and a field
    // named "w".
    QCOMPARE(requests.at(0).body, QByteArray("email=a%40b.c&password=p%26w"));
    QCOMPARE(requests.at(1).path, QByteArray("/api/client/session"));
    QCOMPARE(requests.at(1).body, QByteArray("token=t-7"));
}

void TestAccountClient::refused_connection()
{
    const quint16 port = unused_tcp_port();
    QVERIFY(port != 0);
    const Outcome outcome = call(QStringLiteral("https://127.0.0.1:%1/api/client/login").arg(port));
    QVERIFY(!outcome.reply);
    QVERIFY2(outcome.error.startsWith(CONNECT_PREFIX), qPrintable(outcome.error));
    // Something must follow the prefix, so that the user sees a cause and not only that the
    // connection failed.
    QVERIFY(outcome.error.size() > CONNECT_PREFIX.size());
    QVERIFY2(outcome.error.contains(QString::number(port)), qPrintable(outcome.error));
}

void TestAccountClient::certificate_rejected_data()
{
    QTest::addColumn<bool>("trusted_ca");
    QTest::addColumn<QStringList>("dns_names");
    QTest::addColumn<QStringList>("ip_addresses");

    // Names and address are right here and only trust is missing; the next row is the reverse, a
    // trusted CA with a certificate that does not cover 127.0.0.1.
    QTest::newRow("untrusted CA") << false << QStringList { QStringLiteral("localhost") }
                                  << QStringList { QStringLiteral("127.0.0.1") };
    QTest::newRow("another host name")
        << true << QStringList { QStringLiteral("other.example") } << QStringList {};
}

void TestAccountClient::certificate_rejected()
{
    QFETCH(bool, trusted_ca);
    QFETCH(QStringList, dns_names);
    QFETCH(QStringList, ip_addresses);

    TestCertificateAuthority ca(QStringLiteral("Other Test CA"));
    TestHttpsServer other(ca, ca.issue(dns_names, ip_addresses));
    other.set_reply(PATH, TestReply::json(200, R"({"success":true})"));
    QVERIFY(other.start());
    // Takes the place of the CA set in init(). Without it the client still trusts only the shared
    // server's CA, which did not sign this certificate.
    if (trusted_ca)
        test_seam::set_extra_ca_pem(ca.pem());

    const Outcome outcome = call(other.base_url() + PATH);
    QVERIFY(!outcome.reply);
    QVERIFY2(outcome.error.startsWith(CONNECT_PREFIX), qPrintable(outcome.error));
    QVERIFY(outcome.error.size() > CONNECT_PREFIX.size());
    // The client must give up during the handshake, before the form with its password leaves the
    // machine.
    QCOMPARE(other.request_count(), 0);
}

void TestAccountClient::handshake_never_finishes()
{
    SilentTcpListener silent;
    QVERIFY(silent.start());
    const Outcome outcome = call(silent.base_url() + PATH);
    QVERIFY(!outcome.reply);
    // A time-out before the request is sent counts as a failed connection; TIMEOUT_TEXT is kept
    // for waits on the reply.
    QVERIFY2(outcome.error.startsWith(CONNECT_PREFIX), qPrintable(outcome.error));
    // Matches "timeout" as well as "timed out", whichever wording the library uses.
    QVERIFY2(outcome.error.contains(QStringLiteral("time"), Qt::CaseInsensitive), qPrintable(outcome.error));
}

void TestAccountClient::request_body_never_wholly_sent()
{
    // Far more than the socket buffers hold, so the upload stalls while the server reads nothing.
    const std::unique_ptr<RawTlsServer> holding
        = RawTlsServer::hold_after_head(server->certificate_authority());
    QVERIFY(holding->start());
    // The letter a needs no encoding, so the body is 48 MiB plus the field name.
    const QString large(48 * 1024 * 1024, QLatin1Char('a'));
    const Outcome outcome = call(holding->base_url() + PATH, { { QStringLiteral("password"), large } });
    QVERIFY(!outcome.reply);
    // An upload that stalls is reported like a failed connection, not with TIMEOUT_TEXT, since the
    // request never got through.
    QVERIFY2(outcome.error.startsWith(CONNECT_PREFIX), qPrintable(outcome.error));
    QVERIFY2(
        outcome.error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive), qPrintable(outcome.error));
    // The connection did get as far as a request, so the time-out comes from the upload and not
    // from the handshake.
    QCOMPARE(holding->request_count(), 1);
}

void TestAccountClient::never_answered_after_eight_seconds()
{
    test_seam::set_wait_timeout_ms(REAL_WAIT_MS);
    server->set_reply(PATH, TestReply().never_answered());
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = call(url());
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(outcome.error, TIMEOUT_TEXT);
    // A request that timed out must not be sent again: the server may already have acted on it.
    QCOMPARE(server->request_count(), 1);
    // Only the lower bound is checked here; wait_ends_on_time() checks the upper one with a limit
    // that costs less time.
    QVERIFY2(elapsed >= REAL_WAIT_MS, qPrintable(QString::number(elapsed)));
}

void TestAccountClient::stall_in_the_body()
{
    // Ten bytes are `{"success"`. Status and headers have arrived by then, yet the fragment must
    // be reported as a time-out, not parsed as bad JSON.
    server->set_reply(
        PATH, TestReply::json(200, R"({"success":true,"message":"half of it"})").stalled_after(10));
    const Outcome outcome = call(url());
    QCOMPARE(outcome.error, TIMEOUT_TEXT);
}

void TestAccountClient::slow_drip_is_not_cut_off()
{
    // Three times as long as one wait may take, but never silent for that long.
    const QByteArray body(R"({"success":true})");
    // The body has 16 bytes, so 4500 / 16 gives 281 ms between bytes, well under the limit of 1500
    // ms. The limit applies to each silence, not to the whole transfer.
    const int interval = SHORT_WAIT_MS * 3 / int(body.size());
    server->set_reply(PATH, TestReply::json(200, body).dripped(interval));
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = call(url());
    QVERIFY2(outcome.reply, qPrintable(outcome.error));
    QVERIFY(outcome.reply->success());
    // Proves that the reply really took longer than the limit; the factor 2 rather than 3 leaves
    // room for rounding and for a first byte sent at once.
    QVERIFY(timer.elapsed() > 2 * SHORT_WAIT_MS);
}

void TestAccountClient::wait_ends_on_time_data()
{
    QTest::addColumn<TestReply>("reply");
    QTest::newRow("never answered") << TestReply().never_answered();
    QTest::newRow("silent in the body")
        << TestReply::json(200, R"({"success":true,"message":"x"})").stalled_after(10);
}

// Each wait ends close to its limit, not at the next tick of a once-a-second watchdog.
void TestAccountClient::wait_ends_on_time()
{
    QFETCH(TestReply, reply);
    constexpr int wait_ms = 300;
    test_seam::set_wait_timeout_ms(wait_ms);
    server->set_reply(PATH, reply);
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = call(url());
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(outcome.error, TIMEOUT_TEXT);
    QVERIFY2(elapsed >= wait_ms, qPrintable(QString::number(elapsed)));
    // Under 600 ms for a limit of 300 ms, with the connection and handshake included. A check that
    // ran once a second would end near 1000 ms and fail.
    QVERIFY2(elapsed < 2 * wait_ms, qPrintable(QString::number(elapsed)));
}

void TestAccountClient::reply_body_bounded_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");

    // The largest body accepted, 2097152 bytes, counted inclusively: the first row has exactly
    // that many and the next one more. Error replies have the same limit.
    constexpr int cap = 2 * 1024 * 1024;
    QTest::newRow("success at the limit") << 200 << cap << true;
    QTest::newRow("success one byte over") << 200 << cap + 1 << false;
    QTest::newRow("error reply one byte over") << 500 << cap + 1 << false;
    QTest::newRow("far over") << 200 << 64 * 1024 * 1024 << false;
}

void TestAccountClient::reply_body_bounded()
{
    QFETCH(int, status);
    QFETCH(int, size);
    QFETCH(bool, accepted);

    const QByteArray head(R"({"success":false,"message":")");
    const QByteArray tail("\"}");
    // Pads the message so that the body has exactly `size` bytes and is still valid JSON; size is
    // then the only reason to refuse it. With 28 bytes of head and 2 of tail, the limit leaves
    // 2097122 letters.
    const QByteArray body = head + QByteArray(size - head.size() - tail.size(), 'm') + tail;
    server->set_reply(PATH, TestReply::json(status, body));
    const Outcome outcome = call(url());
    if (accepted) {
        QVERIFY2(outcome.reply, qPrintable(outcome.error));
        QCOMPARE(outcome.reply->message().size(), size - head.size() - tail.size());
    } else {
        QVERIFY(!outcome.reply);
        // A text of its own: a body cut at the limit must not be passed to the parser and reported
        // as invalid JSON.
        QCOMPARE(outcome.error, QStringLiteral("brivane 返回的数据过大。"));
    }
}

void TestAccountClient::reset_mid_reply()
{
    // Twelve bytes end within the word true, so the part received could never parse.
    server->set_reply(
        PATH, TestReply::json(200, R"({"success":true,"token":"never complete"})").reset_after(12));
    const Outcome outcome = call(url());
    QVERIFY(!outcome.reply);
    QVERIFY(!outcome.error.isEmpty());
    // A broken connection must be told apart from a complete but bad reply. The exact text is left
    // open because it depends on how the library words the reset.
    QVERIFY2(outcome.error != NOT_JSON_TEXT, qPrintable(outcome.error));

    // Nothing is left behind: the next call starts afresh.
    server->set_reply(PATH, TestReply::json(200, R"({"success":true})"));
    QVERIFY(call(url()).reply);
}

void TestAccountClient::malformed_reply_head()
{
    RawTlsServer raw(QByteArray("NOT HTTP AT ALL\r\n\r\n{}"), server->certificate_authority());
    QVERIFY(raw.start());
    const Outcome outcome = call(raw.base_url() + PATH);
    QVERIFY(!outcome.reply);
    QVERIFY(!outcome.error.isEmpty());
    // The request did arrive and was sent once, so the error comes from reading the reply head.
    QCOMPARE(raw.request_count(), 1);
}

void TestAccountClient::abort_stops_a_waiting_call()
{
    // A minute is far above the 5 seconds allowed below, so a call that ends in time was ended by
    // the abort and not by its own limit.
    test_seam::set_wait_timeout_ms(60 * 1000);
    server->set_reply(PATH, TestReply().never_answered());
    {
        // The block ends the call and joins its thread before the calls after it. When a check
        // fails, leaving the block can take until the call times out.
        BackgroundCall background(url());
        // Waits until the server has the request, so the abort meets a call that is waiting for
        // its reply and not one still connecting.
        QTRY_COMPARE(server->request_count(), 1);
        QVERIFY(!background.finished());
        brivane_abort_requests();
        QTRY_VERIFY_WITH_TIMEOUT(background.finished(), 5000);
        QVERIFY(!background.result().reply);
        QVERIFY(!background.result().error.isEmpty());
    }

    // Later calls fail at once, without reaching the server.
    server->set_reply(PATH, TestReply::json(200, R"({"success":true})"));
    QVERIFY(!call(url()).reply);
    QCOMPARE(server->request_count(), 1);

    // The abort request stays in force until it is taken back; the last call shows that nothing
    // else keeps later calls from working.
    test_seam::reset_abort_requests();
    QVERIFY(call(url()).reply);
}

void TestAccountClient::abort_stops_a_connecting_call()
{
    test_seam::set_wait_timeout_ms(60 * 1000);
    SilentTcpListener silent;
    QVERIFY(silent.start());
    // Declared after the listener so that it is destroyed first: its thread is joined while the
    // listener still exists.
    BackgroundCall background(silent.base_url() + PATH);
    // The connection is there but its TLS handshake gets no answer, so this abort must take effect
    // in a phase where no request has been sent yet.
    QTRY_COMPARE(silent.connection_count(), 1);
    QVERIFY(!background.finished());
    brivane_abort_requests();
    QTRY_VERIFY_WITH_TIMEOUT(background.finished(), 5000);
    QVERIFY(!background.result().reply);
}

void TestAccountClient::trust_store_data()
{
    QTest::addColumn<bool>("hash_links");
    QTest::addColumn<bool>("extra_ca_set");
    QTest::addColumn<QString>("server_ca");
    QTest::addColumn<bool>("trusted");

    const QString system = QStringLiteral("system");
    const QString extra = QStringLiteral("extra");
    const QString other = QStringLiteral("other");
    // The first three rows use both stores at once: either CA is enough, and a third one stays
    // untrusted, which shows that checking is still on.
    QTest::newRow("server under the system store's CA") << true << true << system << true;
    QTest::newRow("server under the extra CA") << true << true << extra << true;
    QTest::newRow("server under neither") << true << true << other << false;
    // OpenSSL finds a CA in a folder only by its hash link, so a folder without links offers
    // nothing. The extra CA must work all the same.
    QTest::newRow("folder without hash links: bundle, extra CA") << false << true << extra << true;
    QTest::newRow("folder without hash links: its CA unused") << false << true << system << false;
    // Without an extra CA the system store is still the hashed folder, not libcurl's bundle file.
    QTest::newRow("no extra CA: the folder") << true << false << system << true;
    QTest::newRow("no extra CA: nothing else") << true << false << extra << false;
    QTest::newRow("no extra CA, folder without hash links: bundle") << false << false << system << false;
}

// The system store stands as a hashed folder holding one CA, as c_rehash leaves it; an extra CA
// must add to that store, not replace it.
void TestAccountClient::trust_store()
{
    QFETCH(bool, hash_links);
    QFETCH(bool, extra_ca_set);
    QFETCH(QString, server_ca);
    QFETCH(bool, trusted);

    // The three names must differ, because a hashed folder is searched by the hash of the CA's
    // subject name.
    const TestCertificateAuthority system_ca(QStringLiteral("Corveth Test System CA"));
    const TestCertificateAuthority extra_ca(QStringLiteral("Corveth Test Extra CA"));
    const TestCertificateAuthority other_ca(QStringLiteral("Corveth Test Other CA"));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile pem(folder.filePath(QStringLiteral("system-ca.pem")));
    QVERIFY(pem.open(QIODevice::WriteOnly));
    QVERIFY(pem.write(system_ca.pem()) == system_ca.pem().size());
    // Closing writes out what is still buffered; the client opens the file by itself later and
    // must find it complete.
    pem.close();
    if (hash_links) {
        const QString link = hash_link_name(system_ca.pem());
        QVERIFY(!link.isEmpty());
        // The target is a bare file name, which a symbolic link resolves from the folder it lies
        // in.
        QVERIFY(QFile::link(QStringLiteral("system-ca.pem"), folder.filePath(link)));
    }
    test_seam::set_system_ca_path(folder.path());
    // init() has already set the shared server's CA, so the rows without an extra CA must clear it
    // and not just leave it alone.
    test_seam::set_extra_ca_pem(extra_ca_set ? extra_ca.pem() : QByteArray());

    const TestCertificateAuthority &ca = server_ca == QLatin1String("system") ? system_ca
        : server_ca == QLatin1String("extra")                                 ? extra_ca
                                                                              : other_ca;
    // The certificate always fits the address, so trust in its CA alone decides the outcome.
    TestHttpsServer site(ca, ca.issue({ QStringLiteral("localhost") }, { QStringLiteral("127.0.0.1") }));
    site.set_reply(PATH, TestReply::json(200, R"({"success":true})"));
    QVERIFY(site.start());

    const Outcome outcome = call(site.base_url() + PATH);
    if (trusted) {
        QVERIFY2(outcome.reply, qPrintable(outcome.error));
        QVERIFY(outcome.reply->success());
        QCOMPARE(site.request_count(), 1);
    } else {
        QVERIFY(!outcome.reply);
        QVERIFY2(outcome.error.startsWith(CONNECT_PREFIX), qPrintable(outcome.error));
        // As in certificate_rejected(), an untrusted server must not receive the request at all.
        QCOMPARE(site.request_count(), 0);
    }
}

// Creates a QCoreApplication, whose event loop the queued signal and the QTRY macros need, without
// asking for a display.
QTEST_GUILESS_MAIN(TestAccountClient)
#include "tst_account_client.moc"
