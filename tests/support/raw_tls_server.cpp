/*
 * Runs two loopback servers on plain sockets: one accepts TCP connections and leaves them silent,
 * the other speaks TLS through OpenSSL and answers with fixed bytes or not at all. Each start()
 * binds a port and starts an acceptor thread that polls in short steps, so it soon notices the
 * stopping flag. The TLS server gives each accepted connection its own worker thread. The list of
 * open descriptors, guarded by connections_mutex, lets stop() wake workers that are blocked in a
 * read.
 */
#include "support/raw_tls_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper bound on how long an idle acceptor, or a worker holding a request, takes to notice the
// stopping flag.
constexpr int ACCEPT_POLL_MS = 50;
// Checked before each read while the blank line is still missing, so the buffer can exceed it by
// at most one read of 4096 bytes.
constexpr int MAX_HEAD_BYTES = 64 * 1024;

// Binds 127.0.0.1 on a port the system picks; returns the socket, or -1.
int bind_loopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // getsockname() overwrites the address with the port actually assigned; the one passed to
    // bind() was 0. On failure `port` keeps the caller's value.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

QString loopback_url(quint16 port)
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

} // namespace

// Binds only to learn a free port, then closes the socket without listening. Nothing reserves the
// port afterwards. Returns 0 if no port could be bound.
quint16 unused_tcp_port()
{
    quint16 port = 0;
    const int fd = bind_loopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

SilentTcpListener::~SilentTcpListener()
{
    // The flag must be set before the join, and the socket closed after it, because the acceptor
    // polls that descriptor until it ends. joinable() covers a listener that was never started.
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    if (socket >= 0)
        ::close(socket);
}

bool SilentTcpListener::start()
{
    socket = bind_loopback(bound_port);
    if (socket < 0 || ::listen(socket, 16) != 0)
        return false;
    acceptor = std::thread([this] {
        // Local to the thread, so it needs no lock; the connections stay open until the loop ends.
        QList<int> held;
        while (!stopping) {
            pollfd waiting { socket, POLLIN, 0 };
            // Both a timeout (0) and an error (-1) lead back to the check of the stopping flag.
            if (::poll(&waiting, 1, ACCEPT_POLL_MS) <= 0)
                continue;
            const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                held << connection;
                ++connections;
            }
        }
        for (const int connection : held)
            ::close(connection);
    });
    return true;
}

QString SilentTcpListener::base_url() const
{
    return loopback_url(bound_port);
}

// The certificate is issued from this->ca because the parameter of the same name has already been
// moved from. This relies on `ca` being declared before `certificate` in the class.
RawTlsServer::RawTlsServer(QByteArray reply, TestCertificateAuthority ca)
    : reply(std::move(reply))
    , ca(std::move(ca))
    , certificate(this->ca.issue({ QStringLiteral("localhost") }, { QStringLiteral("127.0.0.1") }))
{ }

std::unique_ptr<RawTlsServer> RawTlsServer::hold_after_head(TestCertificateAuthority ca)
{
    auto server = std::make_unique<RawTlsServer>(QByteArray(), std::move(ca));
    // Set before start(), so no worker thread can be reading the flag yet.
    server->hold = true;
    return server;
}

RawTlsServer::~RawTlsServer()
{
    stop();
}

bool RawTlsServer::start()
{
    SSL_CTX *raw = SSL_CTX_new(TLS_server_method());
    if (!raw)
        return false;
    // The void pointer keeps OpenSSL types out of the header. Taking ownership before the next
    // checks means an early return does not leak the context.
    context
        = std::shared_ptr<void>(raw, [](void *pointer) { SSL_CTX_free(static_cast<SSL_CTX *>(pointer)); });
    if (SSL_CTX_use_certificate(raw, certificate.certificate()) != 1
        || SSL_CTX_use_PrivateKey(raw, certificate.private_key()) != 1)
        return false;
    socket = bind_loopback(bound_port);
    if (socket < 0 || ::listen(socket, 16) != 0)
        return false;
    acceptor = std::thread([this] { accept_loop(); });
    return true;
}

// The order matters: once the acceptor has ended no worker can be added, then the shutdowns wake
// workers blocked in OpenSSL, and only then are they joined. The socket becomes -1, so a second
// call, such as the destructor's, does nothing more.
void RawTlsServer::stop()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    {
        // Released before the joins, because each worker needs this mutex to finish. The sockets
        // are shut down but not closed here; closing is the worker's job.
        std::lock_guard<std::mutex> lock(connections_mutex);
        for (const int connection : open_connections)
            ::shutdown(connection, SHUT_RDWR);
    }
    for (std::thread &worker : workers)
        worker.join();
    workers.clear();
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

QString RawTlsServer::base_url() const
{
    return loopback_url(bound_port);
}

void RawTlsServer::accept_loop()
{
    // Threads inherit the signal mask, so the workers started below also have SIGPIPE blocked, and
    // a write to a departed client fails with an error instead of ending the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    while (!stopping) {
        pollfd waiting { socket, POLLIN, 0 };
        if (::poll(&waiting, 1, ACCEPT_POLL_MS) <= 0)
            continue;
        const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // The descriptor is listed before its worker starts, so the removal at the end of handle()
        // finds it.
        std::lock_guard<std::mutex> lock(connections_mutex);
        open_connections << connection;
        workers.emplace_back([this, connection] { handle(connection); });
    }
}

void RawTlsServer::handle(int connection)
{
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX *>(context.get())), SSL_free);
    if (ssl && SSL_set_fd(ssl.get(), connection) == 1 && SSL_accept(ssl.get()) == 1) {
        QByteArray received;
        char buffer[4096];
        int head_end = -1;
        qint64 body_length = 0;
        while (true) {
            if (head_end < 0) {
                head_end = received.indexOf("\r\n\r\n");
                if (head_end >= 0) {
                    // Trimming drops the carriage return left by the split: "Content-Length: 12\r"
                    // has its colon at 14 and gives 12. A value that is no number gives 0, so no
                    // body is awaited.
                    for (const QByteArray &line : received.left(head_end).split('\n')) {
                        const int colon = line.indexOf(':');
                        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                            body_length = line.mid(colon + 1).trimmed().toLongLong();
                    }
                }
            }
            // The 4 is the length of the blank-line marker: with head_end 100 and a body of 20
            // bytes, 124 bytes must have arrived.
            if (head_end >= 0 && (hold || received.size() - (head_end + 4) >= body_length))
                break;
            if (head_end < 0 && received.size() > MAX_HEAD_BYTES)
                break;
            const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, got);
        }
        if (head_end >= 0 && hold) {
            // Counted before the wait, so a test can see the request while its client is still
            // blocked.
            ++requests;
            while (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(ACCEPT_POLL_MS));
        } else if (head_end >= 0) {
            ++requests;
            SSL_write(ssl.get(), reply.constData(), reply.size());
            SSL_shutdown(ssl.get());
        }
    }
    // SSL_free() leaves the descriptor open, as SSL_set_fd() does not hand over ownership. Removal
    // and close share one lock, so stop() cannot shut down a number the system has already reused.
    ssl.reset();
    std::lock_guard<std::mutex> lock(connections_mutex);
    open_connections.removeOne(connection);
    ::close(connection);
}
