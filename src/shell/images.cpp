/*
 * Loads the window icon and scales images to the primary screen's pixel density, so that they stay
 * sharp at their logical size.
 */
#include "shell/images.h"

#include "shell/config.h"

#include <algorithm>
#include <cmath>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

QPixmap sharp_pixmap(const QString &path, int width, int height)
{
    const QPixmap source(path);
    if (source.isNull())
        return QPixmap();

    qreal ratio = 1.0;
    if (qGuiApp) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            ratio = screen->devicePixelRatio();
    }
    const int target_width = std::max(1, int(std::nearbyint(width * ratio)));
    const int target_height = std::max(1, int(std::nearbyint(height * ratio)));
    // KeepAspectRatio fits the image inside the target box: at ratio 2, a 200 x 100 source
    // requested at 50 x 50 becomes 100 x 50 device pixels.
    QPixmap scaled
        = source.scaled(target_width, target_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QIcon app_icon()
{
    const QString icon_path = APP_ICON_PATH();
    return QIcon(QFileInfo::exists(icon_path) ? icon_path : LOGO_PATH());
}
