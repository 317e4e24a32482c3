#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "signin/login_worker.h"
#include "support/test_installation.h"
#include "support/widget_probes.h"
#include "widgets/language_selector.h"
#include "widgets/login_loading_dialog.h"
#include "widgets/platform_preview.h"
#include "widgets/remember_check_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

namespace {

const QString GRAB_AREA = QStringLiteral("login_window");

// Receives what the window hands to the desktop, so no browser opens.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Grows by one entry per opened address, so a test can check how often the link fired as well
    // as where it led.
    QList<QUrl> urls;

public slots:
    // Must keep this name and its single QUrl parameter: setUrlHandler receives the method as the
    // string "open" and finds it through the meta-object, so a rename would still compile but
    // deliver nothing.
    void open(const QUrl &url) { urls.append(url); }
};

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// The ten translated texts of the window, in the order they are applied.
QStringList window_texts(const LoginWindow &window)
{
    // Reads placeholders, not the typed contents, from the two input fields. A prefilled e-mail or
    // a typed password therefore does not disturb the comparison.
    return { window.support_title->text(), window.form_title->text(), window.form_hint->text(),
        window.email_label->text(), window.email_input->placeholderText(), window.password_label->text(),
        window.password_input->placeholderText(), window.remember_check->text(), window.forgot_button->text(),
        window.login_button->text() };
}

// Looks up the texts the window should show in a language. The keys must stay in the order used by
// window_texts, since the lists are compared by position: index 4 is email_placeholder here and
// the e-mail field's placeholder there.
QStringList expected_texts(const QString &language)
{
    QStringList texts;
    // This works in a free function. Inside a QObject class the name tr would find the class's own
    // static tr first and hide the two-argument lookup.
    for (const char *key : { "support_title", "login_title", "login_hint", "email", "email_placeholder",
             "password", "password_placeholder", "remember_login", "forgot_password", "login_button" })
        texts.append(tr(language, QString::fromLatin1(key)));
    return texts;
}

} // namespace

class TestLoginWindow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void constructed_without_arguments();
    void remembered_email_prefills_and_checks();
    void language_argument_data();
    void language_argument();
    void window_tree_geometry_data();
    void window_tree_geometry();
    void preview_grid_reads_row_by_row();
    void missing_logo_leaves_label_empty();
    void focus_starts_on_login_button();
    void tab_moves_in_creation_order();
    void return_in_a_field_starts_nothing_data();
    void return_in_a_field_starts_nothing();
    void chip_reapplies_every_text_data();
    void chip_reapplies_every_text();
    void choosing_shown_language_reapplies_texts();
    void recovery_link_carries_language_data();
    void recovery_link_carries_language();
    void grabs_in_three_languages();

private:
    // The program's own images, so that the grabs show the logo, and no back end: a sign-in started
    // by mistake fails fast instead of reaching a real site.
    TestInstallation program { QStringLiteral(CORVETH_SOURCE_DIR "/assets"),
        TestInstallation::Backend::Unreachable };
};

void TestLoginWindow::initTestCase()
{
    QVERIFY(program.start());
    load_style(*qApp);
}

void TestLoginWindow::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestLoginWindow::constructed_without_arguments()
{
    LoginWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Corveth - Login"));
    QCOMPARE(window.objectName(), QStringLiteral("loginWindow"));
    QVERIFY(!window.parentWidget());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.size(), QSize(800, 600));
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QCOMPARE(window.maximumSize(), QSize(800, 600));
    QVERIFY(!window.layout());

    QCOMPARE(window.remembered_email, QString());
    QCOMPARE(window.email_input->text(), QString());
    QCOMPARE(window.password_input->text(), QString());
    QCOMPARE(window.password_input->echoMode(), QLineEdit::Password);
    QVERIFY(!window.email_input->isClearButtonEnabled());
    QVERIFY(!window.password_input->isClearButtonEnabled());
    QVERIFY(!window.remember_check->isChecked());
    QCOMPARE(window.language_label, system_language_label());
    QCOMPARE(window.language_select->current_language, system_language_label());
    QCOMPARE(window_texts(window), expected_texts(system_language_label()));

    QVERIFY(!window.login_busy);
    QVERIFY(!window.login_cursor_active);
    QVERIFY(!window.loading_dialog);
    QVERIFY(!window.login_thread);
    QVERIFY(!window.login_worker);
    QVERIFY(!window.main_window);
    QVERIFY(window.forgot_button->isFlat());
}

