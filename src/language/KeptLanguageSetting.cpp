/*
 * Converts the list of kept language codes between standard strings and the Qt string list held in
 * the settings, keeping order and duplicates as they are.
 */
#include "language/KeptLanguageSetting.h"

#include <QSettings>
#include <QStringList>

namespace KeptLanguageSetting {

std::vector<std::string> saved(const QSettings* settings)
{
    const QSettings own;
    // A missing key gives an invalid QVariant, whose string list is empty.
    const QStringList stored = (settings ? settings : &own)->value(settingsKey).toStringList();
    std::vector<std::string> codes;
    for (const QString& code : stored)
        codes.push_back(code.toStdString());
    return codes;
}

void save(const std::vector<std::string>& codes)
{
    QStringList stored;
    for (const auto& code : codes)
        stored.push_back(QString::fromStdString(code));
    QSettings().setValue(settingsKey, stored);
}

} // namespace KeptLanguageSetting
