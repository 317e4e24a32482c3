// The least a Qt Widgets program does to show a window: the yardstick of the start-up figures.

#include "quit_on_expose.h"

#include <QApplication>
#include <QWidget>

namespace {
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(WIDTH, HEIGHT);
    window.show();
    new QuitOnExpose(&window);
    return app.exec();
}
