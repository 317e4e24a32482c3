// Application shell: configuration, dp, images, translation and the application style sheet.

#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"
#include "shell/startup.h"
#include "shell/style.h"
#include "support/test_files.h"
#include "support/widget_probes.h"

#include <cstdio>
#include <limits>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

using TrValuesRow = TrValues;
// Columns of a test table need a type known to Qt's meta-type system. Without this, addColumn and
// QFETCH would not compile for the placeholder values.
Q_DECLARE_METATYPE(TrValuesRow)

namespace {

// When set, the test executable runs one small probe instead of the tests and prints its result.
constexpr char kProbeVariable[] = "CORVETH_SHELL_PROBE";
// Upper limit for one probe process. A probe that hangs fails its test and does not block the run.
constexpr int kProbeTimeoutMs = 30000;

const QString GRAB_AREA = QStringLiteral("shell");

// Expected text colours for the object names successText and inactiveText. They have to change
// together with the style sheet.
const QColor kSuccessGreen(0x11, 0x83, 0x5b);
const QColor kInactiveGrey(0x6b, 0x72, 0x80);

// The parent process decodes the output as UTF-8 and splits it at line feeds, so a printed value
// must not contain one.
void print_line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

// The probes run as the program does: BASE_DIR is fixed before any application object exists.
int run_probe(const QByteArray &probe, int argc, char *argv[])
{
    init_base_dir();
    // The order of these four lines is fixed: base_dir_from_another_working_folder reads them by
    // index.
    if (probe == "base_dir") {
        print_line(BASE_DIR());
        print_line(LOGO_PATH());
        print_line(APP_ICON_PATH());
        print_line(SESSION_PATH());
        return 0;
    }
    // Runs without an application object, so the label has to come from the environment alone.
    if (probe == "language") {
        print_line(system_language_label());
        return 0;
    }
    if (probe == "pixmap") {
        // Pixmaps need a GUI application, and the scale factor from the environment takes effect
        // when it is constructed.
        QGuiApplication app(argc, argv);
        const QStringList args = app.arguments();
        // The program's own name comes first, so path, width and height make at least four
        // entries. Exit code 2 stands for a probe that was called wrongly.
        if (args.size() < 4)
            return 2;
        const QPixmap pixmap = sharp_pixmap(args.at(1), args.at(2).toInt(), args.at(3).toInt());
        // Prints the size in device pixels followed by the ratio, for example 84x42@2.
        print_line(QStringLiteral("%1x%2@%3")
                       .arg(pixmap.width())
                       .arg(pixmap.height())
                       .arg(pixmap.devicePixelRatio()));
        return 0;
    }
    // An unknown probe name also ends with 2, so a misspelt name cannot pass for success.
    return 2;
}

// Outcome of one child process, with its standard output split into lines.
struct ProbeResult
{
    // Stays -1 when the process does not start, runs out of time or crashes, so comparing with 0
    // covers all three.
    int exit_code = -1;
    QStringList lines;
};

// By default this starts the test executable itself. The variable added to its environment makes
// main run the named probe instead of the tests.
ProbeResult run_probe_process(const QString &probe, const QProcessEnvironment &base_env,
    const QString &program = QCoreApplication::applicationFilePath(), const QStringList &arguments = {},
    const QString &working_dir = {})
{
    // Works on a copy, so the caller's environment can serve further probes unchanged.
    QProcessEnvironment env = base_env;
    env.insert(QString::fromLatin1(kProbeVariable), probe);
    QProcess process;
    process.setProcessEnvironment(env);
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.start(program, arguments);
    ProbeResult result;
    // Also false when the program could not be started. Returning destroys the QProcess, which
    // kills a child that is still running.
    if (!process.waitForFinished(kProbeTimeoutMs))
        return result;
    if (process.exitStatus() == QProcess::NormalExit)
        result.exit_code = process.exitCode();
    // Skipping empty parts drops the piece after the last line feed. It would drop a blank value
    // as well, so callers compare the number of lines or the whole list.
    result.lines
        = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

// One rule of a sheet. White space in the selector is reduced to single spaces, and the
// declarations are trimmed and have lost their semicolons.
struct SheetRule
{
    QString selector;
    QStringList declarations;
};

// Splits a sheet into its rules; `rest` receives whatever lies outside them.
QVector<SheetRule> parse_sheet(const QString &sheet, QString *rest)
{
    // A rule is a run of text without braces followed by one pair of braces. Comments are not
    // recognised and would end up in the selector or the declarations.
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    QVector<SheetRule> rules;
    // Cutting the matches out of a copy leaves what belongs to no rule. From "a{x:1} }" the stray
    // "}" remains.
    QString outside = sheet;
    outside.remove(rule);
    *rest = outside.trimmed();
    auto matches = rule.globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        SheetRule parsed;
        // A selector list spread over two lines becomes one line, so tests can write it with plain
        // spaces.
        parsed.selector = match.captured(1).simplified();
        // Splits at every semicolon, even one inside a quoted value. The blank piece after the
        // last semicolon is dropped below.
        for (const QString &declaration : match.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!declaration.trimmed().isEmpty())
                parsed.declarations.append(declaration.trimmed());
        }
        rules.append(parsed);
    }
    return rules;
}

