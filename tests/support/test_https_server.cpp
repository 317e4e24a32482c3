#include "support/test_https_server.h"

#include <chrono>
#include <csignal>
#include <httplib.h>
#include <limits>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>

namespace {

constexpr int START_WAIT_STEPS = 5000;
constexpr size_t STREAM_BLOCK_BYTES = 64 * 1024;

// A client that goes away while the server writes must not end the test process.
void block_broken_pipe_signal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool is_pseudo_header(const std::string &name)
{
    // cpp-httplib files the peer's address among the headers.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return QByteArray();
}

QList<QByteArray> RecordedRequest::header_names() const
{
    QList<QByteArray> names;
    for (const auto &entry : headers)
        names << entry.first;
    return names;
}

TestReply TestReply::json(int status, const QByteArray &body)
{
    return with(status, "application/json", body);
}

TestReply TestReply::with(int status, const QByteArray &content_type, const QByteArray &body)
{
    TestReply reply;
    reply.status = status;
    reply.content_type = content_type;
    reply.body = body;
    return reply;
}

// The modifiers change this reply and return it, so they chain: json(200,
// body).delayed(50).dripped(10) waits 50 ms and then drips.
TestReply &TestReply::delayed(int ms)
{
    delay_ms = ms;
    return *this;
}

// There is one delivery mode per reply, so the last modifier that sets it wins; a delay is kept
// separately.
TestReply &TestReply::dripped(int interval_ms)
{
    delivery = Delivery::Drip;
    drip_interval_ms = interval_ms;
    return *this;
}

TestReply &TestReply::stalled_after(int bytes)
{
    delivery = Delivery::StallMidBody;
    split_at = bytes;
    return *this;
}

TestReply &TestReply::reset_after(int bytes)
{
    delivery = Delivery::ResetMidBody;
    split_at = bytes;
    return *this;
}

TestReply &TestReply::held()
{
    delivery = Delivery::HoldUntilReleased;
    return *this;
}

TestReply &TestReply::never_answered()
{
    delivery = Delivery::NeverAnswer;
    return *this;
}

TestReply &TestReply::endless()
{
    delivery = Delivery::Endless;
    return *this;
}

TestReply &TestReply::padded_to(qint64 length)
{
    delivery = Delivery::Padded;
    padded_length = length;
    return *this;
}

// The empty certificate holds a null pointer, which makes the other constructor issue one from the
// new authority.
TestHttpsServer::TestHttpsServer()
    : TestHttpsServer(TestCertificateAuthority(), TestServerCertificate())
{ }

TestHttpsServer::TestHttpsServer(TestCertificateAuthority ca, TestServerCertificate certificate)
    : ca(std::move(ca))
    , certificate(certificate.certificate()
              ? std::move(certificate)
              : this->ca.issue({ QStringLiteral("localhost") }, { QStringLiteral("127.0.0.1") }))
{ }

TestHttpsServer::~TestHttpsServer()
{
    stop();
}

bool TestHttpsServer::start()
{
    if (server)
        return true;
    {
        std::lock_guard<std::mutex> lock(wait_mutex);
        stopping = false;
    }
    server = std::make_unique<httplib::SSLServer>(certificate.certificate(), certificate.private_key());
    if (!server->is_valid()) {
        server.reset();
        return false;
    }
    const auto route = [this](const httplib::Request &request, httplib::Response &response) {
        RecordedRequest record;
        record.method = bytes(request.method);
        record.path = bytes(request.path);
        for (const auto &header : request.headers) {
            if (!is_pseudo_header(header.first))
                record.headers << qMakePair(bytes(header.first), bytes(header.second));
        }
        record.body = bytes(request.body);
        serve(record, request.ssl, &response);
    };
    server->Get(".*", route);
    server->Post(".*", route);
    server->Put(".*", route);
    server->Delete(".*", route);

    // Small replies go out at once, not after the client's delayed acknowledgement (about 40 ms).
    server->set_tcp_nodelay(true);
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        server.reset();
        return false;
    }
    bound_port = static_cast<quint16>(port);
    listener = std::thread([this] {
        block_broken_pipe_signal();
        server->listen_after_bind();
    });
    for (int step = 0; step < START_WAIT_STEPS && !server->is_running(); ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server->is_running()) {
        stop();
        return false;
    }
    return true;
}

// Sets the flag and wakes the waiting handlers first, because the listener can only finish once
// the requests in progress have ended. The server object is destroyed after the join, as the
// thread uses it. A second call finds no server and returns.
void TestHttpsServer::stop()
{
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lock(wait_mutex);
        stopping = true;
    }
    wake.notify_all();
    server->stop();
    if (listener.joinable())
        listener.join();
    server.reset();
}

QString TestHttpsServer::base_url() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(bound_port);
}

void TestHttpsServer::set_reply(const QString &path, const TestReply &reply)
{
    // The lambda holds its own copy, so the caller's reply need not outlive this call.
    set_handler(path, [reply](const RecordedRequest &) { return reply; });
}

void TestHttpsServer::set_handler(const QString &path, Handler handler)
{
    QMutexLocker lock(&record_mutex);
    handlers[path] = std::move(handler);
}

void TestHttpsServer::remove_handler(const QString &path)
{
    QMutexLocker lock(&record_mutex);
    handlers.erase(path);
}

