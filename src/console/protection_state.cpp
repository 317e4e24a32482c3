// The protection state of the console. It lives only in the tile switches: nothing here is sent, written
// or saved. Every switch change from code is silent, so no slot here is re-entered by its own updates.

#include "console/main_window.h"
#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/style.h"
#include "widgets/toggle_switch.h"

#include <QLabel>

// Treats the master as a command and the tiles as the state. The new value is copied to every
// tile, and the recount then finds all or none enabled, which agrees with the position the master
// has just taken.
void MainWindow::_toggle_all_protection(bool checked)
{
    for (const auto &entry : platform_toggles) {
        // Set before the call below, whose own comparison then finds the switch already right and
        // only updates the label and dot.
        entry.second->set_checked(checked);
        _set_platform_state(entry.first, checked, false);
    }
    // One summary for the whole master change, not one per tile.
    _refresh_global_status();
}

// The common path for a click on a tile and for a master change. After a click the switch already
// holds the new value, so the comparison skips set_checked. For an unknown platform the lookups
// give null and no tile is touched.
void MainWindow::_set_platform_state(const QString &platform, bool checked, bool update_global)
{
    ToggleSwitch *toggle = platform_toggles.value(platform);
    if (toggle && toggle->checked != checked)
        toggle->set_checked(checked);
    _set_platform_visual_state(platform, checked);
    if (update_global)
        _refresh_global_status();
}

// Updates the look of one tile without touching its switch, so _apply_language can also use it
// just to change the wording.
void MainWindow::_set_platform_visual_state(const QString &platform, bool checked)
{
    if (QLabel *status = platform_status_labels.value(platform)) {
        status->setText(
            ::tr(language_label, checked ? QStringLiteral("protecting") : QStringLiteral("closed")));
        // The object name selects the style rule, so it changes along with the text. These labels
        // therefore cannot be looked up by one fixed object name.
        status->setObjectName(checked ? QStringLiteral("successText") : QStringLiteral("inactiveText"));
        repolish(status);
    }
    if (QLabel *dot = platform_status_dots.value(platform)) {
        dot->setObjectName(checked ? QStringLiteral("statusDot") : QStringLiteral("statusDotOff"));
        repolish(dot);
    }
}

// Recounts the switches on each call, so there is no stored counter to drift from them. With nine
// tiles, 9 enabled gives the on texts, 1 to 8 the partial ones and 0 the off ones.
void MainWindow::_refresh_global_status()
{
    int enabled_count = 0;
    for (const auto &entry : platform_toggles) {
        if (entry.second->checked)
            ++enabled_count;
    }
    // With no tiles at all, 0 == 0 counts as all enabled, so the order of the branches below
    // matters.
    const bool all_enabled = enabled_count == platform_toggles.size();
    const bool any_enabled = enabled_count > 0;

    // Turning one of nine tiles off gives 8 != 9 and moves the master to off while eight stay on.
    // The next click on the master then turns everything on.
    if (global_switch->checked != all_enabled)
        global_switch->set_checked(all_enabled);

    const QString &language = language_label;
    // Widened to qint64, the value type of TrValues. The total comes from the list and the enabled
    // count from the map; they match because each platform has one tile.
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
        // With five of nine tiles on, {enabled} becomes 5 and {total} becomes 9.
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
    // Title, description and hint keep their object names in all three cases, so new text is
    // enough for them.
    repolish(global_switch_status);
}
