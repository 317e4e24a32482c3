/*
 * Builds the console's widget tree once, from the constructor, and rewrites its texts whenever the
 * language changes. The two small builders register the labels and switches they create in ordered
 * maps, while _build_ui keeps the rest in member pointers. The language and state methods later
 * work through those maps and pointers, so the tree must be complete before they first run. The on
 * or off state is read back from the tile switches themselves, not from a separate model.
 */
#include "console/main_window.h"

#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/images.h"
#include "shell/scale.h"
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

// Does double duty: it is the key in both hero_stat maps and the message key of the card's
// caption. Without a text under this key in the table, ::tr would show the key itself.
const QString PLATFORM_STAT_KEY = QStringLiteral("platform");
constexpr int PLATFORM_GRID_COLUMNS = 3;

} // namespace

// An empty label is resolved to the system language before _build_ui runs, because the selector
// and the tiles read language_label while they are being built. In the constructor body the
// parameters hide the members of the same name, so language_label there would mean the caller's
// value, possibly empty; _build_ui sees the resolved member.
MainWindow::MainWindow(const QString &account, const QString &language_label)
    : QMainWindow(nullptr)
    , account(account)
    , language_label(language_label.isEmpty() ? system_language_label() : language_label)
{
    setWindowTitle(APP_NAME);
    setWindowIcon(app_icon());
    // In dp units the rows need 32 of margins, 3 x 10 of spacing, 46 for the header if nothing in
    // it is taller than the logo card, 130 for the hero, 252 for the panel and 46 for the footer:
    // 536 of the 600. A new or taller row has to fit in the remaining 64.
    setFixedSize(dp(800), dp(600));
    _build_ui();
}

// Defaulted here and not in the header because unique_ptr must see the complete LoginWindow to
// delete it, and the header only declares that class.
MainWindow::~MainWindow() = default;

// Creates the rows from top to bottom; Qt's parent tree owns every widget made here. Most labels
// and buttons are created blank and get their text from the two calls at the end, so a new label
// needs a line in _apply_language or _refresh_global_status as well.
void MainWindow::_build_ui()
{
    auto *shell = new QWidget(this);
    shell->setObjectName(QStringLiteral("mainShell"));
    auto *root = new QVBoxLayout(shell);
    root->setContentsMargins(dp(16), dp(16), dp(16), dp(16));
    root->setSpacing(dp(10));

    // Header row: logo, titles, language chip, Exit.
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
    // The stretch factor gives the titles the spare width, which keeps the language selector and
    // the Exit button at the right edge.
    header->addLayout(title_box, 1);
    title_box->setSpacing(dp(1));
    compact_title = new QLabel(shell);
    compact_title->setObjectName(QStringLiteral("compactTitle"));
    title_box->addWidget(compact_title);
    compact_subtitle = new QLabel(shell);
    compact_subtitle->setObjectName(QStringLiteral("compactSubtitle"));
    title_box->addWidget(compact_subtitle);

    language_select = new LanguageSelector(shell, language_label);
    // Connected after construction, so a signal sent while the selector takes its first label
    // cannot reach _set_language, which would write through pointers such as switch_label that are
    // still null at this point.
    connect(language_select, &LanguageSelector::languageChanged, this, &MainWindow::_set_language);
    header->addWidget(language_select);

    logout_button = new QPushButton(shell);
    logout_button->setObjectName(QStringLiteral("logoutCompactButton"));
    logout_button->setFixedSize(dp(56), dp(30));
    connect(logout_button, &QPushButton::clicked, this, &MainWindow::_logout);
    header->addWidget(logout_button);

    // Status hero: shield, summary texts with the platform count, master switch.
    auto *hero = new QFrame(shell);
    hero->setObjectName(QStringLiteral("singleHero"));
    hero->setFixedHeight(dp(130));
    auto *hero_layout = new QHBoxLayout(hero);
    hero_layout->setContentsMargins(dp(20), dp(17), dp(20), dp(17));
    hero_layout->setSpacing(dp(16));
    // No pointer is kept, since neither a language change nor a state change touches the shield.
    hero_layout->addWidget(new StatusShield(hero), 0, Qt::AlignVCenter);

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
    hero_status_badge->setFixedSize(dp(58), dp(24));
    status_row->addWidget(hero_status_badge);
    status_row->addStretch(1);

    hero_status_desc = new QLabel(hero);
    hero_status_desc->setObjectName(QStringLiteral("singleHeroDesc"));
    text_column->addWidget(hero_status_desc);

    auto *stat_row = new QHBoxLayout;
    text_column->addLayout(stat_row);
    stat_row->setSpacing(dp(8));
    // The value starts empty because _apply_language writes it: 9 for the present PLATFORMS list.
    stat_row->addWidget(_single_stat(PLATFORM_STAT_KEY, QString()));

    auto *switch_card = new QFrame(hero);
    switch_card->setObjectName(QStringLiteral("protectionSwitchCard"));
    switch_card->setFixedSize(dp(112), dp(92));
    auto *switch_layout = new QVBoxLayout(switch_card);
    switch_layout->setContentsMargins(dp(12), dp(11), dp(12), dp(10));
    switch_layout->setSpacing(dp(5));
    switch_label = new QLabel(switch_card);
    switch_label->setObjectName(QStringLiteral("panelTitle"));
    switch_layout->addWidget(switch_label, 0, Qt::AlignCenter);
    // Created without a parent; adding it to the layout gives it to switch_card. It gets the same
    // starting value, true, as the tile switches, so master and tiles agree from the start.
    global_switch = new ToggleSwitch(true, 48, 26);
    switch_layout->addWidget(global_switch, 0, Qt::AlignCenter);
    connect(global_switch, &ToggleSwitch::toggled, this, &MainWindow::_toggle_all_protection);
    global_switch_status = new QLabel(switch_card);
    global_switch_status->setObjectName(QStringLiteral("singleSwitchValue"));
    global_switch_status->setAlignment(Qt::AlignCenter);
    switch_layout->addWidget(global_switch_status);
    hero_layout->addWidget(switch_card);

    root->addWidget(hero);

    // Platform panel: caption row and the 3 x 3 tiles.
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
    platform_hint = new QLabel(panel);
    platform_hint->setObjectName(QStringLiteral("mutedText"));
    caption_row->addWidget(platform_hint);

    auto *grid = new QGridLayout;
    panel_layout->addLayout(grid);
    grid->setHorizontalSpacing(dp(8));
    grid->setVerticalSpacing(dp(8));
    const QStringList &platforms = PLATFORMS();
    for (int i = 0; i < platforms.size(); ++i) {
        // Row and column follow from the list index: the fifth platform, i = 4, lands in row 1,
        // column 1, and the ninth, i = 8, in row 2, column 2.
        grid->addWidget(
            _single_platform_tile(platforms.at(i)), i / PLATFORM_GRID_COLUMNS, i % PLATFORM_GRID_COLUMNS);
    }

    root->addWidget(panel, 1);

    // Footer: the signed-in account at the left, the Website button at the right.
    auto *footer = new QFrame(shell);
    footer->setObjectName(QStringLiteral("singleFooter"));
    footer->setFixedHeight(dp(46));
    auto *footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(dp(14), dp(8), dp(14), dp(8));
    footer_layout->setSpacing(dp(10));
    // Written once and not kept in a member: the account name is data that no language or state
    // change alters.
    auto *account_label = new QLabel(account, footer);
    account_label->setObjectName(QStringLiteral("footerAccount"));
    footer_layout->addWidget(account_label, 1);
    website_button = new QPushButton(footer);
    website_button->setObjectName(QStringLiteral("secondaryButton"));
    website_button->setFixedSize(dp(92), dp(30));
    connect(website_button, &QPushButton::clicked, this, &MainWindow::_open_website);
    footer_layout->addWidget(website_button);

    root->addWidget(footer);

    setCentralWidget(shell);
    // These calls come last because they write through the members and maps filled above. Both are
    // needed: the hero title, badge and description, the switch value and the platform hint depend
    // on how many tiles are on, and only _refresh_global_status sets them.
    _apply_language();
    _refresh_global_status();
}

