#pragma once

#include <QColor>
#include <QWidget>

class QBrush;
class QPainter;
class QRectF;

// A platform's icon painted in code; a name outside the nine paints nothing.
class PlatformIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlatformIcon)

public:
    explicit PlatformIcon(const QString &platform, int size = 58, QWidget *parent = nullptr);

    // Draws the icon of `platform` into `rect`; no-op for an unknown name. Usable on any painter.
    static void paint_platform(QPainter &painter, const QString &platform, const QRectF &rect);

    static void _rounded_icon(QPainter &painter, const QRectF &rect, const QBrush &fill);
    static void _draw_text(QPainter &painter, const QString &text, const QRectF &rect, int size, QRgb color);
    static void _draw_tinder(QPainter &painter, const QRectF &rect);
    static void _draw_bumble(QPainter &painter, const QRectF &rect);
    static void _draw_badoo(QPainter &painter, const QRectF &rect);
    static void _draw_hinge(QPainter &painter, const QRectF &rect);
    static void _draw_okcupid(QPainter &painter, const QRectF &rect);
    static void _draw_boo(QPainter &painter, const QRectF &rect);
    static void _draw_hily(QPainter &painter, const QRectF &rect);
    static void _draw_happn(QPainter &painter, const QRectF &rect);
    static void _draw_meetme(QPainter &painter, const QRectF &rect);

    const QString platform;
    const int icon_size;

protected:
    void paintEvent(QPaintEvent *event) override;
};
