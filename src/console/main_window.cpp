/*
 * Builds the console window in code and keeps its texts and switches in step. Construction creates
 * the widgets, mostly without text, and registers the tile and stat widgets in maps keyed by
 * platform name or stat key; later updates reach them through those maps. Fixed texts come from
 * _apply_language, while texts that depend on how many tiles are on come from
 * _refresh_global_status, so a language change has to run both. A tile click goes through
 * _set_platform_state, and the master switch goes through _toggle_all_protection to every tile;
 * both are meant to end in one recount. The tile switches hold the state, and the master switch,
 * badge and summary are derived from them.
 */
#include "console/main_window.h"

#include "account/session_store.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"
#include "shell/style.h"
#include "signin/login_window.h"
#include "widgets/header_logo.h"
#include "widgets/language_selector.h"
#include "widgets/platform_icon_asset.h"
#include "widgets/status_shield.h"
#include "widgets/toggle_switch.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Serves both as the translation key of the stat's caption and as the key under which
// _apply_language finds the value label to fill with the count.
const QString PLATFORM_STAT_KEY = QStringLiteral("platform");
constexpr int PLATFORM_GRID_COLUMNS = 3;

} // namespace

// An empty language falls back to the system's. The parameters hide the members of the same name
// here, so code added to this body that reads language_label would see the raw, possibly empty
// argument; _build_ui and the methods below it read the resolved member.
MainWindow::MainWindow(const QString &account, const QString &language_label)
    : QMainWindow(nullptr)
    , account(account)
    , language_label(language_label.isEmpty() ? system_language_label() : language_label)
{
    setWindowTitle(APP_NAME);
    setWindowIcon(app_icon());
    // The window cannot be resized, so longer translations have to fit the space the layouts give
    // them.
    setFixedSize(dp(800), dp(600));
    _build_ui();
}

// Defaulted in this file, where LoginWindow is a complete type, as a std::unique_ptr needs in
// order to delete it.
MainWindow::~MainWindow() = default;

// The four builders come first because the two calls at the end dereference the widgets they
// create. _apply_language does not set the hero status, switch status or hint texts, so without
// the final _refresh_global_status those labels would start out blank.
void MainWindow::_build_ui()
{
    auto *shell = new QWidget(this);
    shell->setObjectName(QStringLiteral("mainShell"));
    auto *root = new QVBoxLayout(shell);
    root->setContentsMargins(dp(16), dp(16), dp(16), dp(16));
    root->setSpacing(dp(10));

    _build_header(shell, root);
    root->addWidget(_build_hero(shell));
    root->addWidget(_build_platform_panel(shell), 1);
    root->addWidget(_build_footer(shell));

    setCentralWidget(shell);
    _apply_language();
    _refresh_global_status();
}

void MainWindow::_build_header(QWidget *shell, QVBoxLayout *root)
{
    // Logo, titles, language chip, Exit.
    auto *header = new QHBoxLayout;
    root->addLayout(header);
    header->setSpacing(dp(10));

    auto *logo_card = new QFrame(shell);
    logo_card->setObjectName(QStringLiteral("mainLogoCard"));
    logo_card->setFixedSize(dp(156), dp(46));
    auto *logo_layout = new QVBoxLayout(logo_card);
    logo_layout->setContentsMargins(dp(8), dp(5), dp(8), dp(5));
    logo_layout->addWidget(new HeaderLogo(logo_card), 0, Qt::AlignCenter);
    header->addWidget(logo_card);

    auto *title_box = new QVBoxLayout;
    // The stretch of 1 gives the titles the spare width, which pushes the language selector and
    // the button to the right edge.
    header->addLayout(title_box, 1);
    title_box->setSpacing(dp(1));
    compact_title = new QLabel(shell);
    compact_title->setObjectName(QStringLiteral("compactTitle"));
    title_box->addWidget(compact_title);
    compact_subtitle = new QLabel(shell);
    compact_subtitle->setObjectName(QStringLiteral("compactSubtitle"));
    title_box->addWidget(compact_subtitle);

    language_select = new LanguageSelector(shell, language_label);
    // Connected after construction, so nothing the selector might emit while being built can reach
    // _set_language, which would touch labels that do not exist yet.
    connect(language_select, &LanguageSelector::languageChanged, this, &MainWindow::_set_language);
    header->addWidget(language_select);

    logout_button = new QPushButton(shell);
    logout_button->setObjectName(QStringLiteral("logoutCompactButton"));
    logout_button->setFixedSize(dp(56), dp(30));
    connect(logout_button, &QPushButton::clicked, this, &MainWindow::_logout);
    header->addWidget(logout_button);
}

