// Client overhead: sequential brivane_request calls against bare libcurl POSTs that set the same
// options (address, body, headers, trust, time-outs and callbacks that do nothing of ours) on the
// same loopback server. Calls alternate one by one, so both sides meet the same machine.
//
//   corveth_bench_client [--calls N] [--rounds R]

#include "account/account_client.h"
#include "bench_common.h"
#include "shell/config.h"
#include "support/test_https_server.h"

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <QCoreApplication>
#include <string>

namespace {

// Sent by each side in every round, so a run makes twice this many timed requests per round.
constexpr int DEFAULT_CALLS = 200;
constexpr int DEFAULT_ROUNDS = 5;
constexpr int WARM_UP_CALLS = 10;
constexpr long WAIT_TIMEOUT_MS = 8000;
// The text "<= 1.1x" in main's row repeats this limit, so the two have to change together.
constexpr double TARGET = 1.1;
const char SYSTEM_CA_FOLDER[] = "/etc/ssl/certs";
// Both sides depend on this body: the client has to read it as a success, and bare_post compares
// the number of bytes received with its size.
const QByteArray REPLY_BODY = R"({"success": true, "token": "t-1", "user": {"email": "bench@example.com"}})";

using Clock = std::chrono::steady_clock;

// Lets every return from bare_post release the handle, including the one after a failed transfer.
struct CurlEasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// libcurl may hand over one body in several pieces, so each is appended. Returning anything other
// than the number of bytes offered would make libcurl abort the transfer with a write error.
size_t keep_body(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// Claims the whole header line as handled, because a smaller count would end the transfer as an
// error.
size_t skip_header(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Zero tells libcurl to carry on; any other value would abort the transfer.
int no_progress_check(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return 0;
}

// The same trust as the client's: the server's CA alone as the blob, the system store as the hashed folder.
QByteArray trust_bundle(const QByteArray &extra_ca)
{
    return extra_ca + '\n';
}

// Makes a new easy handle for each call, so no connection is carried over from the last one and
// each call pays for its own TCP and TLS handshake. True means status 200 and a body as long as
// REPLY_BODY; the bytes themselves are not compared.
bool bare_post(const QByteArray &url, const QByteArray &form, const QByteArray &bundle)
{
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    if (!easy)
        return false;
    CURL *handle = easy.get();
    const QByteArray user_agent = QByteArrayLiteral("User-Agent: ") + APP_NAME.toUtf8() + "/1.0";
    curl_slist *list = nullptr;
    // "Expect:" with nothing after the colon removes that header, so libcurl never waits for a
    // "100 Continue" before it sends the body.
    for (const char *line :
        { "Accept: application/json", "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
            user_agent.constData(), "Expect:" })
        list = curl_slist_append(list, line);
    // libcurl keeps only a pointer to the list, so the list has to live until curl_easy_perform is
    // done.
    std::unique_ptr<curl_slist, CurlListDeleter> headers(list);
    std::string body;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS does not copy the data: form must stay unchanged through the transfer.
    // The explicit size saves libcurl from looking for a terminating zero.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // With CURL_BLOB_NOCOPY libcurl reads the certificates straight from bundle, which the caller
    // keeps alive for the whole call. The cast is there only because the struct's field is not
    // const.
    curl_blob blob { const_cast<char *>(bundle.constData()), static_cast<size_t>(bundle.size()),
        CURL_BLOB_NOCOPY };
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_CAPATH, SYSTEM_CA_FOLDER);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, WAIT_TIMEOUT_MS);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, skip_header);
    // The progress callback is called only when CURLOPT_NOPROGRESS is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, no_progress_check);
    if (curl_easy_perform(handle) != CURLE_OK) {
        std::fprintf(stderr, "bare POST failed: %s\n", error_buffer);
        return false;
    }
    // An HTTP error status still counts as CURLE_OK here, since CURLOPT_FAILONERROR is not set, so
    // the status needs its own check.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && body.size() == static_cast<size_t>(REPLY_BODY.size());
}

// Turns a BackendError into false, so main treats a failure the same way on both sides; other
// exceptions pass through.
bool client_post(const QString &url, const FormFields &fields)
{
    try {
        return brivane_request(url, fields).success();
    } catch (const BackendError &error) {
        std::fprintf(stderr, "brivane_request failed: %s\n", error.what());
        return false;
    }
}

double elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int calls = int_option(argc, argv, "--calls", DEFAULT_CALLS);
    const int rounds = int_option(argc, argv, "--rounds", DEFAULT_ROUNDS);

    TestHttpsServer server;
    server.set_reply(QStringLiteral("/api/client/login"), TestReply::json(200, REPLY_BODY));
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    // Both settings are made before the URL is asked for and before the first request.
    test_seam::set_extra_ca_pem(server.ca_pem());
    test_seam::set_base_url(server.base_url());

    const QString url = CLIENT_LOGIN_URL();
    const FormFields fields { { QStringLiteral("email"), QStringLiteral("bench@example.com") },
        { QStringLiteral("password"), QStringLiteral("correct horse") } };
    const QByteArray url_bytes = url.toUtf8();
    // Encoded once, outside the timed part: the bare side posts ready bytes, while client_post
    // hands over the unencoded fields.
    const QByteArray form = encode_form(fields);
    const QByteArray bundle = trust_bundle(server.ca_pem());

    // The client initialises libcurl on its first call.
    for (int i = 0; i < WARM_UP_CALLS; ++i) {
        if (!client_post(url, fields) || !bare_post(url_bytes, form, bundle))
            return 1;
    }

    std::vector<double> client_totals;
    std::vector<double> bare_totals;
    for (int round = 0; round < rounds; ++round) {
        double client_ms = 0;
        double bare_ms = 0;
        for (int i = 0; i < calls; ++i) {
            // Alternate which side goes first within each pair.
            for (int side = 0; side < 2; ++side) {
                // For i = 0 the client goes first (true == true) and the bare call second; for i =
                // 1 side 0 gives true == false, so the bare call goes first.
                const bool client_side = (side == 0) == (i % 2 == 0);
                const Clock::time_point start = Clock::now();
                const bool ok = client_side ? client_post(url, fields) : bare_post(url_bytes, form, bundle);
                const double ms = elapsed_ms(start);
                // One failed call ends the benchmark without a row, because a failed request's
                // time says nothing about overhead.
                if (!ok)
                    return 1;
                (client_side ? client_ms : bare_ms) += ms;
            }
        }
        client_totals.push_back(client_ms);
        bare_totals.push_back(bare_ms);
    }

    // Each round gives its own ratio and the row shows their median, so a slow spell that hits
    // both sides of a round mostly cancels out. Client totals 110, 300, 105 against bare totals
    // 100, 290, 100 give 1.10, 1.03, 1.05 and so 1.05, where the medians alone would give 110 /
    // 100 = 1.10.
    std::vector<double> ratios;
    for (size_t i = 0; i < client_totals.size(); ++i)
        ratios.push_back(client_totals[i] / bare_totals[i]);

    FigureRow row;
    row.figure = QStringLiteral("client, %1 sequential calls").arg(calls);
    row.value = milliseconds(median(client_totals));
    row.baseline = milliseconds(median(bare_totals)) + QStringLiteral(" (bare libcurl)");
    row.ratio = median(ratios);
    row.target = QStringLiteral("<= 1.1x");
    row.holds = row.ratio <= TARGET;
    print_row(row);
    // The exit status is 0 even when the target is missed; the verdict is only in the row.
    return 0;
}
