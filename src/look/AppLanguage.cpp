/*
 * Reads and writes the language code straight through QSettings on each call, keeping no copy, and
 * signals only a real change.
 */
#include "window/AppLanguage.h"

#include <QSettings>

namespace AppLanguage {

QString current()
{
    return QSettings().value(settingsKey, QStringLiteral("de")).toString();
}

bool english()
{
    return current() == QLatin1String("en");
}

void set(const QString& code)
{
    // Read before the write, because afterwards the old value is gone and nothing could be
    // compared.
    const QString before = current();
    QSettings().setValue(settingsKey, code);
    if (before != code)
        emit AppLanguageNotifier::instance().changed(code);
}

QString choose(const QString& de, const QString& en)
{
    return english() ? en : de;
}

} // namespace AppLanguage

AppLanguageNotifier& AppLanguageNotifier::instance()
{
    static AppLanguageNotifier notifier;
    return notifier;
}