void TestLoginWindow::remembered_email_prefills_and_checks()
{
    LoginWindow window(QStringLiteral("ana@example.com"));
    QCOMPARE(window.remembered_email, QStringLiteral("ana@example.com"));
    QCOMPARE(window.email_input->text(), QStringLiteral("ana@example.com"));
    QVERIFY(window.remember_check->isChecked());
    QCOMPARE(window.password_input->text(), QString());
}

void TestLoginWindow::language_argument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QString() << system_language_label();
    QTest::newRow("empty text counts as absent") << QStringLiteral("") << system_language_label();
    QTest::newRow("Spanish") << QStringLiteral("Español") << QStringLiteral("Español");
    QTest::newRow("traditional Chinese") << QStringLiteral("繁體中文") << QStringLiteral("繁體中文");
}

void TestLoginWindow::language_argument()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    LoginWindow window(QString(), argument);
    QCOMPARE(window.language_label, expected);
    QCOMPARE(window.language_select->current_language, expected);
    QCOMPARE(window_texts(window), expected_texts(expected));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corveth - Login"));
}

void TestLoginWindow::window_tree_geometry_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("object_name");
    QTest::addColumn<QString>("parent_name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("surface") << str("surface") << str("loginSurface") << str("loginWindow")
                             << QRect(16, 16, 768, 568);
    QTest::newRow("brand panel") << str("brand") << str("brandPanel") << str("loginSurface")
                                 << QRect(0, 0, 336, 568);
    QTest::newRow("form panel") << str("form") << str("formPanel") << str("loginSurface")
                                << QRect(336, 0, 432, 568);
    QTest::newRow("logo card") << str("logo_card") << str("logoCard") << str("brandPanel")
                               << QRect(28, 36, 280, 106);
    QTest::newRow("logo") << str("logo") << str("brandLogo") << str("logoCard") << QRect(12, 8, 256, 90);
    QTest::newRow("support title") << str("support_title") << str("supportTitle") << str("brandPanel")
                                   << QRect(28, 190, 128, 22);
    QTest::newRow("language chip") << str("language_select") << str("languageSelector") << str("formPanel")
                                   << QRect(288, 36, 96, 28);
    QTest::newRow("form title") << str("form_title") << str("formTitle") << str("formPanel")
                                << QRect(48, 58, 240, 38);
    QTest::newRow("form hint") << str("form_hint") << str("formHint") << str("formPanel")
                               << QRect(48, 98, 288, 22);
    QTest::newRow("e-mail caption") << str("email_label") << str("fieldLabel") << str("formPanel")
                                    << QRect(48, 164, 96, 19);
    QTest::newRow("e-mail field") << str("email_input") << str("") << str("formPanel")
                                  << QRect(48, 191, 336, 42);
    QTest::newRow("password caption")
        << str("password_label") << str("fieldLabel") << str("formPanel") << QRect(48, 256, 96, 19);
    QTest::newRow("password field") << str("password_input") << str("") << str("formPanel")
                                    << QRect(48, 284, 336, 42);
    QTest::newRow("remember box") << str("remember_check") << str("rememberCheck") << str("formPanel")
                                  << QRect(48, 360, 180, 24);
    QTest::newRow("recovery link") << str("forgot_button") << str("linkButton") << str("formPanel")
                                   << QRect(304, 360, 80, 24);
    QTest::newRow("login button") << str("login_button") << str("primaryButton") << str("formPanel")
                                  << QRect(48, 408, 336, 43);
}

