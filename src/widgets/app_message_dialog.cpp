#include "widgets/app_message_dialog.h"

#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Design pixels, converted by dp where they are used.
constexpr double WIDTH = 380;
constexpr double HEIGHT = 188;
constexpr double MARGIN_LEFT = 18;
constexpr double MARGIN_TOP = 18;
constexpr double MARGIN_RIGHT = 18;
constexpr double MARGIN_BOTTOM = 14;
constexpr double ROOT_SPACING = 12;
constexpr double HEADER_SPACING = 12;
constexpr double BADGE_SIZE = 42;
constexpr double TEXT_SPACING = 5;
constexpr double BUTTON_WIDTH = 102;
constexpr double BUTTON_HEIGHT = 32;
} // namespace

AppMessageDialog::AppMessageDialog(
    const QString &title, const QString &message, const QString &language, QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setWindowIcon(app_icon());
    setFixedSize(dp(WIDTH), dp(HEIGHT));
    setObjectName(QStringLiteral("appMessageDialog"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(dp(MARGIN_LEFT), dp(MARGIN_TOP), dp(MARGIN_RIGHT), dp(MARGIN_BOTTOM));
    root->setSpacing(dp(ROOT_SPACING));

    auto *header = new QHBoxLayout;
    header->setSpacing(dp(HEADER_SPACING));

    auto *badge = new QLabel(QStringLiteral("!"), this);
    badge->setObjectName(QStringLiteral("appMessageIcon"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(dp(BADGE_SIZE), dp(BADGE_SIZE));

    auto *text_column = new QVBoxLayout;
    text_column->setSpacing(dp(TEXT_SPACING));
    // Both texts may come from the back end: shown as they stand, never read as markup.
    auto *title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("appMessageTitle"));
    title_label->setTextFormat(Qt::PlainText);
    auto *message_label = new QLabel(message, this);
    message_label->setObjectName(QStringLiteral("appMessageText"));
    message_label->setTextFormat(Qt::PlainText);
    message_label->setWordWrap(true);
    text_column->addWidget(title_label);
    text_column->addWidget(message_label);

    header->addWidget(badge, 0, Qt::AlignTop);
    header->addLayout(text_column, 1);
    root->addLayout(header);
    root->addStretch(1);

    auto *ok = new QPushButton(::tr(language, QStringLiteral("ok")), this);
    ok->setObjectName(QStringLiteral("dialogPrimaryButton"));
    ok->setFixedSize(dp(BUTTON_WIDTH), dp(BUTTON_HEIGHT));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(ok);
    root->addLayout(actions);
}

void AppMessageDialog::show_centered()
{
    // With a parent frame of 800 x 600 at (100, 100) and a card of 380 x 188, the centres (499,
    // 399) and (189, 93) put the card at (310, 306).
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    // A card with WA_DeleteOnClose is already deleted when this returns, so no member may be
    // touched afterwards.
    exec();
}

void show_app_message(QWidget *parent, const QString &title, const QString &message, const QString &language)
{
    // Owned by Qt from here: exec() deletes a WA_DeleteOnClose dialog when its loop ends, and a
    // parent destroyed meanwhile takes the card with it (exec() guards against that).
    auto *dialog = new AppMessageDialog(title, message, language, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show_centered();
}
