#pragma once

#include <QStringList>
#include <QWidget>

// The language chip: the current label with a chevron; a left click opens a LanguagePopup.
class LanguageSelector final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguageSelector)

public:
    explicit LanguageSelector(QWidget *parent = nullptr, const QString &language = QString());

    void _set_language(const QString &label);

    QStringList languages;
    QString current_language;

signals:
    void languageChanged(const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
