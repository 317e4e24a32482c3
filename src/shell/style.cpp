#include "shell/style.h"

#include "shell/resources.h"
#include "shell/scale.h"

#include <QApplication>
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

void load_style(QApplication &app)
{
    app.setStyleSheet(scale_stylesheet(application_style_sheet()));
}

void repolish(QWidget *widget)
{
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
}
