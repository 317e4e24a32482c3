#pragma once

#include "certificates.h"

#include <httplib.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace devsite {

struct DemoAccount
{
    std::string email;
    std::string password;
};

// The account back end's two calls and two web pages, for one demo account. Sessions live in
// memory only, so a restarted site refuses the tokens of the one before.
class DevSite
{
public:
    DevSite(const CertificateFiles &files, DemoAccount account);
    DevSite(const DevSite &) = delete;
    DevSite &operator=(const DevSite &) = delete;

    bool is_valid() const { return server.is_valid(); }
    // Binds to 127.0.0.1; port 0 takes any free port. Returns the bound port, or -1.
    int bind(int port);
    // Serves until stop(); false when serving failed.
    bool run();
    bool is_running() const { return server.is_running(); }
    void stop() { server.stop(); }

private:
    void handle_login(const httplib::Request &request, httplib::Response &response);
    void handle_session(const httplib::Request &request, httplib::Response &response);
    void handle_home(const httplib::Request &request, httplib::Response &response);
    void handle_forgot_password(const httplib::Request &request, httplib::Response &response);
    void log_request(const httplib::Request &request, const httplib::Response &response);

    httplib::SSLServer server;
    const DemoAccount account;
    std::mutex sessions_mutex;
    std::unordered_map<std::string, std::string> sessions; // token -> account e-mail
    std::mutex log_mutex;
};

} // namespace devsite
