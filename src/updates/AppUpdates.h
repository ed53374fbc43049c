#pragma once
#include "lifecycle/OperationFlag.h"
#include "updates/LocalizedUpdateDriver.h"
#include "updates/engine/Updater.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>

// The program's one owner of the updater: starts it, mirrors whether a check is possible, offers
// the user's check and the automatic-check setting, and refuses every update activity while a scan
// or cleanup runs. GUI thread only.
class AppUpdates : public QObject, public UpdaterDelegate {
    Q_OBJECT
public:
    static constexpr const char* errorDomain = "Brindlewerk.Update";

    // Where the controller's parts come from; the shared instance uses the running program's bundle.
    struct Setup {
        std::filesystem::path bundle;                // host and application bundle
        UpdaterEnvironment environment;
        std::optional<QString> version, build;       // for the driver; the bundle's own when absent
    };

    // The single instance, created (and its updater started) on first use.
    static AppUpdates& shared();

    // Creates the driver and the updater; starts the updater only when `bundle` ends in ".app",
    // showing a start failure in the driver's error panel.
    explicit AppUpdates(Setup setup, QObject* parent = nullptr);
    ~AppUpdates() override;

    bool canCheck() const { return canCheck_; }
    // The shared OperationFlag, raised by the scan and cleanup actions; its changes are published here.
    bool operationInProgress() const { return OperationFlag::shared().running(); }

    // The updater's own setting; writing announces the change before it is made.
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

    // The user's check; does nothing (no panel) while an operation is in progress.
    void check();
    // Throws UpdateError (domain "Brindlewerk.Update", code 1) while an operation is in progress.
    void requireIdle() const;

    // UpdaterDelegate: both answer with requireIdle(). After a refusal one background check runs
    // when the operation has ended.
    void mayCheckForUpdates() override;
    void shouldProceedWithUpdate(const UpdateItem& item) override;

    Updater& updater() { return *updater_; }
    LocalizedUpdateDriver& driver() { return *driver_; }

signals:
    // Before any published value (canCheck, operationInProgress, automaticChecks) changes.
    void willChange();
    // After it changed.
    void changed();

private:
    void setCanCheck(bool value);
    void refuseWhileBusy();
    void operationChanged();

    std::unique_ptr<LocalizedUpdateDriver> driver_;
    std::unique_ptr<Updater> updater_;
    bool canCheck_ = false;
    bool checkWhenIdle_ = false;
};