QFrame *MainWindow::_build_hero(QWidget *shell)
{
    // Shield, summary texts with the platform count, master switch.
    auto *hero = new QFrame(shell);
    hero->setObjectName(QStringLiteral("singleHero"));
    hero->setFixedHeight(dp(130));
    auto *hero_layout = new QHBoxLayout(hero);
    hero_layout->setContentsMargins(dp(20), dp(17), dp(20), dp(17));
    hero_layout->setSpacing(dp(16));
    hero_layout->addWidget(new StatusShield(hero), 0, Qt::AlignVCenter);
    _build_hero_summary(hero, hero_layout);
    hero_layout->addWidget(_build_switch_card(hero));
    return hero;
}

// Fills the layout passed in instead of returning a widget. Its stretch of 1 lets the text column
// take the width left between the shield and the switch card.
void MainWindow::_build_hero_summary(QFrame *hero, QHBoxLayout *hero_layout)
{
    auto *text_column = new QVBoxLayout;
    hero_layout->addLayout(text_column, 1);
    text_column->setSpacing(dp(6));

    auto *status_row = new QHBoxLayout;
    text_column->addLayout(status_row);
    status_row->setSpacing(dp(10));
    hero_status_title = new QLabel(hero);
    hero_status_title->setObjectName(QStringLiteral("singleHeroTitle"));
    status_row->addWidget(hero_status_title);
    hero_status_badge = new QLabel(hero);
    hero_status_badge->setObjectName(QStringLiteral("enabledBadge"));
    hero_status_badge->setAlignment(Qt::AlignCenter);
    // The size is fixed, so every translated badge text has to fit it, including the partial one
    // with its two numbers.
    hero_status_badge->setFixedSize(dp(58), dp(24));
    status_row->addWidget(hero_status_badge);
    status_row->addStretch(1);

    hero_status_desc = new QLabel(hero);
    hero_status_desc->setObjectName(QStringLiteral("singleHeroDesc"));
    text_column->addWidget(hero_status_desc);

    auto *stat_row = new QHBoxLayout;
    text_column->addLayout(stat_row);
    stat_row->setSpacing(dp(8));
    // The value is left empty here; _apply_language writes the platform count into it.
    stat_row->addWidget(_single_stat(PLATFORM_STAT_KEY, QString()));
}

QFrame *MainWindow::_build_switch_card(QFrame *hero)
{
    auto *switch_card = new QFrame(hero);
    switch_card->setObjectName(QStringLiteral("protectionSwitchCard"));
    switch_card->setFixedSize(dp(112), dp(92));
    auto *switch_layout = new QVBoxLayout(switch_card);
    switch_layout->setContentsMargins(dp(12), dp(11), dp(12), dp(10));
    switch_layout->setSpacing(dp(5));
    switch_label = new QLabel(switch_card);
    switch_label->setObjectName(QStringLiteral("panelTitle"));
    switch_layout->addWidget(switch_label, 0, Qt::AlignCenter);
    // Created without a parent: adding it to the card's layout makes switch_card its owner. It
    // starts on to match the tiles, which are also created on.
    global_switch = new ToggleSwitch(true, 48, 26);
    switch_layout->addWidget(global_switch, 0, Qt::AlignCenter);
    connect(global_switch, &ToggleSwitch::toggled, this, &MainWindow::_toggle_all_protection);
    global_switch_status = new QLabel(switch_card);
    global_switch_status->setObjectName(QStringLiteral("singleSwitchValue"));
    global_switch_status->setAlignment(Qt::AlignCenter);
    switch_layout->addWidget(global_switch_status);
    return switch_card;
}

