#include "account/account_client.h"

#include "account/json_value.h"
#include "account/strict_utf8.h"
#include "shell/config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <vector>

namespace {

constexpr int DEFAULT_WAIT_TIMEOUT_MS = 8000;
// A real reply is a few hundred bytes (a token, a message, an e-mail); 2 MiB leaves room for any
// field the back end may add, and bounds what a hostile or broken server can make us hold.
constexpr int MAX_REPLY_BYTES = 2 * 1024 * 1024;
const char FALLBACK_SYSTEM_CA_FILE[] = "/etc/ssl/certs/ca-certificates.crt";
const char FALLBACK_SYSTEM_CA_FOLDER[] = "/etc/ssl/certs";

QString connect_failure_text(const QString &cause)
{
    return QStringLiteral("无法连接 brivane 本地站点：") + cause;
}

QString timeout_text()
{
    return QStringLiteral("连接 brivane 本地站点超时。");
}

QString not_json_text()
{
    return QStringLiteral("brivane 返回的数据不是有效 JSON。");
}

QString too_large_text()
{
    return QStringLiteral("brivane 返回的数据过大。");
}

// Stays set once raised, so it stops running transfers through on_progress and makes later
// requests fail before they touch the network.
std::atomic<bool> abort_requested { false };
std::atomic<int> wait_timeout_ms { DEFAULT_WAIT_TIMEOUT_MS };
// Set by tests before any call is made; read only by calls.
QByteArray test_extra_ca_pem;
QString test_system_ca_path;

struct CurlEasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter
{
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// Keeps the easy handle in the multi handle for the call's lifetime; both must outlive it.
class AttachedHandle
{
public:
    AttachedHandle(CURLM *multi, CURL *easy)
        : multi(multi)
        , easy(easy)
        , attached(curl_multi_add_handle(multi, easy) == CURLM_OK)
    { }
    ~AttachedHandle()
    {
        if (attached)
            curl_multi_remove_handle(multi, easy);
    }
    AttachedHandle(const AttachedHandle &) = delete;
    AttachedHandle &operator=(const AttachedHandle &) = delete;
    bool ok() const { return attached; }

private:
    CURLM *multi;
    CURL *easy;
    bool attached;
};

// Calls waiting right now, so that an abort request can wake them at once.
std::mutex waiting_calls_mutex;
std::vector<CURLM *> waiting_calls;

class WaitingCall
{
public:
    explicit WaitingCall(CURLM *multi)
        : multi(multi)
    {
        const std::lock_guard<std::mutex> lock(waiting_calls_mutex);
        waiting_calls.push_back(multi);
    }
    ~WaitingCall()
    {
        const std::lock_guard<std::mutex> lock(waiting_calls_mutex);
        waiting_calls.erase(std::find(waiting_calls.begin(), waiting_calls.end(), multi));
    }
    WaitingCall(const WaitingCall &) = delete;
    WaitingCall &operator=(const WaitingCall &) = delete;

private:
    CURLM *multi;
};

struct CurlListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// The result of the single global initialisation is kept, so a failure is reported to every later
// request rather than retried. call_once also makes requests starting together on several threads
// wait for the same initialisation.
bool ensure_curl_initialised()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

void append_form_encoded(QByteArray &out, const QString &text)
{
    // Unreserved ASCII stays, every other byte becomes %XX, except the space, which becomes "+".
    out += text.toUtf8().toPercentEncoding(QByteArrayLiteral(" ")).replace(' ', '+');
}

// A missing or unreadable file looks the same as an empty one, so callers simply carry on without
// that certificate.
QByteArray read_pem_file(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool holds_hash_links(const QString &folder)
{
    // c_rehash names: eight hexadecimal digits of the subject hash, a dot, a counter.
    QDirIterator links(folder, { QStringLiteral("????????.[0-9]*") }, QDir::Files);
    // One match is enough. QDir::Files also lists symbolic links that lead to files, the usual
    // form of such hash names.
    return links.hasNext();
}

struct Trust
{
    // For CURLOPT_CAINFO_BLOB; empty for none.
    QByteArray blob;
    // For CURLOPT_CAPATH; empty when the whole bundle is in the blob.
    QByteArray folder;
};

// libcurl's default bundle file makes OpenSSL parse every system CA on each handshake, tens of
// milliseconds; the hashed folder holds the same CAs and is read lazily, one certificate by subject
// hash. So the system store is used as that folder, any extra CA goes alone into the blob (which
// OpenSSL adds to the folder, not in its place), and the bundle file is read only where no folder
// of hash links exists.
Trust trust_for(CURL *handle)
{
    QByteArray extra = read_pem_file(QString::fromUtf8(CORVETH_EXTRA_CA_FILE));
    if (!test_extra_ca_pem.isEmpty())
        extra += '\n' + test_extra_ca_pem;

    QString folder = test_system_ca_path;
    if (folder.isEmpty()) {
        const char *default_folder = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CAPATH, &default_folder);
        folder = QString::fromUtf8(default_folder ? default_folder : FALLBACK_SYSTEM_CA_FOLDER);
    }
    if (holds_hash_links(folder))
        return { extra.isEmpty() ? QByteArray() : extra + '\n', QFile::encodeName(folder) };

    const char *default_file = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &default_file);
    QByteArray bundle
        = read_pem_file(QString::fromUtf8(default_file ? default_file : FALLBACK_SYSTEM_CA_FILE));
    if (!extra.isEmpty())
        bundle += '\n' + extra + '\n';
    return { bundle, QByteArray() };
}

struct Transfer
{
    using Clock = std::chrono::steady_clock;

