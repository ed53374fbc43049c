/*
 * Goes through the default QSettings on each call, so current() and english() follow set() without
 * a cached copy.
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
    QSettings().setValue(settingsKey, code);
}

} // namespace AppLanguage
