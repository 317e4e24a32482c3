/*
 * Sends one form to the back end as a blocking HTTPS POST through libcurl and turns the outcome
 * into a parsed JSON reply or a BackendError. Each request builds its own handle, header list and
 * CA settings, and a Transfer record on the stack that the libcurl callbacks fill while
 * curl_easy_perform runs. The callbacks also decide when to stop, and record the reason in flags
 * that choose the error text afterwards. An atomic abort flag and time-out are shared by all
 * requests, while the test CA settings are plain globals that must be set before any request
 * starts.
 */
#include "account/account_client.h"

#include "account/json_decode.h"
#include "shell/config.h"

#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

constexpr int DEFAULT_WAIT_TIMEOUT_MS = 8000;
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

bool unreserved(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Works on the UTF-8 bytes, not on characters, so one character can give several escapes: "a é"
// becomes "a+%C3%A9".
void append_form_encoded(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        if (unreserved(byte)) {
            out.append(byte);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            // char may be signed; without the cast a byte such as 0xC3 would be negative and its
            // shifted value a negative index. Here 0xC3 gives the digits at 12 and 3, "C3".
            const auto value = static_cast<unsigned char>(byte);
            out.append('%');
            out.append(hex[value >> 4]);
            out.append(hex[value & 0x0F]);
        }
    }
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
    // For CURLOPT_CAINFO_BLOB; empty leaves libcurl's default bundle and folder alone.
    QByteArray blob;
    // For CURLOPT_CAPATH; empty leaves libcurl's default.
    QByteArray folder;
};

// With OpenSSL, a CA blob replaces libcurl's default bundle file but not its CA folder, which
// OpenSSL reads lazily, one certificate by subject hash. So one more CA goes alone into the blob
// and the system store is kept as the folder; parsing the whole bundle would cost every
// handshake tens of milliseconds. Without a hashed folder, the bundle is handed over whole.
Trust trust_for(CURL *handle)
{
    QByteArray extra = read_pem_file(QString::fromUtf8(CORVETH_EXTRA_CA_FILE));
    // The newline keeps the END line of one certificate from running into the BEGIN line of the
    // next when the first file lacks a final line break.
    if (!test_extra_ca_pem.isEmpty())
        extra += '\n' + test_extra_ca_pem;
    // With nothing to add, both members stay empty and libcurl keeps its own defaults.
    if (extra.isEmpty())
        return {};

    QString folder = test_system_ca_path;
    if (folder.isEmpty()) {
        // libcurl reports the CA folder it was built with, or null when it has none; the fixed
        // path is used only for null.
        const char *default_folder = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CAPATH, &default_folder);
        folder = QString::fromUtf8(default_folder ? default_folder : FALLBACK_SYSTEM_CA_FOLDER);
    }
    if (holds_hash_links(folder))
        return { extra + '\n', QFile::encodeName(folder) };

    // Reached when the folder holds no hash names. The blob replaces the default bundle, so the
    // system certificates must be copied into it or ordinary servers would no longer verify.
    const char *default_file = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &default_file);
    QByteArray bundle
        = read_pem_file(QString::fromUtf8(default_file ? default_file : FALLBACK_SYSTEM_CA_FILE));
    bundle += '\n' + extra + '\n';
    return { bundle, QByteArray() };
}

// State of one request, shared between brivane_request and its callbacks through a raw pointer. It
// must stay in place until curl_easy_perform returns.
struct Transfer
{
    using Clock = std::chrono::steady_clock;

    CURL *handle = nullptr;
    QByteArray body;
    // Limits each silent stretch, not the whole transfer.
    std::chrono::milliseconds timeout { DEFAULT_WAIT_TIMEOUT_MS };
    // False until the connection is ready to carry the request; the idle check in on_progress does
    // nothing before that.
    bool armed = false;
    curl_off_t last_download = 0;
    curl_off_t last_upload = 0;
    Clock::time_point last_activity = Clock::now();
    // Both this and aborted end in the same libcurl error code, so the flags are what tells the
    // two stops apart.
    bool timed_out = false;
    bool aborted = false;

    void note_activity() { last_activity = Clock::now(); }
};

// libcurl delivers the body in pieces, so each one is appended. Returning any number other than
// the bytes received would make libcurl fail the transfer.
size_t on_body(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    transfer->body.append(data, static_cast<int>(size * count));
    transfer->note_activity();
    return size * count;
}

// Header bytes are not in the download count that on_progress compares, so a reply still sending
// headers has to report its activity here.
size_t on_header(char *, size_t size, size_t count, void *user)
{
    static_cast<Transfer *>(user)->note_activity();
    return size * count;
}