QFrame *MainWindow::_build_platform_panel(QWidget *shell)
{
    // Caption row and the 3 x 3 tiles.
    auto *panel = new QFrame(shell);
    panel->setObjectName(QStringLiteral("singlePanel"));
    panel->setFixedHeight(dp(252));
    auto *panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(dp(14), dp(12), dp(14), dp(14));
    panel_layout->setSpacing(dp(8));

    auto *caption_row = new QHBoxLayout;
    panel_layout->addLayout(caption_row);
    platform_title = new QLabel(panel);
    platform_title->setObjectName(QStringLiteral("panelTitle"));
    caption_row->addWidget(platform_title);
    caption_row->addStretch(1);
    // Its text depends on the number of tiles that are on, so _refresh_global_status sets it and
    // _apply_language does not.
    platform_hint = new QLabel(panel);
    platform_hint->setObjectName(QStringLiteral("mutedText"));
    caption_row->addWidget(platform_hint);

    auto *grid = new QGridLayout;
    panel_layout->addLayout(grid);
    grid->setHorizontalSpacing(dp(8));
    grid->setVerticalSpacing(dp(8));
    // The tiles fill the grid row by row in list order: with three columns, index 4 gives row 4 /
    // 3 = 1 and column 4 % 3 = 1, and index 8 gives row 2, column 2. A tenth name would start a
    // fourth row inside a panel of fixed height. The names are also the keys of the tile maps, so
    // they have to be distinct.
    const QStringList &platforms = PLATFORMS();
    for (int i = 0; i < platforms.size(); ++i) {
        grid->addWidget(
            _single_platform_tile(platforms.at(i)), i / PLATFORM_GRID_COLUMNS, i % PLATFORM_GRID_COLUMNS);
    }
    return panel;
}

QFrame *MainWindow::_build_footer(QWidget *shell)
{
    // The signed-in account at the left, the Website button at the right.
    auto *footer = new QFrame(shell);
    footer->setObjectName(QStringLiteral("singleFooter"));
    footer->setFixedHeight(dp(46));
    auto *footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(dp(14), dp(8), dp(14), dp(8));
    footer_layout->setSpacing(dp(10));
    // The e-mail comes from the user, the back end or the session file: never read it as markup.
    auto *account_label = new QLabel(footer);
    account_label->setObjectName(QStringLiteral("footerAccount"));
    account_label->setTextFormat(Qt::PlainText);
    // Set once and kept in no member: the account is not translated and does not change during the
    // window's life.
    account_label->setText(account);
    footer_layout->addWidget(account_label, 1);
    website_button = new QPushButton(footer);
    website_button->setObjectName(QStringLiteral("secondaryButton"));
    website_button->setFixedSize(dp(92), dp(30));
    connect(website_button, &QPushButton::clicked, this, &MainWindow::_open_website);
    footer_layout->addWidget(website_button);
    return footer;
}

// Registers both labels under label_key. The caption is translated by that key in _apply_language,
// but a value is rewritten there only for PLATFORM_STAT_KEY; a card with another key keeps the
// value passed in here unless new code updates it.
QFrame *MainWindow::_single_stat(const QString &label_key, const QString &value)
{
    // Parented to the window until the caller's layout adopts it.
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("singleStatCard"));
    card->setFixedHeight(dp(34));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(dp(12), 0, dp(12), 0);
    layout->setSpacing(dp(8));

    auto *caption = new QLabel(card);
    caption->setObjectName(QStringLiteral("cardTitle"));
    caption->setAlignment(Qt::AlignVCenter);
    auto *value_label = new QLabel(value, card);
    value_label->setObjectName(QStringLiteral("singleStatValue"));
    value_label->setAlignment(Qt::AlignVCenter);

    hero_stat_keys.insert(label_key, caption);
    hero_stat_values.insert(label_key, value_label);

    layout->addWidget(caption, 0);
    layout->addWidget(value_label, 1);
    return card;
}

