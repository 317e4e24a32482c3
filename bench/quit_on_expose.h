#pragma once

// Ends the event loop once a window has been exposed, the way a person sees it: the first expose
// is painted, then the loop returns. Shared by the baseline and the start-up probe so that both
// stop at the same point.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class QuitOnExpose final : public QObject
{
public:
    explicit QuitOnExpose(QWidget *window)
        : QObject(window)
    {
        QWindow *handle = window->windowHandle();
        // Some platforms expose the window inside show() already.
        if (handle && handle->isExposed())
            quit_soon();
        else if (handle)
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            // A 0 ms shot runs after the expose has been handled, that is painted.
            quit_soon();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void quit_soon() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
};