// Gives a text that looks the same but has other code points: "ñ" becomes "n" followed by U+0303.
// The lookup tests use it to show that labels are compared exactly.
QString decomposed(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D);
}

// Every message key of the translation table.
const QSet<QString> &message_keys()
{
    static const QSet<QString> keys {
        QStringLiteral("support_title"),
        QStringLiteral("login_title"),
        QStringLiteral("login_hint"),
        QStringLiteral("email"),
        QStringLiteral("email_placeholder"),
        QStringLiteral("password"),
        QStringLiteral("password_placeholder"),
        QStringLiteral("remember_login"),
        QStringLiteral("forgot_password"),
        QStringLiteral("login_button"),
        QStringLiteral("login_loading"),
        QStringLiteral("login_failed"),
        QStringLiteral("connection_failed"),
        QStringLiteral("missing_credentials"),
        QStringLiteral("start_brivane"),
        QStringLiteral("auth_failed"),
        QStringLiteral("login_loading_message"),
        QStringLiteral("ok"),
        QStringLiteral("main_title"),
        QStringLiteral("main_subtitle"),
        QStringLiteral("logout"),
        QStringLiteral("platform"),
        QStringLiteral("master_protection"),
        QStringLiteral("platform_section"),
        QStringLiteral("open_site"),
        QStringLiteral("protection_on"),
        QStringLiteral("protection_on_badge"),
        QStringLiteral("protection_on_desc"),
        QStringLiteral("partial_on"),
        QStringLiteral("partial_badge"),
        QStringLiteral("partial_desc"),
        QStringLiteral("protection_off"),
        QStringLiteral("protection_off_badge"),
        QStringLiteral("protection_off_desc"),
        QStringLiteral("switch_on"),
        QStringLiteral("switch_partial"),
        QStringLiteral("switch_off"),
        QStringLiteral("all_on"),
        QStringLiteral("all_off"),
        QStringLiteral("enabled_count"),
        QStringLiteral("protecting"),
        QStringLiteral("closed"),
    };
    return keys;
}

} // namespace

class TestShell final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void web_addresses();
    void platforms_in_order();
    void base_dir_from_another_working_folder();

    void dp_cases_data();
    void dp_cases();

    void sharp_pixmap_unusable_file_data();
    void sharp_pixmap_unusable_file();
    void sharp_pixmap_size_data();
    void sharp_pixmap_size();
    void sharp_pixmap_screen_ratio_data();
    void sharp_pixmap_screen_ratio();
    void app_icon_choice();
    void shipped_images();

    void languages_in_menu_order();
    void translation_table_complete();
    void tr_lookup_data();
    void tr_lookup();
    void language_label_for_locale_data();
    void language_label_for_locale();
    void system_language_label_from_environment_data();
    void system_language_label_from_environment();
    void website_lang_code_data();
    void website_lang_code();

    void scale_stylesheet_cases_data();
    void scale_stylesheet_cases();
    void installed_sheet_equals_source();
    void sheet_rules_in_order_data();
    void sheet_rules_in_order();
    void renamed_status_text_changes_look_after_repolish();

    void gl_integration_default_data();
    void gl_integration_default();

private:
    // The values the program itself determined, taken before a test replaces them.
    QString original_base_dir;
    QString original_base_url;
    // Common starting point for all probes. Tests add their own variables to a copy.
    QProcessEnvironment probe_env;
};

