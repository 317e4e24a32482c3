#include "widgets/platform_icon_asset.h"

#include "shell/config.h"
#include "shell/images.h"
#include "shell/scale.h"
#include "widgets/platform_icon.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

std::unique_ptr<QWidget> platform_icon_asset(const QString &platform, int size)
{
    const QString path = QDir(BASE_DIR())
                             .filePath(QStringLiteral("assets/platform-icons/") + platform.toLower()
                                 + QStringLiteral(".png"));
    const int pixels = dp(size);
    // Checked on every call, so an image installed while the program runs is picked up. An entry that
    // exists but cannot be read stays a blank square rather than silently showing another picture.
    if (QFileInfo::exists(path)) {
        auto label = std::make_unique<QLabel>();
        label->setFixedSize(pixels, pixels);
        label->setPixmap(sharp_pixmap(path, pixels, pixels));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    return std::make_unique<PlatformIcon>(platform, size);
}