// Creates one tile, switched on, and registers its status label, dot and switch under the platform
// name. All three entries are needed: the visual update looks up the first two, and counting and
// the master switch go through the third. The name itself is shown untranslated.
QFrame *MainWindow::_single_platform_tile(const QString &platform)
{
    // Parented to the window until the caller's layout adopts it.
    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("singlePlatformTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(dp(10), dp(7), dp(10), dp(7));
    row->setSpacing(dp(8));

    // release() hands the icon over to the tile through its layout. If the temporary unique_ptr
    // kept it, the icon would be deleted at the end of this statement.
    row->addWidget(_platform_icon_asset(platform, 34).release(), 0, Qt::AlignVCenter);

    auto *text_column = new QVBoxLayout;
    row->addLayout(text_column, 1);
    text_column->setSpacing(0);
    auto *name = new QLabel(platform, tile);
    name->setObjectName(QStringLiteral("platformTitle"));
    name->setFixedHeight(dp(18));
    text_column->addWidget(name);

    auto *status_row = new QHBoxLayout;
    text_column->addLayout(status_row);
    status_row->setSpacing(dp(4));
    auto *dot = new QLabel(tile);
    dot->setObjectName(QStringLiteral("statusDot"));
    dot->setFixedSize(dp(6), dp(6));
    status_row->addWidget(dot);
    // The leading :: picks the free function that takes a language; a plain tr inside this class
    // would find QObject's own translation function instead.
    auto *status = new QLabel(::tr(language_label, QStringLiteral("protecting")), tile);
    status->setObjectName(QStringLiteral("successText"));
    status->setFixedHeight(dp(16));
    status_row->addWidget(status);
    status_row->addStretch(1);

    platform_status_labels.insert(platform, status);
    platform_status_dots.insert(platform, dot);

    auto *toggle = new ToggleSwitch(true, 30, 18);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // The name is captured by value because the lambda outlives the reference passed to this
    // method. Passing this as the context object ends the connection when the window is destroyed.
    connect(toggle, &ToggleSwitch::toggled, this,
        [this, platform](bool checked) { _set_platform_state(platform, checked); });
    platform_toggles.insert(platform, toggle);

    return tile;
}

std::unique_ptr<QWidget> MainWindow::_platform_icon_asset(const QString &platform, int size)
{
    return platform_icon_asset(platform, size);
}

// The member has to change first, since both calls read the language from it. Widgets are
// relabelled in place, so the switches keep their positions.
void MainWindow::_set_language(const QString &language)
{
    language_label = language;
    _apply_language();
    _refresh_global_status();
}

void MainWindow::_apply_language()
{
    const QString &language = language_label;
    compact_title->setText(::tr(language, QStringLiteral("main_title")));
    compact_subtitle->setText(::tr(language, QStringLiteral("main_subtitle")));
    logout_button->setText(::tr(language, QStringLiteral("logout")));
    switch_label->setText(::tr(language, QStringLiteral("master_protection")));
    platform_title->setText(::tr(language, QStringLiteral("platform_section")));
    website_button->setText(::tr(language, QStringLiteral("open_site")));

    // The map key is the translation key, so a further stat card gets its caption translated
    // without a change here.
    for (const auto &entry : hero_stat_keys)
        entry.second->setText(::tr(language, entry.first));
    // The count is data, not a text: the same digits in every language.
    for (const auto &entry : hero_stat_values) {
        if (entry.first == PLATFORM_STAT_KEY)
            entry.second->setText(QString::number(PLATFORMS().size()));
    }

    // Each status word is redrawn from its switch's current state, so a platform that is off still
    // reads as closed in the new language.
    for (const auto &entry : platform_toggles)
        _set_platform_visual_state(entry.first, entry.second->checked);
}

void MainWindow::_open_website()
{
    QDesktopServices::openUrl(QUrl(WEBSITE_URL()));
}

void MainWindow::_logout()
{
    // A session file that cannot be deleted must not keep the user in the console: go on to sign-in
    // all the same. There is no sign-out call to the back end.
    clear_remembered_session();

    // Shown before the console closes, so a window stays visible and the application keeps running.
    login_window = std::make_unique<LoginWindow>(QString(), language_label);
    // login_window owns the new window, so this object has to outlive it: deleting the console on
    // close would take the sign-in window away with it.
    login_window->show();
    close();
}

// The protection state lives only in the tile switches: nothing here is sent, written or saved. Every
// switch change from code is silent, so no slot here is re-entered by its own updates.
void MainWindow::_toggle_all_protection(bool checked)
{
    // Each switch is set before _set_platform_state runs, which then finds it already matching and
    // only updates the label and dot. If 5 of 9 tiles are on and the master goes on, all 9 end up
    // on, and the recount of 9 out of 9 leaves the master on.
    for (const auto &entry : platform_toggles) {
        entry.second->set_checked(checked);
        _set_platform_state(entry.first, checked, false);
    }
    // One summary for the whole master change, not one per tile.
    _refresh_global_status();
}

// Brings one platform's switch, label and dot to the given state. A caller that changes several
// platforms passes false for update_global and refreshes the summary once itself; otherwise the
// summary would pass through partial states on the way.
void MainWindow::_set_platform_state(const QString &platform, bool checked, bool update_global)
{
    ToggleSwitch *toggle = platform_toggles.value(platform);
    // The comparison skips a switch that already has the wanted state, and the null check covers a
    // name with no tile.
    if (toggle && toggle->checked != checked)
        toggle->set_checked(checked);
    _set_platform_visual_state(platform, checked);
    if (update_global)
        _refresh_global_status();
}

// Changes only the status word and the look of the label and dot. It neither moves the switch nor
// recounts, which lets _apply_language call it for every tile just to renew the text.
void MainWindow::_set_platform_visual_state(const QString &platform, bool checked)
{
    if (QLabel *status = platform_status_labels.value(platform)) {
        status->setText(
            ::tr(language_label, checked ? QStringLiteral("protecting") : QStringLiteral("closed")));
        // The object name selects the style rule, so it changes with the state and is the same for
        // many tiles. Find these widgets through the maps, not by object name.
        status->setObjectName(checked ? QStringLiteral("successText") : QStringLiteral("inactiveText"));
        repolish(status);
    }
    if (QLabel *dot = platform_status_dots.value(platform)) {
        dot->setObjectName(checked ? QStringLiteral("statusDot") : QStringLiteral("statusDotOff"));
        repolish(dot);
    }
}

// Derives the whole summary from a fresh count of the tile switches, so no separate counter can
// drift. With 9 tiles, 9 on selects the first branch, 1 to 8 the partial one and 0 the last. Each
// branch sets the same texts and object names; leaving one out would keep the value of the
// previous state on screen.
void MainWindow::_refresh_global_status()
{
    int enabled_count = 0;
    for (const auto &entry : platform_toggles) {
        if (entry.second->checked)
            ++enabled_count;
    }
    // With no tiles at all, 0 equals 0 and this is true, so an empty list shows as fully on.
    const bool all_enabled = enabled_count == platform_toggles.size();
    const bool any_enabled = enabled_count > 0;

    // The master is on only when every tile is: turning off 1 of 9 moves it to off while the other
    // 8 stay on. This relies on set_checked not emitting toggled, since a signal here would run
    // _toggle_all_protection(false) and switch those 8 off as well.
    if (global_switch->checked != all_enabled)
        global_switch->set_checked(all_enabled);

    const QString &language = language_label;
    const qint64 total = PLATFORMS().size();
    const qint64 enabled = enabled_count;
    if (all_enabled) {
        hero_status_title->setText(::tr(language, QStringLiteral("protection_on")));
        hero_status_badge->setText(::tr(language, QStringLiteral("protection_on_badge")));
        hero_status_badge->setObjectName(QStringLiteral("enabledBadge"));
        hero_status_desc->setText(
            ::tr(language, QStringLiteral("protection_on_desc"), { { QStringLiteral("count"), total } }));
        global_switch_status->setText(::tr(language, QStringLiteral("switch_on")));
        global_switch_status->setObjectName(QStringLiteral("singleSwitchValue"));
        platform_hint->setText(::tr(language, QStringLiteral("all_on")));
    } else if (any_enabled) {
        hero_status_title->setText(::tr(language, QStringLiteral("partial_on")));
        hero_status_badge->setText(::tr(language, QStringLiteral("partial_badge"),
            { { QStringLiteral("enabled"), enabled }, { QStringLiteral("total"), total } }));
        hero_status_badge->setObjectName(QStringLiteral("statusBadge"));
        hero_status_desc->setText(
            ::tr(language, QStringLiteral("partial_desc"), { { QStringLiteral("enabled"), enabled } }));
        global_switch_status->setText(::tr(language, QStringLiteral("switch_partial")));
        global_switch_status->setObjectName(QStringLiteral("partialSwitchValue"));
        platform_hint->setText(
            ::tr(language, QStringLiteral("enabled_count"), { { QStringLiteral("enabled"), enabled } }));
    } else {
        hero_status_title->setText(::tr(language, QStringLiteral("protection_off")));
        hero_status_badge->setText(::tr(language, QStringLiteral("protection_off_badge")));
        hero_status_badge->setObjectName(QStringLiteral("disabledBadge"));
        hero_status_desc->setText(::tr(language, QStringLiteral("protection_off_desc")));
        global_switch_status->setText(::tr(language, QStringLiteral("switch_off")));
        global_switch_status->setObjectName(QStringLiteral("inactiveText"));
        platform_hint->setText(::tr(language, QStringLiteral("all_off")));
    }

    // Qt keeps the old rules after a rename until the widget is polished again.
    repolish(hero_status_badge);
    // The badge and this label are the two widgets renamed above. Another widget whose object name
    // comes to depend on the state needs the same call.
    repolish(global_switch_status);
}
