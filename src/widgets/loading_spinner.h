#pragma once

#include <QWidget>

class QTimer;

// Pale disc with a turning arc and the letter "C"; turns 30 degrees every 80 ms from construction.
class LoadingSpinner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingSpinner)

public:
    explicit LoadingSpinner(int size = 48, QWidget *parent = nullptr);

    void _tick();

    int spinner_size = 0;
    int angle = 0;
    QTimer *timer = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};
