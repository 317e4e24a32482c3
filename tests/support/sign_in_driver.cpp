#include "support/sign_in_driver.h"

#include "signin/login_window.h"
#include "widgets/language_selector.h"
#include "widgets/remember_check_box.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

CardCatcher::CardCatcher()
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &CardCatcher::poll);
    timer.start();
}

void CardCatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Other modal windows are left alone, and a card not yet visible is tried again at the next
    // tick.
    if (!modal || modal->objectName() != QStringLiteral("appMessageDialog") || !modal->isVisible())
        return;
    auto *title = modal->findChild<QLabel *>(QStringLiteral("appMessageTitle"));
    auto *text = modal->findChild<QLabel *>(QStringLiteral("appMessageText"));
    auto *ok = modal->findChild<QPushButton *>(QStringLiteral("dialogPrimaryButton"));
    if (!title || !text || !ok)
        return;
    // The texts are read before the click, since the labels may not outlive the dialog it closes.
    cards.append({ title->text(), text->text() });
    QTest::mouseClick(ok, Qt::LeftButton);
}

bool controls_enabled(const LoginWindow &window, bool enabled)
{
    const QList<QWidget *> controls { window.email_input, window.password_input, window.remember_check,
        window.forgot_button, window.language_select, window.login_button };
    for (QWidget *control : controls) {
        if (control->isEnabled() != enabled)
            return false;
    }
    return true;
}

void sign_in(LoginWindow &window, const QString &email, const QString &password, bool remember)
{
    if (!window.isVisible()) {
        window.show();
        // On failure QVERIFY returns from this function only; the caller runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    window.email_input->clear();
    window.password_input->clear();
    QTest::keyClicks(window.email_input, email);
    QTest::keyClicks(window.password_input, password);
    // A click toggles the box, so it is made only when the state differs.
    if (window.remember_check->isChecked() != remember)
        QTest::mouseClick(window.remember_check, Qt::LeftButton, {}, QPoint(8, 12));
    QCOMPARE(window.remember_check->isChecked(), remember);
    QTest::mouseClick(window.login_button, Qt::LeftButton);
}
