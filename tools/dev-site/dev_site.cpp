#include "dev_site.h"

#include "web_text.h"

#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <utility>

namespace devsite {
namespace {

constexpr char listen_address[] = "127.0.0.1";
constexpr std::size_t token_bytes = 32;
constexpr time_t keep_alive_seconds = 1;
constexpr char json_type[] = "application/json; charset=utf-8";
constexpr char html_type[] = "text/html; charset=utf-8";

// The body is sent as it stands, so callers must pass finished JSON with its text already put
// through json_string().
void send_json(httplib::Response &response, int status, const std::string &body)
{
    response.status = status;
    // Replies that carry a session token must not be kept by any cache on the way.
    response.set_header("Cache-Control", "no-store");
    response.set_content(body, json_type);
}

void send_refusal(httplib::Response &response, int status, const std::string &message)
{
    send_json(response, status, "{\"success\": false, \"message\": " + json_string(message) + "}");
}

// Login and session check answer in the same shape, so a client can read both with one parser.
void send_session(httplib::Response &response, const std::string &token, const std::string &email)
{
    send_json(response, 200,
        "{\"success\": true, \"token\": " + json_string(token)
            + ", \"user\": {\"email\": " + json_string(email) + "}}");
}

// Only the title is escaped here. The body goes in as markup, so callers must escape whatever text
// they put into it.
std::string page(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        + html_escape(title) + "</title>\n</head>\n<body>\n<h1>" + html_escape(title) + "</h1>\n" + body
        + "</body>\n</html>\n";
}

// Control bytes in a path could forge log lines.
std::string printable(std::string text)
{
    for (char &c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes.
        // As unsigned values they pass, so UTF-8 paths stay readable, while a newline (0x0A)
        // becomes a question mark.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    return text;
}

// httplib puts the fields of the address and of a form body in one list. The calls take theirs from
// the body alone, as secrets in an address end up in logs on the way; a call that brings an address
// query is refused rather than answered from the wrong fields.
bool has_query(const httplib::Request &request)
{
    return request.target.find('?') != std::string::npos;
}

// The first field of that name in the form body; empty when there is none or the body is no form.
std::string field(const httplib::Request &request, const std::string &name)
{
    return request.has_param(name) ? request.get_param_value(name) : std::string();
}

} // namespace

// Nothing is thrown here for certificate files that do not load; the caller has to ask is_valid()
// before binding.
DevSite::DevSite(const CertificateFiles &files, DemoAccount demo_account)
    : server(files.certificate_file.c_str(), files.key_file.c_str())
    , account(std::move(demo_account))
{
    // The handlers capture this, so the object must stay at one address while the server lives;
    // the class is not copyable for that to hold.
    server.Post("/api/client/login", [this](const httplib::Request &request, httplib::Response &response) {
        handle_login(request, response);
    });
    server.Post("/api/client/session", [this](const httplib::Request &request, httplib::Response &response) {
        handle_session(request, response);
    });
    server.Get("/", [this](const httplib::Request &request, httplib::Response &response) {
        handle_home(request, response);
    });
    server.Get("/forgot-password", [this](const httplib::Request &request, httplib::Response &response) {
        handle_forgot_password(request, response);
    });
    // Errors the server raises by itself (unknown path, unreadable request) get a JSON refusal on the
    // API paths too, so a client reads them like any other refusal.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &request, httplib::Response &response) {
            // httplib also calls this for error statuses set by the handlers. A body that is
            // already there, such as the 401 from handle_login(), must stay, and rfind with
            // position 0 tests whether the path starts with /api/.
            if (!response.body.empty() || request.path.rfind("/api/", 0) != 0)
                return httplib::Server::HandlerResponse::Unhandled;
            send_refusal(response, response.status, response.status == 404 ? "Not found." : "Bad request.");
            return httplib::Server::HandlerResponse::Handled;
        }));
    // httplib's default also sets SO_REUSEPORT, which would let a second site share the port.
    server.set_socket_options([](socket_t sock) {
        // Lets a restarted site bind its port again while old connections are still in TIME_WAIT.
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // An idle kept-alive connection holds up stop() for this long.
    server.set_keep_alive_timeout(keep_alive_seconds);
    server.set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        log_request(request, response);
    });
}

