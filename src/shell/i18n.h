#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>
#include <QStringList>

// Language labels in menu order.
const QStringList &LANGUAGES();

// Language label -> message key -> text, from the compiled-in table.
using TranslationTable = QHash<QString, QHash<QString, QString>>;
const TranslationTable &I18N();

// Named whole-number values for the {name} placeholders.
using TrValues = QList<QPair<QString, qint64>>;

// Inside QObject subclasses call it as ::tr, since QObject::tr hides it.
QString tr(const QString &language, const QString &key, const TrValues &values = {});

// The label for a locale's language and country; system_language_label applies it to the system locale.
QString language_label_for(QLocale::Language language, QLocale::Country country);
QString system_language_label();

QString website_lang_code(const QString &language);