void TestShell::initTestCase()
{
    original_base_dir = BASE_DIR();
    original_base_url = BRIVANE_BASE_URL();
    load_style(*qApp);

    // The probes must not inherit a scale factor or a locale from the runner.
    probe_env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
             "QT_ENABLE_HIGHDPI_SCALING", "LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANG", "LANGUAGE" })
        probe_env.remove(QString::fromLatin1(name));
    probe_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void TestShell::cleanup()
{
    test_seam::set_base_dir(original_base_dir);
    test_seam::set_base_url(original_base_url);
}

void TestShell::web_addresses()
{
    const QString base = BRIVANE_BASE_URL();
    QVERIFY2(base.startsWith(QStringLiteral("https://")), qPrintable(base));
    QVERIFY2(!base.endsWith(QLatin1Char('/')), qPrintable(base));
    QVERIFY2(QUrl(base).path().isEmpty(), qPrintable(base));

    for (const QString &url : { base, QStringLiteral("https://127.0.0.1:43210") }) {
        test_seam::set_base_url(url);
        QCOMPARE(WEBSITE_URL(), url + QStringLiteral("/"));
        QCOMPARE(FORGOT_PASSWORD_URL(), url + QStringLiteral("/forgot-password"));
        QCOMPARE(CLIENT_LOGIN_URL(), url + QStringLiteral("/api/client/login"));
        QCOMPARE(CLIENT_SESSION_URL(), url + QStringLiteral("/api/client/session"));
    }
}

void TestShell::platforms_in_order()
{
    const QStringList expected {
        QStringLiteral("Tinder"),
        QStringLiteral("Bumble"),
        QStringLiteral("Badoo"),
        QStringLiteral("Hinge"),
        QStringLiteral("OkCupid"),
        QStringLiteral("Boo"),
        QStringLiteral("Hily"),
        QStringLiteral("Happn"),
        QStringLiteral("MeetMe"),
    };
    QCOMPARE(PLATFORMS(), expected);
}

void TestShell::base_dir_from_another_working_folder()
{
    // Started through a symbolic link from an unrelated folder, the program still names its own.
    QTemporaryDir link_dir;
    QTemporaryDir working_dir;
    QVERIFY(link_dir.isValid() && working_dir.isValid());
    const QString executable = QCoreApplication::applicationFilePath();
    const QString link = link_dir.filePath(QStringLiteral("corveth-link"));
    QVERIFY(QFile::link(executable, link));

    const ProbeResult result
        = run_probe_process(QStringLiteral("base_dir"), probe_env, link, {}, working_dir.path());
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.lines.size(), 4);

    const QString expected = QFileInfo(executable).canonicalPath();
    QCOMPARE(result.lines.at(0), expected);
    QCOMPARE(result.lines.at(1), expected + QStringLiteral("/assets/corveth-logo.png"));
    QCOMPARE(result.lines.at(2), expected + QStringLiteral("/assets/corveth-icon-transparent.png"));
    QCOMPARE(result.lines.at(3), expected + QStringLiteral("/runtime/client_session.json"));
}

void TestShell::dp_cases_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << 0.0 << 1 << 0;
    QTest::newRow("negative zero") << -0.0 << 1 << 0;
    QTest::newRow("zero ignores minimum") << 0.0 << 5 << 0;
    QTest::newRow("whole number") << 12.0 << 1 << 12;
    QTest::newRow("negative whole number") << -3.0 << 1 << -3;
    QTest::newRow("small positive gives minimum") << 0.3 << 1 << 1;
    QTest::newRow("small negative gives negated minimum") << -0.3 << 1 << -1;
    QTest::newRow("small positive with minimum 2") << 0.2 << 2 << 2;
    QTest::newRow("small negative with minimum 2") << -0.2 << 2 << -2;
    QTest::newRow("small with minimum 0") << 0.4 << 0 << 0;
    QTest::newRow("half goes to minimum") << 0.5 << 1 << 1;
    QTest::newRow("negative half goes to minimum") << -0.5 << 1 << -1;
    QTest::newRow("1.5 to even 2") << 1.5 << 1 << 2;
    QTest::newRow("2.5 to even 2") << 2.5 << 1 << 2;
    QTest::newRow("5.5 to even 6") << 5.5 << 1 << 6;
    QTest::newRow("12.5 to even 12") << 12.5 << 1 << 12;
    QTest::newRow("-1.5 to even -2") << -1.5 << 1 << -2;
    QTest::newRow("-2.5 to even -2") << -2.5 << 1 << -2;
    QTest::newRow("above half rounds up") << 2.51 << 1 << 3;
    // Lengths beyond int are clamped rather than converted, which would be undefined.
    QTest::newRow("beyond int") << 1e20 << 1 << std::numeric_limits<int>::max();
    QTest::newRow("beyond int, negative") << -1e20 << 1 << std::numeric_limits<int>::min();
}

