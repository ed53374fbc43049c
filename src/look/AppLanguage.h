#pragma once
#include <QObject>
#include <QString>

// The interface language, stored under the user-defaults key "appLanguage".
namespace AppLanguage {

inline constexpr const char* settingsKey = "appLanguage";

// The stored value; "de" when nothing is stored.
QString current();
// True exactly when the stored value equals "en" (whole string, case-sensitive).
bool english();
// Stores `code` ("de" or "en") and announces the change when the stored value differs.
void set(const QString& code);
// `de` or `en` by the language stored at this moment, like AppText::choose for Qt texts.
QString choose(const QString& de, const QString& en);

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
