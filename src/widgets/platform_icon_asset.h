#pragma once

#include <memory>
#include <QString>

class QWidget;

// A dp(size) square icon: the image assets/platform-icons/<name in lower case>.png when something
// exists at that path (blank when unreadable), else the painted PlatformIcon. The caller adopts it.
std::unique_ptr<QWidget> platform_icon_asset(const QString &platform, int size);
