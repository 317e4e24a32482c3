// Client figures against one loopback server, calls alternating one by one so that every side meets
// the same machine:
// - overhead: sequential brivane_request calls against bare libcurl POSTs that set the same options
//   (address, body, headers, trust, time-outs and callbacks that do nothing of ours);
// - one sign-in call three ways, for what loading the system trust store costs each handshake: bare
//   libcurl with its default bundle and the server's CA added to it, bare libcurl with the hashed
//   system folder and the server's CA alone in the blob, and the program's own sign-in call.
//
//   corveth_bench_client [--calls N] [--rounds R] [--sign-in-calls N]

#include "account/account_client.h"
#include "bench_common.h"
#include "shell/config.h"
#include "support/test_https_server.h"

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <QCoreApplication>
#include <QFile>
#include <string>

namespace {

constexpr int DEFAULT_CALLS = 200;
constexpr int DEFAULT_ROUNDS = 5;
constexpr int DEFAULT_SIGN_IN_CALLS = 41;
constexpr int WARM_UP_CALLS = 10;
constexpr long WAIT_TIMEOUT_MS = 8000;
constexpr double TARGET = 1.1;
const char FALLBACK_SYSTEM_CA_FILE[] = "/etc/ssl/certs/ca-certificates.crt";
const char FALLBACK_SYSTEM_CA_FOLDER[] = "/etc/ssl/certs";
const QString ACCOUNT = QStringLiteral("bench@example.com");
const QString PASSWORD = QStringLiteral("correct horse");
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

// What a bare libcurl handle is given to trust: a CA blob, and a CA folder unless empty.
struct Trust
{
    QByteArray blob;
    QByteArray folder;
};

// libcurl's built-in default bundle file and folder on this system.
QByteArray default_ca(CURLINFO info, const char *fallback)
{
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    const char *value = nullptr;
    if (easy)
        curl_easy_getinfo(easy.get(), info, &value);
    return QByteArray(value ? value : fallback);
}

// The default bundle with the server's CA appended, handed over whole; the folder stays libcurl's.
Trust bundle_trust(const QByteArray &extra_ca)
{
    QFile bundle(QString::fromLocal8Bit(default_ca(CURLINFO_CAINFO, FALLBACK_SYSTEM_CA_FILE)));
    if (!bundle.open(QIODevice::ReadOnly))
        return {};
    return { bundle.readAll() + '\n' + extra_ca + '\n', QByteArray() };
}

// The server's CA alone as the blob, the system store as the hashed folder.
Trust folder_trust(const QByteArray &extra_ca)
{
    return { extra_ca + '\n', default_ca(CURLINFO_CAPATH, FALLBACK_SYSTEM_CA_FOLDER) };
}

bool bare_post(const QByteArray &url, const QByteArray &form, const Trust &trust)
{
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    if (!easy)
        return false;
    CURL *handle = easy.get();
    const QByteArray user_agent = QByteArrayLiteral("User-Agent: ") + APP_NAME.toUtf8() + "/1.0";
    curl_slist *list = nullptr;
    for (const char *line :
        { "Accept: application/json", "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
            user_agent.constData(), "Expect:" })
        list = curl_slist_append(list, line);
    std::unique_ptr<curl_slist, CurlListDeleter> headers(list);
    std::string body;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob blob { const_cast<char *>(trust.blob.constData()), static_cast<size_t>(trust.blob.size()),
        CURL_BLOB_NOCOPY };
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    if (!trust.folder.isEmpty()) {
        // The blob already replaces the default bundle; the client says so all the same.
        curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char *>(nullptr));
        curl_easy_setopt(handle, CURLOPT_CAPATH, trust.folder.constData());
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, WAIT_TIMEOUT_MS);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, skip_header);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, no_progress_check);
    if (curl_easy_perform(handle) != CURLE_OK) {
        std::fprintf(stderr, "bare POST failed: %s\n", error_buffer);
        return false;
    }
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

bool client_sign_in()
{
    try {
        return brivane_client_login(ACCOUNT, PASSWORD).success();
    } catch (const BackendError &error) {
        std::fprintf(stderr, "brivane_client_login failed: %s\n", error.what());
        return false;
    }
}

double elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// One sign-in call each way, `calls` times, the order rotated every round; medians per call.
bool sign_in_figures(int calls, const QByteArray &url, const QByteArray &form, const QByteArray &extra_ca)
{
    const Trust bundle = bundle_trust(extra_ca);
    if (bundle.blob.isEmpty()) {
        std::fprintf(stderr, "cannot read libcurl's default CA bundle\n");
        return false;
    }
    const Trust folder = folder_trust(extra_ca);
    const std::function<bool()> ways[] = {
        [&] { return bare_post(url, form, bundle); },
        [&] { return bare_post(url, form, folder); },
        client_sign_in,
    };
    constexpr int WAYS = 3;
    std::vector<double> ms[WAYS];
    for (int round = 0; round < WARM_UP_CALLS + calls; ++round) {
        for (int step = 0; step < WAYS; ++step) {
            const int way = (round + step) % WAYS;
            const Clock::time_point start = Clock::now();
            if (!ways[way]())
                return false;
            if (round >= WARM_UP_CALLS)
                ms[way].push_back(elapsed_ms(start));
        }
    }
    std::vector<double> folder_ratio;
    std::vector<double> client_ratio_bundle;
    std::vector<double> client_ratio_folder;
    for (size_t i = 0; i < ms[0].size(); ++i) {
        folder_ratio.push_back(ms[1][i] / ms[0][i]);
        client_ratio_bundle.push_back(ms[2][i] / ms[0][i]);
        client_ratio_folder.push_back(ms[2][i] / ms[1][i]);
    }

    FigureRow row;
    row.has_target = false;
    row.figure = QStringLiteral("sign-in call, bare libcurl, default bundle + CA");
    row.value = milliseconds(median(ms[0]));
    print_row(row);

    row.figure = QStringLiteral("sign-in call, bare libcurl, hashed folder + CA");
    row.value = milliseconds(median(ms[1]));
    row.baseline = milliseconds(median(ms[0])) + QStringLiteral(" (bundle)");
    row.ratio = median(folder_ratio);
    print_row(row);

    row.figure = QStringLiteral("sign-in call, the program's client");
    row.value = milliseconds(median(ms[2]));
    row.ratio = median(client_ratio_bundle);
    row.baseline2 = milliseconds(median(ms[1])) + QStringLiteral(" (folder)");
    row.ratio2 = median(client_ratio_folder);
    print_row(row);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int calls = int_option(argc, argv, "--calls", DEFAULT_CALLS);
    const int rounds = int_option(argc, argv, "--rounds", DEFAULT_ROUNDS);
    const int sign_in_calls = int_option(argc, argv, "--sign-in-calls", DEFAULT_SIGN_IN_CALLS);

    TestHttpsServer server;
    server.set_reply(QStringLiteral("/api/client/login"), TestReply::json(200, REPLY_BODY));
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback server\n");
        return 1;
    }
    if (!send_without_delay(server.port())) {
        std::fprintf(stderr, "cannot find the loopback server's socket\n");
        return 1;
    }
    test_seam::set_extra_ca_pem(server.ca_pem());
    test_seam::set_base_url(server.base_url());

    const QString url = CLIENT_LOGIN_URL();
    const FormFields fields { { QStringLiteral("email"), ACCOUNT },
        { QStringLiteral("password"), PASSWORD } };
    const QByteArray url_bytes = url.toUtf8();
    const QByteArray form = encode_form(fields);
    // The client's own trust for an extra CA.
    const Trust trust = folder_trust(server.ca_pem());

    // The client initialises libcurl on its first call.
    for (int i = 0; i < WARM_UP_CALLS; ++i) {
        if (!client_post(url, fields) || !bare_post(url_bytes, form, trust))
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
                const bool client_side = (side == 0) == (i % 2 == 0);
                const Clock::time_point start = Clock::now();
                const bool ok = client_side ? client_post(url, fields) : bare_post(url_bytes, form, trust);
                const double ms = elapsed_ms(start);
                if (!ok)
                    return 1;
                (client_side ? client_ms : bare_ms) += ms;
            }
        }
        client_totals.push_back(client_ms);
        bare_totals.push_back(bare_ms);
    }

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

    return sign_in_figures(sign_in_calls, url_bytes, form, server.ca_pem()) ? 0 : 1;
}
