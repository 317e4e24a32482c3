#pragma once

#include <QDialog>

class LoadingSpinner;

// Modal progress card of a sign-in; deleted when it closes (also when dismissed with Escape),
// so hold it in a QPointer.
class LoginLoadingDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginLoadingDialog)

public:
    explicit LoginLoadingDialog(const QString &language, QWidget *parent = nullptr);

    // Shows the card centred on its parent and returns at once.
    void show_centered();

    LoadingSpinner *spinner = nullptr;
};
