#pragma once

// A real HTTPS server on 127.0.0.1 and a free port, for tests of everything that talks to the
// account back end. Its CA and certificate (DNS:localhost, IP:127.0.0.1) are made when it is built.
//
//   TestHttpsServer server;
//   server.set_reply(QStringLiteral("/api/client/login"),
//       TestReply::json(200, R"({"success": true, "token": "t-1"})"));
//   QVERIFY(server.start());
//   test_seam::set_extra_ca_pem(server.ca_pem());   // the client trusts this server's CA
//   test_seam::set_base_url(server.base_url());     // "https://127.0.0.1:<port>"
//   ... run the code under test ...
//   QTRY_COMPARE(server.request_count(), 1);
//   QCOMPARE(server.requests().first().body, QByteArray("email=a%40b&password=x"));
//
// Replies can be computed from the request (set_handler), delayed, dripped one byte at a time,
// stalled or reset in the middle of the body, held until release_held(), never answered, or
// streamed as fast as the client takes them: without end, or up to a length of gigabytes announced
// in Content-Length (see streamed_bytes and open_streams).
// Handlers run on the server's own threads. Paths without a reply get 404 with an empty body. Every wait
// inside the server ends when it stops, so the destructor returns promptly even while a client still waits.

#include "support/test_certificates.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <string>
#include <thread>

namespace httplib {
class DataSink;
class SSLServer;
} // namespace httplib

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    // Sorted by name (case-insensitive), names as the client spelled them.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (case-insensitive), empty if none.
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> header_names() const;
};

struct TestReply
{
    enum class Delivery {
        Whole, // head and body at once
        Drip, // the body one byte at a time, drip_interval_ms apart
        StallMidBody, // split_at bytes of the body, then nothing more until the server stops
        ResetMidBody, // split_at bytes of the body, then a TCP reset
        HoldUntilReleased, // nothing until release_held() (or the server stops), then Whole
        NeverAnswer, // takes the request, then nothing until the server stops
        Endless, // the body, then spaces without end, chunked
        Padded, // the body, then spaces up to padded_length bytes, sent with that Content-Length
    };

    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    Delivery delivery = Delivery::Whole;
    int delay_ms = 0; // before the head is sent
    int drip_interval_ms = 0;
    int split_at = 0;
    qint64 padded_length = 0;

    static TestReply json(int status, const QByteArray &body);
    static TestReply with(int status, const QByteArray &content_type, const QByteArray &body);
    TestReply &delayed(int ms);
    TestReply &dripped(int interval_ms);
    TestReply &stalled_after(int bytes);
    TestReply &reset_after(int bytes);
    TestReply &held();
    TestReply &never_answered();
    // Spaces after a JSON text keep it valid: only its size is wrong.
    TestReply &endless();
    TestReply &padded_to(qint64 length);
};

// More than a client that stops reading at a cap of a few MiB can have been sent, with all that the
// loopback buffers hold; far less than the streamed bodies that tests send.
inline constexpr qint64 STOPPED_STREAM_BOUND = 64 * 1024 * 1024;

class TestHttpsServer
{
public:
    using Handler = std::function<TestReply(const RecordedRequest &)>;

    // Its own CA, and a certificate for localhost and 127.0.0.1.
    TestHttpsServer();
    // A given identity: another host name, or a CA the client does not trust.
    TestHttpsServer(TestCertificateAuthority ca, TestServerCertificate certificate);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer &) = delete;
    TestHttpsServer &operator=(const TestHttpsServer &) = delete;

    // Binds 127.0.0.1 on a free port and serves on a thread of its own; false when it cannot.
    bool start();
    void stop();

    quint16 port() const { return bound_port; }
    QString base_url() const;
    QByteArray ca_pem() const { return ca.pem(); }
    const TestCertificateAuthority &certificate_authority() const { return ca; }

    // Any method to this exact path; may be changed while the server runs.
    void set_reply(const QString &path, const TestReply &reply);
    void set_handler(const QString &path, Handler handler);
    void remove_handler(const QString &path);

    // Lets every reply held so far, and every later one, go out.
    void release_held();

    QList<RecordedRequest> requests() const;
    int request_count() const;
    void clear_requests();

    // Bytes of Endless and Padded bodies handed to the network so far, and how many such bodies are
    // still going out. One ends when the client goes away, when it is whole, or when the server stops.
    qint64 streamed_bytes() const { return streamed.load(); }
    int open_streams() const { return streams.load(); }

private:
    void serve(const RecordedRequest &request, const void *ssl, void *response);
    // Sleeps up to ms; false once the server stops.
    bool pause(int ms);
    bool wait_for_release();
    bool stopped() const;
    // Sends the next block of a streamed body: `head` first, then spaces, never past `length`.
    bool stream_block(const std::string &head, size_t offset, size_t length, httplib::DataSink &sink);

    TestCertificateAuthority ca;
    TestServerCertificate certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    quint16 bound_port = 0;

    mutable QMutex record_mutex;
    QList<RecordedRequest> received;
    std::map<QString, Handler> handlers;

    mutable std::mutex wait_mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool released = false;

    std::atomic<qint64> streamed { 0 };
    std::atomic<int> streams { 0 };
};
