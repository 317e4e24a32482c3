#pragma once

#include <QWidget>

class QPainter;
class QRectF;

// The product logo of the console header, painted in a 124 x 36 design box.
class HeaderLogo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderLogo)

public:
    explicit HeaderLogo(QWidget *parent = nullptr);

    // Draws the logo into `rect`, its design box stretched by both ratios when the width differs
    // (the height alone stretches nothing). Usable on any painter.
    static void paint_logo(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};