void TestShell::dp_cases()
{
    QFETCH(double, value);
    QFETCH(int, minimum);
    QFETCH(int, expected);
    QCOMPARE(dp(value, minimum), expected);
}

void TestShell::sharp_pixmap_unusable_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("not an image") << QStringLiteral("text");
    QTest::newRow("empty file") << QStringLiteral("empty");
}

void TestShell::sharp_pixmap_unusable_file()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("corveth-logo.png"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("corveth-logo.png")));
    else if (kind == QLatin1String("text"))
        QVERIFY(write_file(path, "not a picture, only words\n"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(write_file(path, QByteArray()));

    QVERIFY(sharp_pixmap(path, 42, 42).isNull());
}

void TestShell::sharp_pixmap_size_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("wide image in a square keeps its ratio")
        << QSize(200, 100) << QSize(42, 42) << QSize(42, 21);
    QTest::newRow("tall image in a square keeps its ratio")
        << QSize(100, 200) << QSize(42, 42) << QSize(21, 42);
    QTest::newRow("logo into the sign-in logo label") << QSize(512, 180) << QSize(256, 90) << QSize(256, 90);
    QTest::newRow("small image grows") << QSize(10, 10) << QSize(42, 42) << QSize(42, 42);
    QTest::newRow("zero width is one pixel") << QSize(100, 100) << QSize(0, 42) << QSize(1, 1);
    QTest::newRow("zero height is one pixel") << QSize(100, 100) << QSize(42, 0) << QSize(1, 1);
}

void TestShell::sharp_pixmap_size()
{
    QFETCH(QSize, image);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.png"));
    QVERIFY(write_image(path, image, Qt::blue));

    const QPixmap pixmap = sharp_pixmap(path, requested.width(), requested.height());
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), expected);
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);
}

void TestShell::sharp_pixmap_screen_ratio_data()
{
    QTest::addColumn<QString>("scale_factor");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ratio 2") << QStringLiteral("2") << QStringLiteral("84x42@2");
    // 42 x 1.25 = 52.5, which goes to the even 52.
    QTest::newRow("ratio 1.25 rounds half to even") << QStringLiteral("1.25") << QStringLiteral("52x26@1.25");
}

void TestShell::sharp_pixmap_screen_ratio()
{
    QFETCH(QString, scale_factor);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    QVERIFY(write_image(path, QSize(200, 100), Qt::blue));

    QProcessEnvironment env = probe_env;
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale_factor);
    const ProbeResult result = run_probe_process(QStringLiteral("pixmap"), env,
        QCoreApplication::applicationFilePath(), { path, QStringLiteral("42"), QStringLiteral("42") });
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.lines, QStringList { expected });
}

void TestShell::app_icon_choice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("assets")));
    test_seam::set_base_dir(dir.path());
    QCOMPARE(APP_ICON_PATH(), dir.path() + QStringLiteral("/assets/corveth-icon-transparent.png"));
    QCOMPARE(LOGO_PATH(), dir.path() + QStringLiteral("/assets/corveth-logo.png"));

    // Each file has its own colour, so the icon's pixels tell which one it was made from.
    const QColor icon_colour(Qt::red);
    const QColor logo_colour(Qt::blue);
    QVERIFY(write_image(APP_ICON_PATH(), QSize(32, 32), icon_colour));
    QVERIFY(write_image(LOGO_PATH(), QSize(32, 32), logo_colour));
    const auto centre_colour = [] { return app_icon().pixmap(16, 16).toImage().pixelColor(8, 8); };

    QCOMPARE(centre_colour(), icon_colour);

    QVERIFY(QFile::remove(APP_ICON_PATH()));
    QCOMPARE(centre_colour(), logo_colour);

    QVERIFY(QFile::remove(LOGO_PATH()));
    QVERIFY(app_icon().pixmap(16, 16).isNull());
}

