#include "account/session_store.h"
#include "console/main_window.h"
#include "signin/login_window.h"

void MainWindow::_logout()
{
    // A session file that cannot be deleted must not keep the user in the console: go on to sign-in
    // all the same. There is no sign-out call to the back end.
    clear_remembered_session();

    // Shown before the console closes, so a window stays visible and the application keeps running.
    login_window = std::make_unique<LoginWindow>(QString(), language_label);
    login_window->show();
    close();
}
