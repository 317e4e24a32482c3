#pragma once

#include <QWidget>

// The blue shield with a check mark, painted in a 66 x 66 design box.
class StatusShield final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusShield)

public:
    explicit StatusShield(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