void TestShell::shipped_images()
{
    // The build copies the images beside the executable, where the program looks for them.
    const QString assets
        = QFileInfo(QStringLiteral(CORVETH_BINARY_PATH)).absolutePath() + QStringLiteral("/assets/");
    const QImage logo(assets + QStringLiteral("corveth-logo.png"));
    const QImage icon(assets + QStringLiteral("corveth-icon-transparent.png"));
    QVERIFY(!logo.isNull());
    QVERIFY(!icon.isNull());

    // Twice the sign-in logo label's 256 x 90, so the label shows it sharply and whole.
    QCOMPARE(logo.size(), QSize(512, 180));
    QCOMPARE(sharp_pixmap(assets + QStringLiteral("corveth-logo.png"), 256, 90).size(), QSize(256, 90));
    QCOMPARE(icon.size(), QSize(256, 256));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(icon.pixelColor(128, 200).alpha(), 255);
}

void TestShell::languages_in_menu_order()
{
    const QStringList expected { QStringLiteral("English"), QStringLiteral("简体中文"),
        QStringLiteral("繁體中文"), QStringLiteral("Español"), QStringLiteral("Tiếng Việt") };
    QCOMPARE(LANGUAGES(), expected);

    // Composed forms: U+00F1, U+1EBF and U+1EC7, never a letter followed by combining marks.
    for (const QString &label : LANGUAGES())
        QCOMPARE(label, label.normalized(QString::NormalizationForm_C));
    QVERIFY(LANGUAGES().at(3).contains(QChar(0x00F1)));
    QVERIFY(LANGUAGES().at(4).contains(QChar(0x1EBF)));
    QVERIFY(LANGUAGES().at(4).contains(QChar(0x1EC7)));
}

void TestShell::translation_table_complete()
{
    const QSet<QString> &expected_keys = message_keys();
    QCOMPARE(expected_keys.size(), 42);

    const TranslationTable &table = I18N();
    QCOMPARE(QSet<QString>(table.keyBegin(), table.keyEnd()),
        QSet<QString>(LANGUAGES().cbegin(), LANGUAGES().cend()));

    // Only {count}, {enabled} and {total} may appear, and no other brace.
    static const QRegularExpression placeholder(QStringLiteral("\\{(count|enabled|total)\\}"));
    for (const QString &language : LANGUAGES()) {
        const QHash<QString, QString> &texts = table.value(language);
        QCOMPARE(QSet<QString>(texts.keyBegin(), texts.keyEnd()), expected_keys);
        for (auto text = texts.cbegin(); text != texts.cend(); ++text) {
            const QString where = language + QLatin1Char(' ') + text.key();
            QVERIFY2(!text.value().isEmpty(), qPrintable(where));
            QVERIFY2(
                text.value() == text.value().normalized(QString::NormalizationForm_C), qPrintable(where));
            QString without_placeholders = text.value();
            without_placeholders.remove(placeholder);
            QVERIFY2(!without_placeholders.contains(QLatin1Char('{'))
                    && !without_placeholders.contains(QLatin1Char('}')),
                qPrintable(where));
        }
    }
}

