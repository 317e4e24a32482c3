#pragma once

#include <QWidget>

// The product logo of the console header, painted in a 124 x 36 design box.
class HeaderLogo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderLogo)

public:
    explicit HeaderLogo(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
