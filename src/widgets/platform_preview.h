#pragma once

#include <QWidget>

// A platform's 42 icon above its name, for the sign-in window's grid.
class PlatformPreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlatformPreview)

public:
    explicit PlatformPreview(const QString &platform, QWidget *parent = nullptr);
};