int DevSite::bind(int port)
{
    if (port == 0)
        return server.bind_to_any_port(listen_address);
    // bind_to_port only reports success or failure, so the requested port is handed back to match
    // what the port 0 branch returns.
    return server.bind_to_port(listen_address, port) ? port : -1;
}

bool DevSite::run()
{
    // Accepts on the socket that bind() opened, so it depends on an earlier successful bind().
    return server.listen_after_bind();
}

void DevSite::handle_login(const httplib::Request &request, httplib::Response &response)
{
    if (has_query(request)) {
        send_refusal(response, 400, "Bad request.");
        return;
    }
    const std::string email = field(request, "email");
    const std::string password = field(request, "password");
    if (email.empty() || password.empty()) {
        send_refusal(response, 400, "Email and password are required.");
        return;
    }
    // Both checks always run, so a wrong e-mail takes as long as a wrong password.
    const bool email_matches = ascii_iequal(email, account.email);
    const bool password_matches = secret_equal(password, account.password);
    if (!email_matches || !password_matches) {
        send_refusal(response, 401, "Invalid email or password.");
        return;
    }
    const std::string token = random_hex(token_bytes);
    if (token.empty()) {
        send_refusal(response, 500, "The site could not start a session.");
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(sessions_mutex);
        sessions.emplace(token, account.email);
    }
    send_session(response, token, account.email);
}

void DevSite::handle_session(const httplib::Request &request, httplib::Response &response)
{
    if (has_query(request)) {
        send_refusal(response, 400, "Bad request.");
        return;
    }
    const std::string token = field(request, "token");
    std::string email;
    {
        const std::lock_guard<std::mutex> lock(sessions_mutex);
        const auto it = token.empty() ? sessions.end() : sessions.find(token);
        if (it != sessions.end())
            email = it->second;
    }
    if (email.empty()) {
        send_refusal(response, 401, "Session expired.");
        return;
    }
    send_session(response, token, email);
}

void DevSite::handle_home(const httplib::Request &, httplib::Response &response)
{
    response.set_content(page("Corveth development site",
                             "<p>This site stands in for the account back end while Corveth is "
                             "developed. It runs on this computer only.</p>\n"
                             "<p>Demo account: <code>"
                                 + html_escape(account.email)
                                 + "</code>; its password is printed where the site was started.</p>\n"
                                   "<p><a href=\"/forgot-password?lang=en\">Forgot password</a></p>\n"),
        html_type);
}

void DevSite::handle_forgot_password(const httplib::Request &request, httplib::Response &response)
{
    // The value comes from the request, so it is escaped before it goes into the page. A missing
    // and an empty lang both show as (none), while ?lang=en shows en.
    const std::string lang = request.has_param("lang") ? request.get_param_value("lang") : std::string();
    response.set_content(page("Password recovery",
                             "<p>Requested language: <code>" + html_escape(lang.empty() ? "(none)" : lang)
                                 + "</code></p>\n"
                                   "<p>The development site sends no e-mail. The demo account's password "
                                   "is printed where the site was started.</p>\n"
                                   "<p><a href=\"/\">Back</a></p>\n"),
        html_type);
}

// Method, path and status only: bodies hold passwords and tokens, and query texts are the
// client's business.
void DevSite::log_request(const httplib::Request &request, const httplib::Response &response)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    // gmtime_r fills a local struct, whereas gmtime would share one static buffer between the
    // worker threads. The stamp takes 20 characters and a terminator, well within the 32 bytes.
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Held over both the print and the flush, so lines from different threads come out whole.
    // Without the flush, lines would sit in the buffer when output goes to a pipe or file.
    const std::lock_guard<std::mutex> lock(log_mutex);
    std::printf("%s %s %s %s %d\n", stamp, request.remote_addr.c_str(), request.method.c_str(),
        printable(request.path).c_str(), response.status);
    std::fflush(stdout);
}

} // namespace devsite
