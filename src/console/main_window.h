#pragma once

#include <memory>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QVector>

class LanguageSelector;
class LoginWindow;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ToggleSwitch;

// The protection console.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

    // Insertion-ordered map keyed by name; the platform maps iterate in PLATFORMS order.
    template<typename T> class OrderedMap
    {
    public:
        // Replaces an existing entry in place, else appends.
        void insert(const QString &key, T value)
        {
            for (auto &entry : entries) {
                if (entry.first == key) {
                    entry.second = value;
                    return;
                }
            }
            entries.append({ key, value });
        }
        // T{} (a null pointer) when the key is absent.
        T value(const QString &key) const
        {
            for (const auto &entry : entries) {
                if (entry.first == key)
                    return entry.second;
            }
            return T {};
        }
        int size() const { return int(entries.size()); }
        auto begin() const { return entries.begin(); }
        auto end() const { return entries.end(); }

    private:
        QVector<QPair<QString, T>> entries;
    };

public:
    explicit MainWindow(const QString &account, const QString &language_label = QString());
    ~MainWindow() override;

    void _build_ui();
    void _set_language(const QString &language);
    void _apply_language();
    QFrame *_single_stat(const QString &label_key, const QString &value);
    QFrame *_single_platform_tile(const QString &platform);
    std::unique_ptr<QWidget> _platform_icon_asset(const QString &platform, int size);
    void _open_website();
    void _logout();

    void _toggle_all_protection(bool checked);
    // Pass update_global = false when changing several tiles in a row, then call
    // _refresh_global_status once; until then the summary and the master switch lag behind the
    // tiles.
    void _set_platform_state(const QString &platform, bool checked, bool update_global = true);
    void _set_platform_visual_state(const QString &platform, bool checked);
    void _refresh_global_status();

    QString account;
    // A label as listed by LANGUAGES, such as Español, not a locale code; ::tr looks texts up by
    // it.
    QString language_label;
    // The sign-in window opened by Exit; kept so that it outlives this closed console.
    std::unique_ptr<LoginWindow> login_window;
    // The three platform maps share their keys, and _single_platform_tile fills them together.
    OrderedMap<ToggleSwitch *> platform_toggles;
    OrderedMap<QLabel *> platform_status_labels;
    OrderedMap<QLabel *> platform_status_dots;
    OrderedMap<QLabel *> hero_stat_keys;
    OrderedMap<QLabel *> hero_stat_values;

    // The pointers from here on are null until _build_ui has run.
    QLabel *compact_title = nullptr;
    QLabel *compact_subtitle = nullptr;
    QPushButton *logout_button = nullptr;
    LanguageSelector *language_select = nullptr;
    QLabel *hero_status_title = nullptr;
    QLabel *hero_status_badge = nullptr;
    QLabel *hero_status_desc = nullptr;
    QLabel *switch_label = nullptr;
    // Shows a derived state: on when every tile is on, otherwise off.
    ToggleSwitch *global_switch = nullptr;
    QLabel *global_switch_status = nullptr;
    QLabel *platform_title = nullptr;
    QLabel *platform_hint = nullptr;
    QPushButton *website_button = nullptr;

private:
    void _build_header(QWidget *shell, QVBoxLayout *root);
    QFrame *_build_hero(QWidget *shell);
    void _build_hero_summary(QFrame *hero, QHBoxLayout *hero_layout);
    QFrame *_build_switch_card(QFrame *hero);
    QFrame *_build_platform_panel(QWidget *shell);
    QFrame *_build_footer(QWidget *shell);
};
