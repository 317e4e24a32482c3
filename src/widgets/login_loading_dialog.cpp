/*
 * Builds a frameless card with a spinner above a title and a message, and puts it on screen
 * without blocking the caller. The texts are looked up once, in the constructor, for the language
 * given there, so an open card does not follow a later language change. The child widgets belong
 * to the dialog and go away with it.
 */
#include "widgets/login_loading_dialog.h"

#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"
#include "widgets/loading_spinner.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr double WIDTH = 320;
constexpr double HEIGHT = 146;
constexpr double MARGIN_LEFT = 20;
constexpr double MARGIN_TOP = 18;
constexpr double MARGIN_RIGHT = 20;
constexpr double MARGIN_BOTTOM = 16;
constexpr double SPACING = 10;
constexpr int SPINNER_SIZE = 52;
} // namespace

LoginLoadingDialog::LoginLoadingDialog(const QString &language, QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Modality has to be set before the card is shown; changing it on a visible window has no
    // effect until it is hidden and shown again.
    setModal(true);
    setWindowIcon(app_icon());
    // A closed card (also one dismissed with Escape) goes away, and its spinner's timer with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(dp(WIDTH), dp(HEIGHT));
    setObjectName(QStringLiteral("loginLoadingDialog"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(dp(MARGIN_LEFT), dp(MARGIN_TOP), dp(MARGIN_RIGHT), dp(MARGIN_BOTTOM));
    layout->setSpacing(dp(SPACING));

    // Takes the unscaled size, because the spinner applies dp() itself.
    spinner = new LoadingSpinner(SPINNER_SIZE, this);

    // The leading :: picks the global lookup function; a plain tr here would find QObject's member
    // instead.
    auto *title = new QLabel(::tr(language, QStringLiteral("login_loading")), this);
    title->setObjectName(QStringLiteral("loginLoadingTitle"));
    title->setAlignment(Qt::AlignCenter);

    auto *message = new QLabel(::tr(language, QStringLiteral("login_loading_message")), this);
    message->setObjectName(QStringLiteral("loginLoadingMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);

    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(message);
}

// Handling events before returning can also run timers and input handlers, so the caller's own
// code may be re-entered during this call.
void LoginLoadingDialog::show_centered()
{
    // Subtracting the card's own centre gives its top-left corner: an owner frame of 1000 x 800 at
    // the origin and a 320 x 146 card give (340, 327). Without a parent the position is left to
    // the window system.
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    show();
    raise();
    // Paint the card and its spinner before the caller goes on.
    QApplication::processEvents();
}