void TestShell::tr_lookup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<TrValuesRow>("values");
    QTest::addColumn<QString>("expected");

    const QString english = QStringLiteral("English");
    const QString simplified = QStringLiteral("简体中文");
    const QString traditional = QStringLiteral("繁體中文");
    const QString spanish = QStringLiteral("Español");
    const QString vietnamese = QStringLiteral("Tiếng Việt");
    const TrValues none;

    QTest::newRow("ok in English") << english << QStringLiteral("ok") << none << QStringLiteral("OK");
    QTest::newRow("ok in Simplified Chinese")
        << simplified << QStringLiteral("ok") << none << QStringLiteral("确定");
    QTest::newRow("unknown label selects English")
        << QStringLiteral("Deutsch") << QStringLiteral("logout") << none << QStringLiteral("Exit");
    QTest::newRow("absent label selects English")
        << QString() << QStringLiteral("logout") << none << QStringLiteral("Exit");
    QTest::newRow("label in another case selects English")
        << QStringLiteral("english") << QStringLiteral("logout") << none << QStringLiteral("Exit");
    QTest::newRow("decomposed label selects English")
        << decomposed(spanish) << QStringLiteral("logout") << none << QStringLiteral("Exit");
    QTest::newRow("composed label selects its table")
        << spanish << QStringLiteral("logout") << none << QStringLiteral("Salir");
    QTest::newRow("unknown key gives the key")
        << english << QStringLiteral("no_such_key") << none << QStringLiteral("no_such_key");
    QTest::newRow("unknown key in another language gives the key")
        << vietnamese << QStringLiteral("no_such_key") << none << QStringLiteral("no_such_key");
    QTest::newRow("Traditional login_failed is simplified")
        << traditional << QStringLiteral("login_failed") << none << QStringLiteral("登录失败");
    QTest::newRow("Traditional closed is simplified")
        << traditional << QStringLiteral("closed") << none << QStringLiteral("已关闭");
    QTest::newRow("Spanish partial badge")
        << spanish << QStringLiteral("partial_badge")
        << TrValues { { QStringLiteral("enabled"), 3 }, { QStringLiteral("total"), 9 } }
        << QStringLiteral("3/9");
    QTest::newRow("Traditional count in the middle")
        << traditional << QStringLiteral("protection_on_desc") << TrValues { { QStringLiteral("count"), 9 } }
        << QStringLiteral("已載入 9 個約會平台規則");
    QTest::newRow("no values keeps the braces") << english << QStringLiteral("protection_on_desc") << none
                                                << QStringLiteral("{count} platform rules loaded");
    QTest::newRow("unused value is ignored")
        << english << QStringLiteral("ok") << TrValues { { QStringLiteral("count"), 9 } }
        << QStringLiteral("OK");
    QTest::newRow("zero is written as 0")
        << english << QStringLiteral("partial_desc") << TrValues { { QStringLiteral("enabled"), 0 } }
        << QStringLiteral("0 platforms enabled");
    QTest::newRow("Vietnamese enabled count")
        << vietnamese << QStringLiteral("enabled_count") << TrValues { { QStringLiteral("enabled"), 4 } }
        << QStringLiteral("4 bật");
    QTest::newRow("values in another order")
        << english << QStringLiteral("partial_badge")
        << TrValues { { QStringLiteral("total"), 9 }, { QStringLiteral("enabled"), 12 } }
        << QStringLiteral("12/9");
}

void TestShell::tr_lookup()
{
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(TrValuesRow, values);
    QFETCH(QString, expected);
    QCOMPARE(::tr(language, key, values), expected);
}

void TestShell::language_label_for_locale_data()
{
    QTest::addColumn<QLocale::Language>("language");
    QTest::addColumn<QLocale::Country>("country");
    QTest::addColumn<QString>("expected");

    const QString traditional = QStringLiteral("繁體中文");
    const QString simplified = QStringLiteral("简体中文");
    QTest::newRow("Chinese in Taiwan") << QLocale::Chinese << QLocale::Taiwan << traditional;
    QTest::newRow("Chinese in Hong Kong") << QLocale::Chinese << QLocale::HongKong << traditional;
    QTest::newRow("Chinese in Macau") << QLocale::Chinese << QLocale::Macau << traditional;
    QTest::newRow("Chinese in China") << QLocale::Chinese << QLocale::China << simplified;
    QTest::newRow("Chinese in Singapore") << QLocale::Chinese << QLocale::Singapore << simplified;
    QTest::newRow("Spanish in Mexico") << QLocale::Spanish << QLocale::Mexico << QStringLiteral("Español");
    QTest::newRow("Spanish in Spain") << QLocale::Spanish << QLocale::Spain << QStringLiteral("Español");
    QTest::newRow("Vietnamese") << QLocale::Vietnamese << QLocale::Vietnam << QStringLiteral("Tiếng Việt");
    QTest::newRow("English") << QLocale::English << QLocale::UnitedStates << QStringLiteral("English");
    QTest::newRow("French") << QLocale::French << QLocale::France << QStringLiteral("English");
    QTest::newRow("Japanese") << QLocale::Japanese << QLocale::Japan << QStringLiteral("English");
    QTest::newRow("C locale") << QLocale::C << QLocale::AnyCountry << QStringLiteral("English");
}

void TestShell::language_label_for_locale()
{
    QFETCH(QLocale::Language, language);
    QFETCH(QLocale::Country, country);
    QFETCH(QString, expected);
    QCOMPARE(language_label_for(language, country), expected);
}

