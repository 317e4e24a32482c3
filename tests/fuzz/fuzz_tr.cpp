// tr with arbitrary language, key and named values, against a lookup and a placeholder filling
// written here from the rules: the exact label's table or English, the key's text or English's or
// the key itself, and each "{name}" with a given value replaced by its decimal digits.
//
// Input: parts separated by NUL bytes: the language, the key, then name and value in turn. A part of
// one byte picks a known label, key or placeholder name; a value is up to eight bytes, little-endian.

#include "fuzz_check.h"
#include "shell/i18n.h"

#include <algorithm>
#include <QtGlobal>

namespace {

const QString ENGLISH = QStringLiteral("English");

QString pick(const QByteArray &part, const QStringList &known)
{
    if (part.size() == 1 && !known.isEmpty())
        return known.at(static_cast<unsigned char>(part.at(0)) % known.size());
    return fuzz::text(part);
}

qint64 number(const QByteArray &part)
{
    quint64 value = 0;
    for (int i = std::min(8, static_cast<int>(part.size())) - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(part.at(i));
    return static_cast<qint64>(value);
}

QString chosen_text(const QString &language, const QString &key)
{
    const TranslationTable &table = I18N();
    const QHash<QString, QString> &english = table[ENGLISH];
    const QHash<QString, QString> &texts = table.contains(language) ? table[language] : english;
    if (texts.contains(key))
        return texts[key];
    if (english.contains(key))
        return english[key];
    return key;
}

QString filled(const QString &text, const TrValues &values)
{
    QString out;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('{')) {
            out += text.at(i++);
            continue;
        }
        int j = i + 1;
        while (j < text.size() && text.at(j) != QLatin1Char('{') && text.at(j) != QLatin1Char('}'))
            ++j;
        bool replaced = false;
        if (j < text.size() && text.at(j) == QLatin1Char('}')) {
            const QString name = text.mid(i + 1, j - i - 1);
            for (const auto &value : values) {
                if (value.first == name) {
                    out += QString::number(value.second);
                    replaced = true;
                    break;
                }
            }
        }
        if (replaced) {
            i = j + 1;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\0');
    const QString language = pick(parts.value(0), LANGUAGES());
    QStringList keys = I18N().value(ENGLISH).keys();
    std::sort(keys.begin(), keys.end());
    const QString key = pick(parts.value(1), keys);
    TrValues values;
    bool names_without_open_brace = true;
    const QStringList placeholders { QStringLiteral("count"), QStringLiteral("enabled"),
        QStringLiteral("total") };
    for (int i = 2; i < parts.size(); i += 2) {
        const QString name = pick(parts.at(i), placeholders);
        names_without_open_brace = names_without_open_brace && !name.contains(QLatin1Char('{'));
        values.append({ name, number(parts.value(i + 1)) });
    }

    const QString result = tr(language, key, values);
    const QString text = chosen_text(language, key);
    if (values.isEmpty()) {
        FUZZ_CHECK(result == text, "without values the text is returned as chosen");
    } else if (names_without_open_brace) {
        // A name that itself holds "{" is no placeholder name; how it matches is left open.
        FUZZ_CHECK(result == filled(text, values), "placeholders filled unlike the reference");
    }
    return 0;
}
