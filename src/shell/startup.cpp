/*
 * Brings the program up in a fixed order, shows the first window and runs the event loop.
 */
#include "shell/startup.h"

#include "shell/config.h"
#include "shell/images.h"
#include "shell/style.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int run_application(int &argc, char **argv, const std::function<void(QWidget *)> &on_shown)
{
    init_base_dir();
    // Must precede the QApplication constructor, which reads this attribute.
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(app_icon());
    load_style(app);

    // Held until the event loop returns, also after the window has been closed.
    const std::unique_ptr<QWidget> window = startup_decision();
    window->show();
    // Fires once the event loop runs; the window as context cancels it if destroyed earlier.
    QTimer::singleShot(0, window.get(), [w = window.get()] { w->raise(); });
    if (on_shown)
        on_shown(window.get());
    return app.exec();
}
