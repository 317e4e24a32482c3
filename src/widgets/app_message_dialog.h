#pragma once

#include <QDialog>

// The modal message card: "!" badge, title, message and an OK button.
class AppMessageDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppMessageDialog)

public:
    AppMessageDialog(
        const QString &title, const QString &message, const QString &language, QWidget *parent = nullptr);

    // Centres the card on its parent and runs it modally until dismissed.
    void show_centered();
};

// Shows a message card and returns once the user has dismissed it.
void show_app_message(QWidget *parent, const QString &title, const QString &message, const QString &language);