// Connection set-up has its own time-out; from then on every wait is limited by the time since
// the last byte moved either way, so a slow but steady server is never cut off.
int on_progress(void *user, curl_off_t, curl_off_t download_now, curl_off_t, curl_off_t upload_now)
{
    auto *transfer = static_cast<Transfer *>(user);
    // Checked first, so an abort also takes effect while the connection is still being set up. A
    // non-zero return makes libcurl end the transfer.
    if (abort_requested.load()) {
        transfer->aborted = true;
        return 1;
    }
    if (!transfer->armed) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        // Zero means that connecting or the TLS handshake is still going on, which
        // CURLOPT_CONNECTTIMEOUT_MS limits.
        if (pretransfer == 0)
            return 0;
        // The idle clock starts afresh here; otherwise the time spent on connecting would count
        // against the first wait.
        transfer->armed = true;
        transfer->last_download = download_now;
        transfer->last_upload = upload_now;
        transfer->note_activity();
        return 0;
    }
    if (download_now != transfer->last_download || upload_now != transfer->last_upload) {
        transfer->last_download = download_now;
        transfer->last_upload = upload_now;
        transfer->note_activity();
        return 0;
    }
    // With 8000 ms, a transfer that moves a byte every 7 seconds goes on, while 8 seconds of
    // silence end it. libcurl calls this about once a second when idle, so the stop can come
    // slightly late.
    if (Transfer::Clock::now() - transfer->last_activity >= transfer->timeout) {
        transfer->timed_out = true;
        return 1;
    }
    return 0;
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

// The status chooses only the decoding and is not an error by itself: a 401 whose body is
// {"message":"no"} returns normally, and the caller reads the outcome from the reply.
ClientReply parse_reply(long status, const QByteArray &body)
{
    std::optional<QString> text;
    if (status >= 200 && status <= 299)
        text = decode_strict_utf8(body);
    else
        text = QString::fromUtf8(body.constData(), body.size());
    // A byte-order mark is no part of a JSON text; the error decoding would drop it unseen.
    if (!text || body.startsWith("\xEF\xBB\xBF"))
        throw BackendError(not_json_text());
    const std::optional<QJsonObject> object = parse_json_object(*text);
    if (!object)
        throw BackendError(not_json_text());
    return ClientReply(*object);
}

// Everything handed to libcurl by pointer, namely the form, headers, CA blob, error buffer and
// Transfer, is a local that must outlive curl_easy_perform.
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
    // An entry with nothing after the colon removes that header, so "Expect:" stops libcurl from
    // announcing a large body and waiting for a 100 Continue.
    for (const char *line :
        { "Accept: application/json", "Content-Type: application/x-www-form-urlencoded; charset=utf-8",
            user_agent.constData(), "Expect:" }) {
        curl_slist *grown = curl_slist_append(headers.get(), line);
        if (!grown)
            throw BackendError(connect_failure_text(QStringLiteral("out of memory")));
        // Appending to a non-empty list returns the same head. Without the release, reset would
        // free the very list it is about to own.
        headers.release();
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.handle = handle;
    transfer.timeout = std::chrono::milliseconds(wait_timeout_ms.load());
    // Starts out empty so that curl_description can tell when libcurl wrote no details.
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url_bytes.constData());
    // Keeps libcurl from using signals for time-outs, which is unsuitable when requests run
    // outside the main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.constData());
    // The explicit length is the same number that request_wholly_sent later compares with the
    // bytes uploaded.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.blob.isEmpty()) {
        // libcurl copies this small struct but, with CURL_BLOB_NOCOPY, not the bytes it points to.
        // The struct may therefore end with the block, while trust must live through the transfer.
        curl_blob blob { const_cast<char *>(trust.blob.constData()), static_cast<size_t>(trust.blob.size()),
            CURL_BLOB_NOCOPY };
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!trust.folder.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAPATH, trust.folder.constData());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wait_timeout_ms.load()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Progress reporting is off by default; without this line on_progress would not run, and
    // neither aborts nor idle time-outs would work.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        if (transfer.aborted)
            throw BackendError(connect_failure_text(QStringLiteral("the request was cancelled")));
        // Separates a server that took the whole request but did not answer from one that never
        // got all of it; only the first is reported as a plain time-out.
        const bool sent = request_wholly_sent(handle, form.size());
        if (transfer.timed_out) {
            if (sent)
                throw BackendError(timeout_text());
            throw BackendError(connect_failure_text(
                QStringLiteral("Operation timed out after %1 milliseconds while sending the request")
                    .arg(transfer.timeout.count())));
        }
        // Also covers a time-out while connecting, because libcurl detects that itself and
        // timed_out stays false.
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

// Only raises the flag and does not wait: a running transfer notices it at its next on_progress
// call.
void brivane_abort_requests()
{
    abort_requested.store(true);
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
