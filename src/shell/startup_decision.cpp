#include "shell/startup.h"

#include "shell/config.h"

#include <QWidget>

std::unique_ptr<QWidget> startup_decision()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(APP_NAME);
    return window;
}
