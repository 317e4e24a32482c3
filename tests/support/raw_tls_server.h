#pragma once

// Loopback servers for faults below HTTP that cpp-httplib cannot produce.
//
//   RawTlsServer server(RawTlsServer::reply_bytes("NOT HTTP\r\n\r\n"));  // a malformed reply head
//   QVERIFY(server.start());  ... server.base_url() ...
//
//   SilentTcpListener silent;   // TCP connections are taken, but nothing is ever read or answered
//   QVERIFY(silent.start());    // (the TLS handshake never finishes); see connection_count()
//
//   unused_tcp_port()           // a port on 127.0.0.1 where nothing listens: connections are refused

#include "support/test_certificates.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QList>
#include <QString>
#include <thread>
#include <vector>

quint16 unused_tcp_port();

class SilentTcpListener
{
public:
    SilentTcpListener() = default;
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener &) = delete;
    SilentTcpListener &operator=(const SilentTcpListener &) = delete;

    bool start();
    quint16 port() const { return bound_port; }
    QString base_url() const;
    // Connections taken so far; each is held open and never read.
    int connection_count() const { return connections.load(); }

private:
    int socket = -1;
    quint16 bound_port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    std::thread acceptor;
};

// Completes the TLS handshake and reads the request head. By default it then reads the body, sends
// exactly the given bytes and closes the connection; hold_after_head() instead reads nothing more and
// answers nothing until it stops, so that a large request body can never be sent in full.
class RawTlsServer
{
public:
    explicit RawTlsServer(QByteArray reply, TestCertificateAuthority ca = TestCertificateAuthority());
    static std::unique_ptr<RawTlsServer> hold_after_head(
        TestCertificateAuthority ca = TestCertificateAuthority());
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer &) = delete;
    RawTlsServer &operator=(const RawTlsServer &) = delete;

    bool start();
    void stop();
    quint16 port() const { return bound_port; }
    QString base_url() const;
    QByteArray ca_pem() const { return ca.pem(); }
    int request_count() const { return requests.load(); }

private:
    void accept_loop();
    void handle(int connection);

    QByteArray reply;
    bool hold = false;
    TestCertificateAuthority ca;
    TestServerCertificate certificate;
    std::shared_ptr<void> context;
    int socket = -1;
    quint16 bound_port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requests { 0 };
    std::thread acceptor;
    std::mutex connections_mutex;
    QList<int> open_connections;
    std::vector<std::thread> workers;
};
