#include "updates/AppUpdates.h"

#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"

#include <utility>

AppUpdates& AppUpdates::shared()
{
    // Lives until the program ends; a function-local static is created once even under a race.
    static AppUpdates* const instance = new AppUpdates(Setup{OwnBundle::url(), {}, std::nullopt, std::nullopt});
    return *instance;
}

AppUpdates::AppUpdates(Setup setup, QObject* parent) : QObject(parent)
{
    // The driver describes the bundle being updated, which for the program is its own bundle.
    driver_ = std::make_unique<LocalizedUpdateDriver>(
        nullptr, setup.version.value_or(LocalizedUpdateDriver::shown(BWKVersion::shortVersionIn(setup.bundle))),
        setup.build.value_or(LocalizedUpdateDriver::shown(BWKVersion::buildIn(setup.bundle))));
    updater_ = std::make_unique<Updater>(setup.bundle, setup.bundle, *driver_, this, std::move(setup.environment));
    connect(updater_.get(), &Updater::canCheckForUpdatesChanged, this, &AppUpdates::setCanCheck);
    setCanCheck(updater_->canCheckForUpdates());
    connect(&OperationFlag::shared(), &OperationFlag::willChange, this, &AppUpdates::willChange);
    connect(&OperationFlag::shared(), &OperationFlag::changed, this, &AppUpdates::changed);
    connect(&OperationFlag::shared(), &OperationFlag::changed, this, &AppUpdates::operationChanged);
    if (setup.bundle.extension() != ".app")
        return;   // not running from a bundle: nothing to update
    try {
        updater_->start();
    } catch (const UpdateError& error) {
        driver_->showError(error, [] {});
    }
}

AppUpdates::~AppUpdates()
{
    // The updater refers to the driver and to this delegate; it goes first.
    updater_.reset();
}

bool AppUpdates::automaticChecks() const
{
    return updater_->automaticallyChecks();
}

void AppUpdates::setAutomaticChecks(bool on)
{
    emit willChange();
    updater_->setAutomaticallyChecks(on);
    emit changed();
}

void AppUpdates::check()
{
    if (operationInProgress())
        return;
    updater_->checkForUpdates();
}

void AppUpdates::requireIdle() const
{
    if (!operationInProgress())
        return;
    throw UpdateError{QString::fromLatin1(errorDomain), 1,
                      driver_->text(QStringLiteral("Bitte den laufenden Vorgang abschließen."),
                                    QStringLiteral("Please finish the current operation.")),
                      {}};
}

void AppUpdates::mayCheckForUpdates()
{
    refuseWhileBusy();
}

void AppUpdates::shouldProceedWithUpdate(const UpdateItem&)
{
    refuseWhileBusy();
}

void AppUpdates::refuseWhileBusy()
{
    if (operationInProgress())
        checkWhenIdle_ = true;
    requireIdle();
}

// A refused check or installation is not left to the next scheduled check a day later: one check
// runs as soon as the operation has ended, and offers the update again if there is one.
void AppUpdates::operationChanged()
{
    if (operationInProgress() || !std::exchange(checkWhenIdle_, false))
        return;
    // Queued, so the action that ended its operation has finished its own change first.
    QMetaObject::invokeMethod(this, [this] {
        if (operationInProgress())
            checkWhenIdle_ = true;   // the next operation began meanwhile; wait for its end
        else
            updater_->checkInBackground();
    }, Qt::QueuedConnection);
}

void AppUpdates::setCanCheck(bool value)
{
    if (value == canCheck_)
        return;
    emit willChange();
    canCheck_ = value;
    emit changed();
}