// Builds a caption and value pair and files both labels under label_key. The caption stays blank
// until _apply_language uses that same key to look up its text. A second card with the same key
// would take over the map entries, and the first would no longer be updated.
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

// Builds one tile and registers its status label, dot and switch under the platform name, which is
// how the state methods find them. Names must be distinct: a repeated one would replace the
// earlier entries and leave that tile's switch out of the enabled count.
QFrame *MainWindow::_single_platform_tile(const QString &platform)
{
    // Parented to the window until the caller's layout adopts it.
    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("singlePlatformTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(dp(10), dp(7), dp(10), dp(7));
    row->setSpacing(dp(8));

    // release() gives up the unique_ptr's ownership, and the tile takes over as parent because row
    // is already its layout.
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
    // Uses the resolved member, so the first text is in the right language;
    // _set_platform_visual_state replaces it later.
    auto *status = new QLabel(::tr(language_label, QStringLiteral("protecting")), tile);
    status->setObjectName(QStringLiteral("successText"));
    status->setFixedHeight(dp(16));
    status_row->addWidget(status);
    status_row->addStretch(1);

    platform_status_labels.insert(platform, status);
    platform_status_dots.insert(platform, dot);

    auto *toggle = new ToggleSwitch(true, 30, 18);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // The lambda copies platform, since the reference would not outlive this call. update_global
    // keeps its default of true, so a click on one tile also brings the summary and the master
    // switch up to date.
    connect(toggle, &ToggleSwitch::toggled, this,
        [this, platform](bool checked) { _set_platform_state(platform, checked); });
    platform_toggles.insert(platform, toggle);

    return tile;
}

std::unique_ptr<QWidget> MainWindow::_platform_icon_asset(const QString &platform, int size)
{
    return platform_icon_asset(platform, size);
}

// The label is stored first because both calls read the member. _apply_language alone would leave
// the summary texts in the old language.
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

    // The map key is also the message key, so a further stat card needs no extra line here.
    for (const auto &entry : hero_stat_keys)
        entry.second->setText(::tr(language, entry.first));
    // The count is data, not a text: the same digits in every language.
    for (const auto &entry : hero_stat_values) {
        // Other cards, if added, keep the value they were given in _single_stat.
        if (entry.first == PLATFORM_STAT_KEY)
            entry.second->setText(QString::number(PLATFORMS().size()));
    }

    // Passes each tile its own current state, so only the wording changes: a tile that is off
    // stays off and shows the new language's text for "closed".
    for (const auto &entry : platform_toggles)
        _set_platform_visual_state(entry.first, entry.second->checked);
}

// The address is built at the moment of the click, so a base address replaced through test_seam is
// followed.
void MainWindow::_open_website()
{
    QDesktopServices::openUrl(QUrl(WEBSITE_URL()));
}
