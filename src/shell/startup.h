#pragma once

#include <functional>
#include <memory>

class QWidget;

// Creates the first window: the console for a resumed session, else the sign-in window.
std::unique_ptr<QWidget> startup_decision();

// The whole start-up sequence and event loop; returns the loop's exit code. `on_shown` runs
// once the first window is shown (benchmarks use it to quit on exposure).
int run_application(int &argc, char **argv, const std::function<void(QWidget *)> &on_shown = {});