void TestShell::system_language_label_from_environment_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Spanish in Mexico") << QStringLiteral("es_MX.UTF-8") << QStringLiteral("Español");
    QTest::newRow("Chinese in Hong Kong") << QStringLiteral("zh_HK.UTF-8") << QStringLiteral("繁體中文");
    QTest::newRow("French") << QStringLiteral("fr_FR.UTF-8") << QStringLiteral("English");
}

void TestShell::system_language_label_from_environment()
{
    QFETCH(QString, lang);
    QFETCH(QString, expected);

    QProcessEnvironment env = probe_env;
    env.insert(QStringLiteral("LANG"), lang);
    const ProbeResult result = run_probe_process(QStringLiteral("language"), env);
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.lines, QStringList { expected });
}

void TestShell::website_lang_code_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("English") << QStringLiteral("English") << QStringLiteral("en");
    QTest::newRow("Simplified Chinese") << QStringLiteral("简体中文") << QStringLiteral("zh-cn");
    QTest::newRow("Traditional Chinese") << QStringLiteral("繁體中文") << QStringLiteral("zh-tw");
    QTest::newRow("Spanish") << QStringLiteral("Español") << QStringLiteral("es");
    QTest::newRow("Vietnamese") << QStringLiteral("Tiếng Việt") << QStringLiteral("vi");
    QTest::newRow("absent label") << QString() << QStringLiteral("en");
    QTest::newRow("unknown label") << QStringLiteral("Deutsch") << QStringLiteral("en");
    QTest::newRow("label in another case") << QStringLiteral("español") << QStringLiteral("en");
    QTest::newRow("decomposed label") << decomposed(QStringLiteral("Tiếng Việt")) << QStringLiteral("en");
}

void TestShell::website_lang_code()
{
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(::website_lang_code(language), expected);
}

void TestShell::scale_stylesheet_cases_data()
{
    QTest::addColumn<QString>("css");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *css, const char *expected) {
        QTest::newRow(name) << QString::fromLatin1(css) << QString::fromLatin1(expected);
    };
    row("zero", "0px", "0px");
    row("negative zero", "-0px", "0px");
    row("leading zeros", "007px", "7px");
    row("half", "0.5px", "1px");
    row("negative half", "-0.5px", "-1px");
    row("just under half", "0.49px", "1px");
    row("1.5 to even", "1.5px", "2px");
    row("2.5 to even", "2.5px", "2px");
    row("3.5 to even", "3.5px", "4px");
    row("quarter", "1.25px", "1px");
    row("space before px", "12 px", "12 px");
    row("upper-case PX", "12PX", "12PX");
    row("mixed-case Px", "12Px", "12Px");
    row("point without digits", "1.px", "1.px");
    row("leading point", ".5px", ".5px");
    row("two points", "1.5.2px", "1.5px");
    row("after a letter", "a12.5px", "a12px");
    row("adjacent matches", "0.5px0.5px", "1px1px");
    row("colours, unitless and bare zeros", "padding: 0 18px; line-height: 1.35; color: #1f2937",
        "padding: 0 18px; line-height: 1.35; color: #1f2937");
    row("declarations", "border: 1.5px solid #d8dee8; margin: 2.5px -0.5px;",
        "border: 2px solid #d8dee8; margin: 2px -1px;");
    row("empty", "", "");
    row("length beyond int", "99999999999999999999px", "2147483647px");
}

void TestShell::scale_stylesheet_cases()
{
    QFETCH(QString, css);
    QFETCH(QString, expected);
    QCOMPARE(scale_stylesheet(css), expected);
}

