/*
 * Reads and stores the interface language and picks the matching text of a German and English
 * pair. Nothing is cached: the overloads without a flag read the settings at each call, while
 * those with a flag leave them alone. set writes first and then signals, so a receiver that asks
 * for the language already gets the new one.
 */
#include "language/AppLanguage.h"

#include "platform/AppText.h"

#include <QSettings>

namespace AppLanguage {

QString current(const QSettings* defaults)
{
    const QString fallback = QStringLiteral("de");
    if (defaults)
        return defaults->value(settingsKey, fallback).toString();
    return QSettings().value(settingsKey, fallback).toString();
}

bool english(const QSettings* defaults)
{
    return current(defaults) == QLatin1String("en");
}

void set(const QString& code)
{
    // Must be read before the write replaces it. A missing value reads as "de", so storing "de"
    // for the first time signals nothing.
    const QString before = current();
    QSettings().setValue(settingsKey, code);
    if (before != code)
        emit AppLanguageNotifier::instance().changed(code);
}

QString choose(bool english, const std::string& de, const std::string& en)
{
    return QString::fromStdString(AppText::choose(english, de, en));
}

QString choose(bool english, const QString& de, const QString& en)
{
    return english ? en : de;
}

QString choose(bool english, const char* de, const char* en)
{
    return QString::fromUtf8(english ? en : de);
}

QString choose(const QString& de, const QString& en)
{
    return choose(english(), de, en);
}

QString choose(const char* de, const char* en)
{
    return choose(english(), de, en);
}

} // namespace AppLanguage

AppLanguageNotifier& AppLanguageNotifier::instance()
{
    static AppLanguageNotifier notifier;
    return notifier;
}
