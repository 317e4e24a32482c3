#pragma once

#include <functional>
#include <QStringList>
#include <QWidget>

// The pop-up list of language labels; deletes itself when it closes.
class LanguagePopup final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguagePopup)

public:
    LanguagePopup(const QStringList &languages, const QString &current_language,
        std::function<void(const QString &)> callback, QWidget *parent = nullptr);

    void _choose(const QString &label);

    std::function<void(const QString &)> callback;
};
