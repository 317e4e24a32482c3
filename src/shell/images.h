#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The image at `path` scaled to cover width x height logical pixels at the primary screen's
// device pixel ratio, aspect ratio kept; a null pixmap when the file is unusable.
QPixmap sharp_pixmap(const QString &path, int width, int height);

// The icon of the application and of every window: the transparent icon, else the logo.
QIcon app_icon();
