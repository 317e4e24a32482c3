#include "shell/style.h"

#include "shell/resources.h"
#include "shell/scale.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

QString application_style_sheet()
{
    return QString::fromUtf8(compiled_resource(QStringLiteral(":/style.qss")));
}

QString scale_stylesheet(const QString &css)
{
    static const QRegularExpression px_number(QStringLiteral("(-?\\d+(?:\\.\\d+)?)px"));
    QString result;
    result.reserve(css.size());
    int copied = 0;
    auto matches = px_number.globalMatch(css);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(css).mid(copied, match.capturedStart() - copied);
        result += QString::number(dp(match.capturedRef(1).toDouble())) + QStringLiteral("px");
        copied = match.capturedEnd();
    }
    result += QStringView(css).mid(copied);
    return result;
}

namespace {

// The sheet prefers "PingFang SC", then "Microsoft YaHei", then Arial. Where neither of the first two
// is installed, fontconfig answers the first name with its default face, which is wider than Arial and
// overflows the fixed-size buttons; let the first name fall through to Arial as the list intends.
void fall_through_to_arial()
{
    const QStringList families = QFontDatabase().families();
    const QString first = QStringLiteral("PingFang SC");
    if (families.contains(first) || families.contains(QStringLiteral("Microsoft YaHei")))
        return;
    const QString arial = QFontInfo(QFont(QStringLiteral("Arial"))).family();
    QFont::insertSubstitution(first, arial);
}

} // namespace

void load_style(QApplication &app)
{
    fall_through_to_arial();
    app.setStyleSheet(scale_stylesheet(application_style_sheet()));
}

void repolish(QWidget *widget)
{
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
}
