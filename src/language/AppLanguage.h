#pragma once
#include <QObject>
#include <QString>

#include <string>

class QSettings;

// The interface language, stored under the user-defaults key "appLanguage", and the one way the Qt
// side picks the German or English text of a pair.
namespace AppLanguage {

inline constexpr const char* settingsKey = "appLanguage";

// The value stored in `defaults` (the application's settings when null); "de" when nothing is stored.
QString current(const QSettings* defaults = nullptr);
// True exactly when the stored value equals "en" (whole string, case-sensitive).
bool english(const QSettings* defaults = nullptr);
// Stores `code` ("de" or "en") and announces the change when the stored value differs.
void set(const QString& code);

// `en` when `english` is true, `de` otherwise: AppText::choose for Qt texts. For a text that must
// keep the language an operation started with.
QString choose(bool english, const QString& de, const QString& en);
QString choose(bool english, const char* de, const char* en);
QString choose(bool english, const std::string& de, const std::string& en);
// `de` or `en` by the language stored at this moment.
QString choose(const QString& de, const QString& en);
QString choose(const char* de, const char* en);

} // namespace AppLanguage

// Tells every view that reads the language when it changed, so all texts are re-worded at once.
class AppLanguageNotifier : public QObject {
    Q_OBJECT
public:
    static AppLanguageNotifier& instance();

signals:
    void changed(const QString& code);

private:
    AppLanguageNotifier() = default;
};