void TestLoginWindow::window_tree_geometry()
{
    QFETCH(QString, widget);
    QFETCH(QString, object_name);
    QFETCH(QString, parent_name);
    QFETCH(QRect, geometry);

    LoginWindow window;
    const QHash<QString, QWidget *> fields {
        { QStringLiteral("surface"), window.findChild<QFrame *>(QStringLiteral("loginSurface")) },
        { QStringLiteral("brand"), window.findChild<QFrame *>(QStringLiteral("brandPanel")) },
        { QStringLiteral("form"), window.findChild<QFrame *>(QStringLiteral("formPanel")) },
        { QStringLiteral("logo_card"), window.findChild<QFrame *>(QStringLiteral("logoCard")) },
        { QStringLiteral("logo"), window.findChild<QLabel *>(QStringLiteral("brandLogo")) },
        { QStringLiteral("support_title"), window.support_title },
        { QStringLiteral("language_select"), window.language_select },
        { QStringLiteral("form_title"), window.form_title },
        { QStringLiteral("form_hint"), window.form_hint },
        { QStringLiteral("email_label"), window.email_label },
        { QStringLiteral("email_input"), window.email_input },
        { QStringLiteral("password_label"), window.password_label },
        { QStringLiteral("password_input"), window.password_input },
        { QStringLiteral("remember_check"), window.remember_check },
        { QStringLiteral("forgot_button"), window.forgot_button },
        { QStringLiteral("login_button"), window.login_button },
    };
    QWidget *target = fields.value(widget);
    QVERIFY(target);
    QCOMPARE(target->objectName(), object_name);
    QVERIFY(target->parentWidget());
    QCOMPARE(target->parentWidget()->objectName(), parent_name);
    QCOMPARE(target->geometry(), geometry);
}

void TestLoginWindow::preview_grid_reads_row_by_row()
{
    LoginWindow window;
    auto *brand = window.findChild<QFrame *>(QStringLiteral("brandPanel"));
    QVERIFY(brand);
    auto *surface = window.findChild<QFrame *>(QStringLiteral("loginSurface"));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(surface->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 34.0);
    QCOMPARE(shadow->offset(), QPointF(0, 12));
    QCOMPARE(shadow->color(), QColor(18, 32, 51, 50));

    const QList<PlatformPreview *> previews
        = brand->findChildren<PlatformPreview *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(previews.size(), 9);
    const int columns[] = { 40, 138, 236 };
    const int rows[] = { 226, 314, 402 };
    for (int i = 0; i < previews.size(); ++i) {
        QCOMPARE(previews.at(i)->geometry(), QRect(columns[i % 3], rows[i / 3], 61, 54));
        auto *name = previews.at(i)->findChild<QLabel *>(QStringLiteral("platformPreviewLabel"));
        QVERIFY(name);
        QCOMPARE(name->text(), PLATFORMS().at(i));
    }
}

void TestLoginWindow::missing_logo_leaves_label_empty()
{
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    test_seam::set_base_dir(bare.path());
    LoginWindow window;
    test_seam::set_base_dir(program.path());

    auto *logo = window.findChild<QLabel *>(QStringLiteral("brandLogo"));
    QVERIFY(logo);
    QVERIFY(logo->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(logo->geometry(), QRect(12, 8, 256, 90));
    QCOMPARE(window_texts(window), expected_texts(window.language_label));
}

void TestLoginWindow::focus_starts_on_login_button()
{
    LoginWindow window(QStringLiteral("ana@example.com"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), window.login_button);
}

void TestLoginWindow::tab_moves_in_creation_order()
{
    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.email_input->setFocus();
    QCOMPARE(QApplication::focusWidget(), window.email_input);

    const QList<QWidget *> expected { window.password_input, window.remember_check, window.forgot_button,
        window.login_button, window.email_input };
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestLoginWindow::return_in_a_field_starts_nothing_data()
{
    QTest::addColumn<bool>("in_password");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in the e-mail field") << false << int(Qt::Key_Return);
    QTest::newRow("Return in the password field") << true << int(Qt::Key_Return);
    QTest::newRow("Enter in the password field") << true << int(Qt::Key_Enter);
}

void TestLoginWindow::return_in_a_field_starts_nothing()
{
    QFETCH(bool, in_password);
    QFETCH(int, key);

    LoginWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClicks(window.email_input, QStringLiteral("ana@example.com"));
    QTest::keyClicks(window.password_input, QStringLiteral("secret"));
    QLineEdit *field = in_password ? window.password_input : window.email_input;
    field->setFocus();
    QTest::keyClick(field, Qt::Key(key));

    QVERIFY(!window.login_busy);
    QVERIFY(!window.login_thread);
    QVERIFY(!window.loading_dialog);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window.login_button->isEnabled());
    QCOMPARE(window.password_input->text(), QStringLiteral("secret"));
}

void TestLoginWindow::chip_reapplies_every_text_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : LANGUAGES())
        QTest::newRow(language.toUtf8().constData()) << language;
}

