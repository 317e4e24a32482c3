#include "support/test_installation.h"

#include "account/account_client.h"
#include "shell/config.h"
#include "support/test_files.h"

#include <QStandardPaths>

namespace {

// The client's own per-wait time-out, which a test may have shortened.
constexpr int CLIENT_WAIT_TIMEOUT_MS = 8000;
// The discard port: nothing listens on it on a test machine.
const QString UNREACHABLE_URL = QStringLiteral("https://127.0.0.1:9");

} // namespace

TestInstallation::TestInstallation(const QString &images_from, Backend backend)
    : images_from(images_from)
    , backend(backend)
{ }

TestInstallation::~TestInstallation()
{
    // First the server, so that a call still waiting on it ends before its folder goes.
    backend_server.reset();
    test_seam::set_wait_timeout_ms(CLIENT_WAIT_TIMEOUT_MS);
    // A window torn down mid-attempt asks every call to abort; later tests need calls again.
    test_seam::reset_abort_requests();
}

bool TestInstallation::start()
{
    QStandardPaths::setTestModeEnabled(true);
    if (!folder.isValid())
        return false;
    test_seam::set_base_dir(folder.path());
    if (!images_from.isEmpty() && !copy_assets(images_from, folder.path()))
        return false;
    if (backend == Backend::Unreachable) {
        test_seam::set_base_url(UNREACHABLE_URL);
        return true;
    }
    backend_server = std::make_unique<TestHttpsServer>();
    if (!backend_server->start())
        return false;
    test_seam::set_base_url(backend_server->base_url());
    test_seam::set_extra_ca_pem(backend_server->ca_pem());
    return true;
}