    QByteArray body;
    std::chrono::milliseconds timeout { DEFAULT_WAIT_TIMEOUT_MS };
    bool armed = false;
    curl_off_t last_download = 0;
    curl_off_t last_upload = 0;
    Clock::time_point last_activity = Clock::now();
    bool timed_out = false;
    bool aborted = false;
    bool too_large = false;
    bool out_of_memory = false;

    void note_activity() { last_activity = Clock::now(); }
};

// No exception may unwind through libcurl's C frames: a callback that fails tells libcurl to stop.
size_t on_body(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    if (bytes > static_cast<size_t>(MAX_REPLY_BYTES - transfer->body.size())) {
        transfer->too_large = true;
        return 0;
    }
    try {
        transfer->body.append(data, static_cast<int>(bytes));
    } catch (...) {
        transfer->out_of_memory = true;
        return 0;
    }
    transfer->note_activity();
    return bytes;
}

size_t on_header(char *, size_t size, size_t count, void *user) noexcept
{
    static_cast<Transfer *>(user)->note_activity();
    return size * count;
}

// Connection set-up has its own time-out; from then on every wait is limited by the time since the
// last byte moved either way, so a slow but steady server is never cut off. Returns how long the
// next wait may last, or nothing when the current one has run out.
std::optional<std::chrono::milliseconds> time_left(CURL *handle, Transfer &transfer)
{
    curl_off_t download = 0;
    curl_off_t upload = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &download);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &upload);
    if (download != transfer.last_download || upload != transfer.last_upload) {
        transfer.last_download = download;
        transfer.last_upload = upload;
        transfer.note_activity();
    }
    if (!transfer.armed) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0)
            return transfer.timeout; // libcurl's connect time-out wakes the wait earlier
        transfer.armed = true;
        transfer.note_activity();
    }
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
        Transfer::Clock::now() - transfer.last_activity);
    if (idle >= transfer.timeout)
        return std::nullopt;
    return transfer.timeout - idle;
}

// Drives the one handle until it is done, a wait runs out, or the program asks to stop.
CURLcode run_transfer(CURLM *multi, CURL *handle, Transfer &transfer)
{
    const WaitingCall waiting(multi);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
        if (running == 0)
            break;
        if (abort_requested.load()) {
            transfer.aborted = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        const std::optional<std::chrono::milliseconds> left = time_left(handle, transfer);
        if (!left) {
            transfer.timed_out = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(left->count()) + 1, nullptr) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
    }
    int queued = 0;
    while (const CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            return message->data.result;
    }
    return CURLE_RECV_ERROR;
}

// The pre-transfer time is needed besides the byte count: for an empty form, 0 uploaded bytes
// equal the length even if no connection was made.
bool request_wholly_sent(CURL *handle, qint64 body_length)
{
    curl_off_t pretransfer = 0;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    return pretransfer != 0 && uploaded == body_length;
}

// Prefers the detailed text in the error buffer and falls back to libcurl's general text for the
// code when the buffer is empty.
QString curl_description(CURLcode code, const char *buffer)
{
    const QString text = QString::fromUtf8(buffer).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

} // namespace

// message is declared before utf8 and so is initialised first, which lets utf8 be built from it.
// Keeping the bytes as a member keeps the pointer from what() valid as long as the exception
// lives.
BackendError::BackendError(QString text)
    : message(std::move(text))
    , utf8(message.toUtf8())
{ }