void TestLoginWindow::chip_reapplies_every_text()
{
    QFETCH(QString, language);
    LoginWindow window(QStringLiteral("ana@example.com"), QStringLiteral("English"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.password_input->setText(QStringLiteral("secret"));

    choose_language(window.language_select, language);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(window.language_label, language);
    QCOMPARE(window.language_select->current_language, language);
    QCOMPARE(window_texts(window), expected_texts(language));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corveth - Login"));
    QCOMPARE(window.email_input->text(), QStringLiteral("ana@example.com"));
    QCOMPARE(window.password_input->text(), QStringLiteral("secret"));
}

void TestLoginWindow::choosing_shown_language_reapplies_texts()
{
    LoginWindow window(QString(), QStringLiteral("Español"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.form_title->setText(QStringLiteral("stale"));
    window.login_button->setText(QStringLiteral("stale"));

    choose_language(window.language_select, QStringLiteral("Español"));
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(window_texts(window), expected_texts(QStringLiteral("Español")));
}

void TestLoginWindow::recovery_link_carries_language_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("url");
    const QString base = QStringLiteral("https://site.test/forgot-password?lang=");
    QTest::newRow("English") << QStringLiteral("English") << base + QStringLiteral("en");
    QTest::newRow("simplified Chinese") << QStringLiteral("简体中文") << base + QStringLiteral("zh-cn");
    QTest::newRow("traditional Chinese") << QStringLiteral("繁體中文") << base + QStringLiteral("zh-tw");
    QTest::newRow("Spanish") << QStringLiteral("Español") << base + QStringLiteral("es");
    QTest::newRow("Vietnamese") << QStringLiteral("Tiếng Việt") << base + QStringLiteral("vi");
    QTest::newRow("label outside the five") << QStringLiteral("Klingon") << base + QStringLiteral("en");
}

void TestLoginWindow::recovery_link_carries_language()
{
    QFETCH(QString, language);
    QFETCH(QString, url);

    test_seam::set_base_url(QStringLiteral("https://site.test"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    // Built in English, switched afterwards: the link reads the language at the time of the click.
    LoginWindow window(QString(), QStringLiteral("English"));
    window._set_language(language);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.forgot_button, Qt::LeftButton);

    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    test_seam::set_base_url(QStringLiteral("https://127.0.0.1:9"));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first(), QUrl(url));
    QVERIFY(!window.login_busy);
}

void TestLoginWindow::grabs_in_three_languages()
{
    const QList<QPair<QString, QString>> shots { { QStringLiteral("English"),
                                                     QStringLiteral("login_english") },
        { QStringLiteral("简体中文"), QStringLiteral("login_zh_cn") },
        { QStringLiteral("Tiếng Việt"), QStringLiteral("login_vi") } };
    for (const auto &shot : shots) {
        LoginWindow window(QStringLiteral("ana@example.com"), shot.first);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(save_grab(window, GRAB_AREA, shot.second));
    }
}

QTEST_MAIN(TestLoginWindow)
#include "tst_login_window.moc"
