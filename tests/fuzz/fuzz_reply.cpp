// A reply of the back end: status code and body bytes through the client's decoding and parsing, and
// the reading rules of every field a caller reads. It ends in a reply or in the one "not JSON" error.
//
// Input: the status as up to three decimal digits and a line feed, then the body ("401\n{...}").
// Without that prefix the whole input is the body of a 200 reply.

#include "account/account_client.h"
#include "fuzz_check.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString NOT_JSON = QStringLiteral("brivane 返回的数据不是有效 JSON。");

// The rule of every reader, written out once more: absent, null, false, zero, "", [] and {} are empty.
bool counts_as_present(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString())
        return !value.toString().isEmpty();
    if (value.isArray())
        return !value.toArray().isEmpty();
    if (value.isObject())
        return !value.toObject().isEmpty();
    return false;
}

void check_text_field(const QJsonObject &object, const QString &name, const QString &read)
{
    const QJsonValue value = object.value(name);
    FUZZ_CHECK(
        read.isEmpty() == !counts_as_present(value), "a text field is empty exactly when its value is");
    if (value.isString())
        FUZZ_CHECK(read == value.toString(), "a text is used unchanged");
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != 0.0 && std::floor(number) == number && std::fabs(number) < 9007199254740992.0) {
            const QString digits = QString::number(static_cast<qint64>(number));
            FUZZ_CHECK(read == digits, "a whole number reads as its decimal digits");
        }
    }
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

    try {
        const ClientReply reply = parse_reply(status, body);
        FUZZ_CHECK(
            !success_status || fuzz::valid_utf8(body), "a success body that is not UTF-8 was accepted");
        FUZZ_CHECK(!body.startsWith("\xEF\xBB\xBF"), "a body with a byte-order mark was accepted");

        const QJsonObject &object = reply.object;
        FUZZ_CHECK(reply.success() == counts_as_present(object.value(QStringLiteral("success"))),
            "success is true exactly when its value is present");
        check_text_field(object, QStringLiteral("token"), reply.token());
        check_text_field(object, QStringLiteral("message"), reply.message());

        const QJsonValue user = object.value(QStringLiteral("user"));
        const ClientAccount account = reply.user();
        if (user.isObject())
            check_text_field(user.toObject(), QStringLiteral("email"), account.email());
        else
            FUZZ_CHECK(account.email().isEmpty(), "a user that is no object reads as an empty account");
    } catch (const BackendError &error) {
        FUZZ_CHECK(error.text() == NOT_JSON, "the only failure of a received body is the not-JSON text");
    }
    return 0;
}