void TestShell::installed_sheet_equals_source()
{
    QFile source(QStringLiteral(CORVETH_SOURCE_DIR "/resources/style.qss"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString source_text = QString::fromUtf8(source.readAll());
    QVERIFY(!source_text.isEmpty());

    QCOMPARE(application_style_sheet(), source_text);
    QCOMPARE(qApp->styleSheet(), source_text);
}

void TestShell::sheet_rules_in_order_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("rows");

    QTest::newRow("sign-in window") << QStringLiteral("#loginWindow")
                                    << QStringLiteral("#formPanel #fieldLabel") << 22;
    QTest::newRow("progress and message cards")
        << QStringLiteral("#loginLoadingDialog") << QStringLiteral("#dialogPrimaryButton:hover") << 9;
    QTest::newRow("language pop-up list")
        << QStringLiteral("#languagePopupPanel")
        << QStringLiteral("#languagePopupItem:hover, #languagePopupItemActive") << 3;
    QTest::newRow("protection console")
        << QStringLiteral("#mainShell") << QStringLiteral("#successText") << 33;
}

void TestShell::sheet_rules_in_order()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, rows);

    QString rest;
    const QVector<SheetRule> rules = parse_sheet(application_style_sheet(), &rest);
    QVERIFY2(rest.isEmpty(), qPrintable(rest));
    QVERIFY(!application_style_sheet().contains(QStringLiteral("/*")));
    QCOMPARE(rules.size(), 72);

    const QStringList base { QStringLiteral("QWidget"), QStringLiteral("QLineEdit"),
        QStringLiteral("QLineEdit:focus"), QStringLiteral("QPushButton"), QStringLiteral("QCheckBox") };
    for (int i = 0; i < base.size(); ++i)
        QCOMPARE(rules.at(i).selector, base.at(i));
    QCOMPARE(rules.at(0).declarations,
        (QStringList { QStringLiteral("font-family: \"PingFang SC\", \"Microsoft YaHei\", Arial"),
            QStringLiteral("font-size: 14px"), QStringLiteral("color: #1f2937") }));

    QStringList selectors;
    for (const SheetRule &rule : rules) {
        QVERIFY2(!rule.declarations.isEmpty(), qPrintable(rule.selector));
        selectors.append(rule.selector);
    }
    // Each table is one block of rules after the base table.
    const int from = selectors.indexOf(first);
    const int to = selectors.lastIndexOf(last);
    QVERIFY2(from >= base.size(), qPrintable(first));
    QCOMPARE(to - from + 1, rows);
}

void TestShell::renamed_status_text_changes_look_after_repolish()
{
    QWidget window;
    auto *tile = new QWidget(&window);
    tile->setObjectName(QStringLiteral("singlePlatformTile"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(tile);
    auto *tile_layout = new QVBoxLayout(tile);
    auto *status = new QLabel(QStringLiteral("Protecting"), tile);
    status->setObjectName(QStringLiteral("successText"));
    tile_layout->addWidget(status);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(status->palette().color(QPalette::WindowText), kSuccessGreen);
    QCOMPARE(status->font().pixelSize(), 12);
    save_grab(*status, GRAB_AREA, QStringLiteral("status-on"));

    // Qt keeps the old look until the widget is polished again.
    status->setObjectName(QStringLiteral("inactiveText"));
    QCoreApplication::processEvents();
    QCOMPARE(status->palette().color(QPalette::WindowText), kSuccessGreen);

    repolish(status);
    QCOMPARE(status->palette().color(QPalette::WindowText), kInactiveGrey);
    QCOMPARE(status->font().pixelSize(), 12);
    save_grab(*status, GRAB_AREA, QStringLiteral("status-off"));
}

void TestShell::gl_integration_default_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("user_value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unset: none") << false << QByteArray() << QByteArrayLiteral("none");
    QTest::newRow("user's choice kept")
        << true << QByteArrayLiteral("xcb_egl") << QByteArrayLiteral("xcb_egl");
    QTest::newRow("set empty counts as set") << true << QByteArray("") << QByteArray("");
}

void TestShell::gl_integration_default()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, user_value);
    QFETCH(QByteArray, expected);

    constexpr char name[] = "QT_XCB_GL_INTEGRATION";
    const bool was_set = qEnvironmentVariableIsSet(name);
    const QByteArray old_value = qgetenv(name);
    if (set)
        qputenv(name, user_value);
    else
        qunsetenv(name);

    const bool chosen = choose_gl_integration();
    const bool set_after = qEnvironmentVariableIsSet(name);
    const QByteArray value_after = qgetenv(name);

    if (was_set)
        qputenv(name, old_value);
    else
        qunsetenv(name);

    QVERIFY(set_after);
    QCOMPARE(value_after, expected);
    QCOMPARE(chosen, !set);
}

int main(int argc, char *argv[])
{
    const QByteArray probe = qgetenv(kProbeVariable);
    if (!probe.isEmpty())
        return run_probe(probe, argc, argv);
    QTEST_MAIN_IMPL(TestShell)
}

#include "tst_shell.moc"
