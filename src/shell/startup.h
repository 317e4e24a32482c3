#pragma once

#include <functional>
#include <memory>

class QWidget;

// Creates the first window: the console for a resumed session, else the sign-in window.
std::unique_ptr<QWidget> startup_decision();

// Sets QT_XCB_GL_INTEGRATION to "none" unless it is set (also when set empty) and says whether it
// did; run_application calls it before the application object exists.
bool choose_gl_integration();

// The whole start-up sequence and event loop; returns the loop's exit code. `on_shown` runs
// once the first window is shown (benchmarks use it to quit on exposure).
int run_application(int &argc, char **argv, const std::function<void(QWidget *)> &on_shown = {});
