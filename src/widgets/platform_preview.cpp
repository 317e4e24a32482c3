/*
 * Stacks a platform's icon over its centred name in a column without margins.
 */
#include "widgets/platform_preview.h"

#include "shell/scale.h"
#include "widgets/platform_icon_asset.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Left unscaled, because platform_icon_asset applies dp itself.
constexpr int ICON_SIZE = 42;
constexpr int SPACING = 6;

} // namespace

PlatformPreview::PlatformPreview(const QString &platform, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(dp(SPACING));

    auto *name = new QLabel(platform, this);
    name->setObjectName(QStringLiteral("platformPreviewLabel"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);

    // The layout reparents the released icon to this widget, which then deletes it.
    layout->addWidget(platform_icon_asset(platform, ICON_SIZE).release(), 0, Qt::AlignCenter);
    layout->addWidget(name);
}
