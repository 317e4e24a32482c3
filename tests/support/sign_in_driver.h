#pragma once

// Working the sign-in window as a user does.
//
//   CardCatcher catcher;                 // clicks OK on every message card and records it
//   sign_in(window, email, password, true);
//   QTRY_COMPARE(catcher.cards.size(), 1);
//   QVERIFY(controls_enabled(window, true));

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class LoginWindow;

// Dismisses every message card with a click on its OK button, as a user would, and records it.
// The cards block in their own modal loop, which keeps this timer running.
class CardCatcher : public QObject
{
public:
    struct Card
    {
        QString title;
        QString text;
    };

    CardCatcher();

    QList<Card> cards;

private:
    void poll();

    QTimer timer;
};

// Types into the form and presses the login button; `remember` sets the box first.
void sign_in(LoginWindow &window, const QString &email, const QString &password, bool remember);

// Every control of the form, the language chip and the login button among them, is `enabled`.
bool controls_enabled(const LoginWindow &window, bool enabled);
