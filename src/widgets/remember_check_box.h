#pragma once

#include <QCheckBox>

// A QCheckBox that paints its own box, tick and text.
class RememberCheckBox final : public QCheckBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RememberCheckBox)

public:
    explicit RememberCheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
