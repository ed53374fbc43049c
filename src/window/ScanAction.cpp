#include "window/ScanAction.h"

#include "clean/BundleCleaner.h"
#include "clean/StorageSavingsNotice.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/OwnBundle.h"
#include "platform/WorkerThread.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerDiscovery.h"
#include "window/AppNameOrder.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/TrimWindowState.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace ScanAction {
namespace {

// Runs `apply` on the GUI thread, after everything posted before it; dropped once the window is gone.
template <typename Apply>
void post(const QPointer<TrimWindowState>& state, Apply apply)
{
    QMetaObject::invokeMethod(
        qApp, [state, apply = std::move(apply)]() mutable { if (state) apply(*state); }, Qt::QueuedConnection);
}

void postFoundCount(const QPointer<TrimWindowState>& state, int count)
{
    if (count != 1 && count % 5 != 0)
        return;
    post(state, [count](TrimWindowState& s) {
        const std::string n = std::to_string(count);
        s.setStatus(AppLanguage::choose(s.english(), n + AppText::forCount(count, " Programm gefunden…", " Programme gefunden…"),
                                        n + AppText::forCount(count, " app found…", " apps found…")));
    });
}

void postProgress(const QPointer<TrimWindowState>& state, std::size_t completed, std::size_t total, const std::string& name)
{
    post(state, [completed, total, name](TrimWindowState& s) {
        s.setScanProgress(static_cast<double>(completed) / static_cast<double>(std::max<std::size_t>(total, 1)));
        const std::string done = std::to_string(completed);
        const std::string all = std::to_string(total);
        s.setStatus(AppLanguage::choose(s.english(), done + " von " + all + " geprüft · " + name,
                                        done + " of " + all + " checked · " + name));
    });
}

void complete(TrimWindowState& state, std::vector<AppScan> records, OperationFlag::Hold& operation)
{
    const std::size_t count = records.size();
    state.setScans(std::move(records));
    state.setHasScanned(true);
    state.setSelectedLanguages({});
    state.setSelectedArchitectures({});
    state.setStatus(TrimWindowState::scannedCount(count, state.english()));
    state.setScanProgress(1.0);
    state.setIsScanning(false);
    state.setBusy(false);
    operation.release();

    const std::int64_t potential = StorageSavingsNotice::potential(state.scans(), state.ignoredPaths());
    const bool english = state.english();
    auto& presenter = CleanupCompletionPresenter::shared();
    const QMessageBox* earlier = presenter.activeAlert();
    presenter.present(AppLanguage::choose(english, "Scan abgeschlossen", "Scan complete"),
                      QString::fromStdString(StorageSavingsNotice::scanMessage(potential, english)),
                      AppLanguage::choose(english, "Auswahl ansehen", "View selection"));
    // The notice's only button leads to what it names: the selection and the lists below it. Only
    // the user's answer moves the view; a notice closed by the program leaves it where it was.
    if (QMessageBox* notice = presenter.activeAlert(); notice && notice != earlier && !notice->buttons().isEmpty())
        QObject::connect(notice->buttons().front(), &QAbstractButton::clicked, &state,
                         &TrimWindowState::selectionViewRequested);
}

// A scan that could not finish: the records stay as they were, the window is free again, and the
// status line and a notice say why.
void fail(TrimWindowState& state, const std::string& reason, OperationFlag::Hold& operation)
{
    const bool english = state.english();
    const QString message =
        AppLanguage::choose(english, "Der Scan wurde vorzeitig beendet: ", "The scan ended early: ") + QString::fromStdString(reason);
    state.setStatus(message);
    state.setIsScanning(false);
    state.setBusy(false);
    operation.release();
    CleanupCompletionPresenter::shared().present(
        AppLanguage::choose(english, "Scan nicht abgeschlossen", "Scan not completed"), message, QStringLiteral("OK"));
}

std::vector<AppScan> scanSteps(const QPointer<TrimWindowState>& target, const std::vector<fs::path>& roots,
                               const fs::path& ownURL)
{
    int found = 0;
    const auto apps = BundleScanner::discoverApps(roots, [&] { postFoundCount(target, ++found); }, ownURL);
    auto records = BundleScanner::scanAll(
        apps, [&](std::size_t completed, std::size_t total, const std::string& name) { postProgress(target, completed, total, name); },
        [&](const fs::path& url) {
            AppScan scan = BundleScanner::scanWithPool(url, {}, ownURL);
            BundleCleaner::noteSignatureBefore(scan);
            return scan;
        });
    AppNameOrder::sortByName(records);
    return records;
}

void scanInBackground(QPointer<TrimWindowState> state, std::vector<fs::path> roots, fs::path ownURL, bool english,
                      std::shared_ptr<OperationFlag::Hold> operation)
{
    std::vector<AppScan> records;
    std::optional<std::string> failure;
    try {
        records = scanSteps(state, roots, ownURL);
    } catch (...) {
        failure = localizedDescription(std::current_exception(), english);
    }
    // The hold travels with the result, so the flag falls when the result arrives or is dropped.
    post(state, [records = std::move(records), failure, operation](TrimWindowState& s) mutable {
        if (failure)
            fail(s, *failure, *operation);
        else
            complete(s, std::move(records), *operation);
    });
}

} // namespace

void scanApplications(TrimWindowState& state, Options options)
{
    state.setBusy(true);
    const auto operation = std::make_shared<OperationFlag::Hold>();
    state.setIsScanning(true);
    state.setScanProgress(0);
    state.setStatus(
        AppLanguage::choose(state.english(), "Programme-Ordner werden durchsucht…", "Searching Applications folders…"));

    std::vector<fs::path> roots = options.roots.empty() ? BundleScanner::discoveryRoots() : std::move(options.roots);
    fs::path ownURL = options.ownURL.empty() ? OwnBundle::url() : std::move(options.ownURL);
    try {
        WorkerThread::start(options.startWorker, [state = QPointer<TrimWindowState>(&state), roots = std::move(roots),
                                                  ownURL = std::move(ownURL), english = state.english(), operation] {
            scanInBackground(state, roots, ownURL, english, operation);
        });
    } catch (...) {
        fail(state, localizedDescription(std::current_exception(), state.english()), *operation);
    }
}

} // namespace ScanAction