void TestHttpsServer::release_held()
{
    {
        // Changing the flag under the lock keeps a waiter from missing the wake-up between testing
        // the condition and going to sleep.
        std::lock_guard<std::mutex> lock(wait_mutex);
        released = true;
    }
    wake.notify_all();
}

QList<RecordedRequest> TestHttpsServer::requests() const
{
    // The list is returned as a copy made under the lock, so a test can go through it while
    // further requests arrive.
    QMutexLocker lock(&record_mutex);
    return received;
}

int TestHttpsServer::request_count() const
{
    QMutexLocker lock(&record_mutex);
    return received.size();
}

void TestHttpsServer::clear_requests()
{
    QMutexLocker lock(&record_mutex);
    received.clear();
}

bool TestHttpsServer::pause(int ms)
{
    std::unique_lock<std::mutex> lock(wait_mutex);
    // The result follows the predicate: true after the full time, false when stopping. A
    // notification from release_held() does not cut the pause short.
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

bool TestHttpsServer::wait_for_release()
{
    std::unique_lock<std::mutex> lock(wait_mutex);
    wake.wait(lock, [this] { return stopping || released; });
    // Stopping takes precedence: if both flags are set, the held reply is not sent.
    return !stopping;
}

bool TestHttpsServer::stopped() const
{
    std::lock_guard<std::mutex> lock(wait_mutex);
    return stopping;
}

bool TestHttpsServer::stream_block(
    const std::string &head, size_t offset, size_t length, httplib::DataSink &sink)
{
    static const std::string spaces(STREAM_BLOCK_BYTES, ' ');
    // A stream that never ends would keep the server's thread, and so its stop, for ever.
    if (stopped() || offset >= length)
        return false;
    const char *data = spaces.data();
    size_t size = std::min(STREAM_BLOCK_BYTES, length - offset);
    if (offset < head.size()) {
        data = head.data() + offset;
        size = std::min(size, head.size() - offset);
    }
    if (!sink.write(data, size))
        return false;
    streamed += static_cast<qint64>(size);
    return true;
}

void TestHttpsServer::serve(const RecordedRequest &request, const void *ssl, void *response_pointer)
{
    auto &response = *static_cast<httplib::Response *>(response_pointer);
    Handler handler;
    {
        QMutexLocker lock(&record_mutex);
        received << request;
        const auto found = handlers.find(QString::fromUtf8(request.path));
        if (found != handlers.end())
            handler = found->second;
    }
    if (!handler) {
        response.status = 404;
        return;
    }
    const TestReply reply = handler(request);
    using Delivery = TestReply::Delivery;

    if (reply.delivery == Delivery::NeverAnswer) {
        while (pause(1000)) { }
        return;
    }
    if (reply.delivery == Delivery::HoldUntilReleased && !wait_for_release())
        return;
    if (reply.delay_ms > 0 && !pause(reply.delay_ms))
        return;

    response.status = reply.status;
    const std::string content_type = reply.content_type.toStdString();
    const std::string body = reply.body.toStdString();
    if (!content_type.empty())
        response.set_header("Content-Type", content_type);

    switch (reply.delivery) {
    case Delivery::Drip:
        response.set_content_provider(body.size(), content_type,
            [this, body, interval = reply.drip_interval_ms](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0 && !pause(interval))
                    return false;
                return sink.write(body.data() + offset, 1);
            });
        break;
    case Delivery::StallMidBody:
    case Delivery::ResetMidBody: {
        const bool reset = reply.delivery == Delivery::ResetMidBody;
        const size_t split = std::min(body.size(), static_cast<size_t>(std::max(0, reply.split_at)));
        response.set_content_provider(body.size(), content_type,
            [this, body, split, reset, ssl](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0 && split > 0 && !sink.write(body.data(), split))
                    return false;
                if (reset) {
                    // Closing with a zero linger time sends a reset instead of an orderly end.
                    const int socket = SSL_get_fd(static_cast<const SSL *>(ssl));
                    const linger abrupt { 1, 0 };
                    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
                    // Disconnecting a TCP socket resets it at once while the server still owns the handle.
                    sockaddr unspecified {};
                    unspecified.sa_family = AF_UNSPEC;
                    ::connect(socket, &unspecified, sizeof unspecified);
                    return false;
                }
                while (pause(1000)) { }
                return false;
            });
        break;
    }
    case Delivery::Endless:
    case Delivery::Padded: {
        ++streams;
        const auto ended = [this](bool) { --streams; };
        if (reply.delivery == Delivery::Endless) {
            response.set_chunked_content_provider(
                content_type,
                [this, body](size_t offset, httplib::DataSink &sink) {
                    return stream_block(body, offset, std::numeric_limits<size_t>::max(), sink);
                },
                ended);
        } else {
            const auto length = static_cast<size_t>(std::max<qint64>(reply.padded_length, 0));
            response.set_content_provider(
                length, content_type,
                [this, body, length](size_t offset, size_t, httplib::DataSink &sink) {
                    return stream_block(body, offset, length, sink);
                },
                ended);
        }
        break;
    }
    case Delivery::Whole:
    case Delivery::HoldUntilReleased:
    case Delivery::NeverAnswer:
        response.body = body;
        break;
    }
}
