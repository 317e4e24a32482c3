#pragma once

// The program as a test installs it: a program folder of its own (BASE_DIR, where runtime/ and the
// session file go), the program's images in it when asked, and the back end the program is pointed
// at: a loopback HTTPS server whose CA it trusts, or an address where nothing listens.
//
//   std::unique_ptr<TestInstallation> program;
//   void init() { program = std::make_unique<TestInstallation>(); QVERIFY(program->start()); }
//   void cleanup() { program.reset(); }
//   ... program->server().set_reply(...); program->file_path(QStringLiteral("runtime")) ...
//
// With the program's images, for windows that show the logo, and no back end:
//
//   TestInstallation program { QStringLiteral(CORVETH_SOURCE_DIR "/assets"),
//       TestInstallation::Backend::Unreachable };
//
// Per-user files (the session-token key) are TestUserHome's business; make that first. The end of
// an installation stops its server, then deletes the folder; it also sets back what a test may have
// changed of the client: the wait time-out and an abort request.

#include "support/test_https_server.h"

#include <memory>
#include <QString>
#include <QTemporaryDir>

class TestInstallation
{
public:
    enum class Backend {
        LoopbackServer,
        Unreachable, // nothing listens: a sign-in started by mistake fails fast
    };

    // `images_from`: a folder whose files are copied into the program's assets/, as the build places
    // them; empty for none.
    explicit TestInstallation(
        const QString &images_from = QString(), Backend backend = Backend::LoopbackServer);
    ~TestInstallation();
    TestInstallation(const TestInstallation &) = delete;
    TestInstallation &operator=(const TestInstallation &) = delete;

    // Makes the folder, copies the images, starts the server and points the program at all of them;
    // false when any of it fails.
    bool start();

    QString path() const { return folder.path(); }
    QString file_path(const QString &name) const { return folder.filePath(name); }
    // Only with Backend::LoopbackServer, once started.
    TestHttpsServer &server() const { return *backend_server; }

private:
    QString images_from;
    Backend backend;
    QTemporaryDir folder;
    std::unique_ptr<TestHttpsServer> backend_server;
};