// Keeps the order of the fields and any duplicates; no fields give an empty body. The fields ("a",
// "1") and ("b", "x&y") give "a=1&b=x%26y".
QByteArray encode_form(const FormFields &fields)
{
    QByteArray out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append('&');
        append_form_encoded(out, fields.at(i).first);
        out.append('=');
        append_form_encoded(out, fields.at(i).second);
    }
    return out;
}

ClientReply parse_reply(long status, const QByteArray &body)
{
    std::optional<JsonValue> object;
    if (status >= 200 && status <= 299) {
        if (decode_strict_utf8(body))
            object = parse_json_object(body);
    } else if (!body.startsWith("\xEF\xBB\xBF")) {
        // Every invalid sequence becomes U+FFFD. A byte-order mark is no part of a JSON text, and
        // this decoding would drop it unseen.
        object = parse_json_object(QString::fromUtf8(body.constData(), body.size()).toUtf8());
    }
    if (!object)
        throw BackendError(not_json_text());
    return ClientReply(*object);
}

ClientReply brivane_request(const QString &url, const FormFields &payload_data)
{
    if (abort_requested.load())
        throw BackendError(connect_failure_text(QStringLiteral("the request was cancelled")));
    if (!ensure_curl_initialised())
        throw BackendError(connect_failure_text(QStringLiteral("the network library did not start")));
    CurlEasy easy(curl_easy_init());
    if (!easy)
        throw BackendError(connect_failure_text(QStringLiteral("the network library did not start")));
    CURL *handle = easy.get();

    const QByteArray url_bytes = url.toUtf8();
    const QByteArray form = encode_form(payload_data);
    const QByteArray user_agent = QByteArrayLiteral("User-Agent: ") + APP_NAME.toUtf8() + "/1.0";
    const Trust trust = trust_for(handle);

    CurlList headers;
    for (const char *line :
        { "Accept: application/json", "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
            user_agent.constData(), "Expect:" }) {
        curl_slist *grown = curl_slist_append(headers.get(), line);
        if (!grown)
            throw BackendError(connect_failure_text(QStringLiteral("out of memory")));
        headers.release();
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.timeout = std::chrono::milliseconds(wait_timeout_ms.load());
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob blob { const_cast<char *>(trust.blob.constData()), static_cast<size_t>(trust.blob.size()),
        CURL_BLOB_NOCOPY };
    // Without this, libcurl would still parse its default bundle file beside the folder.
    curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    if (!trust.blob.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_CAPATH,
        trust.folder.isEmpty() ? static_cast<const char *>(nullptr) : trust.folder.constData());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wait_timeout_ms.load()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);

    const CurlMulti multi(curl_multi_init());
    if (!multi)
        throw BackendError(connect_failure_text(QStringLiteral("the network library did not start")));
    CURLcode result = CURLE_OUT_OF_MEMORY;
    {
        const AttachedHandle attached(multi.get(), handle);
        if (attached.ok())
            result = run_transfer(multi.get(), handle, transfer);
    }
    if (result != CURLE_OK) {
        if (transfer.aborted)
            throw BackendError(connect_failure_text(QStringLiteral("the request was cancelled")));
        if (transfer.too_large)
            throw BackendError(too_large_text());
        if (transfer.out_of_memory)
            throw BackendError(connect_failure_text(QStringLiteral("out of memory")));
        const bool sent = request_wholly_sent(handle, form.size());
        if (transfer.timed_out) {
            if (sent)
                throw BackendError(timeout_text());
            throw BackendError(connect_failure_text(
                QStringLiteral("Operation timed out after %1 milliseconds while sending the request")
                    .arg(transfer.timeout.count())));
        }
        throw BackendError(connect_failure_text(curl_description(result, error_buffer)));
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return parse_reply(status, transfer.body);
}

ClientReply brivane_client_login(const QString &email, const QString &password)
{
    return brivane_request(
        CLIENT_LOGIN_URL(), { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } });
}

ClientReply brivane_client_session(const QString &token)
{
    return brivane_request(CLIENT_SESSION_URL(), { { QStringLiteral("token"), token } });
}

void brivane_abort_requests()
{
    abort_requested.store(true);
    const std::lock_guard<std::mutex> lock(waiting_calls_mutex);
    for (CURLM *multi : waiting_calls)
        curl_multi_wakeup(multi);
}

namespace test_seam {

void set_extra_ca_pem(const QByteArray &pem)
{
    test_extra_ca_pem = pem;
}

void set_system_ca_path(const QString &folder)
{
    test_system_ca_path = folder;
}

void set_wait_timeout_ms(int ms)
{
    wait_timeout_ms.store(ms);
}

void reset_abort_requests()
{
    abort_requested.store(false);
}

} // namespace test_seam
