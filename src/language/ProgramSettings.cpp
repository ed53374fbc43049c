/*
 * Sets the process-wide names that a default-constructed QSettings looks up, so use must run
 * before such an object is created.
 */
#include "language/ProgramSettings.h"

#include "platform/BWKProduct.h"

#include <QCoreApplication>

namespace ProgramSettings {

void use()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brindlewerk"));
    QCoreApplication::setApplicationName(QString::fromLatin1(BWKProduct::name));
}

} // namespace ProgramSettings
