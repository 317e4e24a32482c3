#include "widgets/language_popup.h"

#include "shell/scale.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr double WIDTH = 128;
constexpr double HEIGHT = 166;
constexpr double PANEL_MARGIN = 8;
constexpr double ITEM_SPACING = 3;
constexpr double ITEM_HEIGHT = 26;
} // namespace

LanguagePopup::LanguagePopup(const QStringList &languages, const QString &current_language,
    std::function<void(const QString &)> callback, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , callback(std::move(callback))
{
    // Nothing of a list outlives its choice, so a closed one goes away.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("languagePopupWindow"));
    setFixedSize(dp(WIDTH), dp(HEIGHT));

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("languagePopupPanel"));
    panel->setGeometry(0, 0, dp(WIDTH), dp(HEIGHT));

    auto *layout = new QVBoxLayout(panel);
    const int margin = dp(PANEL_MARGIN);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(dp(ITEM_SPACING));

    for (const QString &label : languages) {
        auto *item = new QPushButton(label, panel);
        item->setObjectName(label == current_language ? QStringLiteral("languagePopupItemActive")
                                                      : QStringLiteral("languagePopupItem"));
        item->setCursor(Qt::PointingHandCursor);
        item->setFlat(true);
        item->setFixedHeight(dp(ITEM_HEIGHT));
        connect(item, &QPushButton::clicked, this, [this, label] { _choose(label); });
        layout->addWidget(item);
    }
}

void LanguagePopup::_choose(const QString &label)
{
    // The callback may tear down the chip and with it this list: keep the routine alive while it
    // runs and close only a list that still exists.
    const QPointer<LanguagePopup> alive(this);
    const auto choose = callback;
    if (choose)
        choose(label);
    if (alive)
        close();
}
