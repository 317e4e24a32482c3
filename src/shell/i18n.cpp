#include "shell/i18n.h"

#include "shell/resources.h"

#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString ENGLISH = QStringLiteral("English");
const QString SIMPLIFIED_CHINESE = QStringLiteral("简体中文");
const QString TRADITIONAL_CHINESE = QStringLiteral("繁體中文");
const QString SPANISH = QStringLiteral("Español");
const QString VIETNAMESE = QStringLiteral("Tiếng Việt");

// Invalid JSON gives an empty object and so an empty table; tr then returns the keys themselves.
TranslationTable load_table()
{
    TranslationTable table;
    const QJsonObject languages
        = QJsonDocument::fromJson(compiled_resource(QStringLiteral(":/i18n.json"))).object();
    for (auto language = languages.begin(); language != languages.end(); ++language) {
        const QJsonObject texts = language.value().toObject();
        // The reference is used only until the next language is added, since that insertion may
        // move the table's entries.
        QHash<QString, QString> &entries = table[language.key()];
        // A value that is not a string is stored as empty text. The key then counts as present, so
        // tr shows a blank and does not try English.
        for (auto text = texts.begin(); text != texts.end(); ++text)
            entries.insert(text.key(), text.value().toString());
    }
    return table;
}

} // namespace

const QStringList &LANGUAGES()
{
    static const QStringList languages {
        ENGLISH,
        SIMPLIFIED_CHINESE,
        TRADITIONAL_CHINESE,
        SPANISH,
        VIETNAMESE,
    };
    return languages;
}

const TranslationTable &I18N()
{
    static const TranslationTable table = load_table();
    return table;
}

// For example, the text "{enabled} / {total}" with enabled = 5 and total = 9 becomes "5 / 9". An
// unknown language or key is not an error.
QString tr(const QString &language, const QString &key, const TrValues &values)
{
    const TranslationTable &table = I18N();
    const auto chosen = table.constFind(language);
    const auto english = table.constFind(ENGLISH);

    QString text = key;
    if (chosen != table.constEnd() && chosen->contains(key))
        text = chosen->value(key);
    else if (english != table.constEnd() && english->contains(key))
        text = english->value(key);

    // Without values the text is returned as it stands, braces included.
    if (values.isEmpty())
        return text;

    // One pass over the text, so a value that itself looks like a placeholder is never expanded.
    QString result;
    result.reserve(text.size());
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('{'), pos);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open + 1);
        // No complete placeholder is left, so the rest is copied unchanged, including a "{" that
        // is never closed.
        if (close < 0) {
            result += QStringView(text).mid(pos);
            break;
        }
        result += QStringView(text).mid(pos, open - pos);
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        auto value = std::find_if(values.cbegin(), values.cend(),
            [&](const QPair<QString, qint64> &entry) { return QStringView(entry.first) == name; });
        if (value != values.cend()) {
            result += QString::number(value->second);
            pos = close + 1;
        } else {
            // Placeholders without a value stay as they stand.
            result += QLatin1Char('{');
            // Moves past the brace only, not past the closing one, so a placeholder further in is
            // still found: in "{a {count}" the first "{" is copied and {count} is then filled in.
            pos = open + 1;
        }
    }
    return result;
}

QString language_label_for(QLocale::Language language, QLocale::Country country)
{
    switch (language) {
    case QLocale::Chinese:
        if (country == QLocale::Taiwan || country == QLocale::HongKong || country == QLocale::Macau)
            return TRADITIONAL_CHINESE;
        return SIMPLIFIED_CHINESE;
    case QLocale::Spanish:
        return SPANISH;
    case QLocale::Vietnamese:
        return VIETNAMESE;
    default:
        return ENGLISH;
    }
}

QString system_language_label()
{
    const QLocale locale = QLocale::system();
    return language_label_for(locale.language(), locale.country());
}

QString website_lang_code(const QString &language)
{
    static const QHash<QString, QString> codes {
        { ENGLISH, QStringLiteral("en") },
        { SIMPLIFIED_CHINESE, QStringLiteral("zh-cn") },
        { TRADITIONAL_CHINESE, QStringLiteral("zh-tw") },
        { SPANISH, QStringLiteral("es") },
        { VIETNAMESE, QStringLiteral("vi") },
    };
    return codes.value(language, QStringLiteral("en"));
}
