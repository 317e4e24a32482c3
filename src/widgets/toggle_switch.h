#pragma once

#include <QWidget>

// Pill-shaped on/off switch. Only user input emits toggled; set_checked from code is silent.
class ToggleSwitch final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleSwitch)

public:
    explicit ToggleSwitch(bool checked = true, int width = 36, int height = 20);

    void set_checked(bool checked, bool emit_signal = false);

    bool checked = true;
    int switch_width = 0;
    int switch_height = 0;

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
