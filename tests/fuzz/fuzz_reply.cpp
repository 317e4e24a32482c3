// A reply of the back end: status code and body bytes through the client's decoding and parsing, and
// the reading rules of every field a caller reads. It ends in a reply or in the one "not JSON" error.
//
// Input: the status as up to three decimal digits and a line feed, then the body ("401\n{...}").
// Without that prefix the whole input is the body of a 200 reply.

#include "account/account_client.h"
#include "fuzz_check.h"
#include "reference_json.h"

namespace {

const QString NOT_JSON = QStringLiteral("brivane 返回的数据不是有效 JSON。");

// The UTF-8 text the reply's JSON is read from, decoded as the client does for this status.
QByteArray decoded_body(bool success_status, const QByteArray &body)
{
    if (success_status)
        return body;
    return QString::fromUtf8(body.constData(), body.size()).toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    long status = 200;
    QByteArray body = input;
    const int newline = input.indexOf('\n');
    if (newline > 0 && newline <= 3) {
        bool digits = true;
        for (int i = 0; i < newline; ++i)
            digits = digits && input.at(i) >= '0' && input.at(i) <= '9';
        if (digits) {
            status = input.left(newline).toLong();
            body = input.mid(newline + 1);
        }
    }
    const bool success_status = status >= 200 && status <= 299;

    const QByteArray text = decoded_body(success_status, body);
    const ReferenceObject reference = read_reference(text);
    try {
        const ClientReply reply = parse_reply(status, body);
        FUZZ_CHECK(
            !success_status || fuzz::valid_utf8(body), "a success body that is not UTF-8 was accepted");
        FUZZ_CHECK(!body.startsWith("\xEF\xBB\xBF"), "a body with a byte-order mark was accepted");
        check_against_reference(reply.object, text);

        // The four fields a caller reads, by the reading rules.
        const ReferenceValue success = reference.members.value(QStringLiteral("success"));
        if (!reference.no_verdict) {
            FUZZ_CHECK(
                reply.success() == success.present, "success is true exactly when its value is present");
            FUZZ_CHECK(reply.token().isEmpty() == !reference.members.value(QStringLiteral("token")).present,
                "a text field is empty exactly when its value is");
            FUZZ_CHECK(
                reply.message().isEmpty() == !reference.members.value(QStringLiteral("message")).present,
                "a text field is empty exactly when its value is");
            const bool user_object
                = reference.members.value(QStringLiteral("user")).type == JsonValue::Type::Object;
            FUZZ_CHECK(reply.user().email().isEmpty()
                    == (!user_object || !reference.user_members.value(QStringLiteral("email")).present),
                "the account's e-mail is empty exactly when its value is, or when user is no object");
        }
    } catch (const BackendError &error) {
        FUZZ_CHECK(error.text() == NOT_JSON, "the only failure of a received body is the not-JSON text");
        if (!body.startsWith("\xEF\xBB\xBF") && (!success_status || fuzz::valid_utf8(body)))
            FUZZ_CHECK(
                !reference.accepted || reference.no_verdict, "a JSON object the reference reads was refused");
    }
    return 0;
}
