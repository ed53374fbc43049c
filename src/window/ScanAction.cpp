/*
 * Runs a scan in three stages: scanApplications marks the window busy and starts a worker,
 * scanInBackground finds and scans the apps there, and complete or fail applies the outcome on the
 * GUI thread. The worker does not touch the window's state itself; what it has to show goes
 * through post, which queues a function for the GUI thread. A shared operation hold passes through
 * all the stages and is released at the end of either path. Exceptions become a text for fail, so
 * the window does not stay busy after an error.
 */
#include "window/ScanAction.h"

#include "clean/BundleCleaner.h"
#include "clean/RemovalMemory.h"
#include "clean/StorageSavingsNotice.h"
#include "lifecycle/CleanupRun.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/OwnBundle.h"
#include "platform/WorkerThread.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerDiscovery.h"
#include "scan/HostArchitecture.h"
#include "window/AppNameOrder.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/KeptLanguagesCard.h"
#include "window/TrimWindowState.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace ScanAction {
namespace {

// Runs `apply` on the GUI thread, after everything posted before it; dropped once the window is gone.
template <typename Apply>
void post(const QPointer<TrimWindowState>& state, Apply apply)
{
    // The application is the context object, so the call is delivered even when the window is
    // gone. The pointer is then tested on the GUI thread, where the window lives, and not on the
    // worker. The lambda is mutable so that apply can move its captures on.
    QMetaObject::invokeMethod(
        qApp, [state, apply = std::move(apply)]() mutable { if (state) apply(*state); }, Qt::QueuedConnection);
}

void postFoundCount(const QPointer<TrimWindowState>& state, int count)
{
    // Reports the first find and then every fifth, which keeps the event queue short: with 12 apps
    // the status shows 1, 5 and 10.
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
        // The lower bound of 1 avoids dividing zero by zero when there is nothing to scan; 3 of 12
        // gives 0.25.
        s.setScanProgress(static_cast<double>(completed) / static_cast<double>(std::max<std::size_t>(total, 1)));
        const std::string done = std::to_string(completed);
        const std::string all = std::to_string(total);
        s.setStatus(AppLanguage::choose(s.english(), done + " von " + all + " geprüft · " + name,
                                        done + " of " + all + " checked · " + name));
    });
}

// The apps that came back, by record id, and the memory's notice when it was damaged.
struct CameBack {
    std::map<std::string, RemovalMemory::CameBack> apps;
    std::optional<std::string> setAside;
};

// Runs on the worker, as it loads the memory from disk. The result holds plain values, so it can
// be handed to the GUI thread.
CameBack cameBackAmong(const std::vector<AppScan>& records, const fs::path& memory)
{
    const RemovalMemory::Loaded loaded = RemovalMemory::load(memory);
    CameBack back{RemovalMemory::cameBackAmong(records, loaded.entries, HostArchitecture::current()), std::nullopt};
    if (loaded.setAside)
        back.setAside = loaded.setAside->string();
    return back;
}

// Marks the apps that came back and selects them again with their choices of then; ignored apps are
// left alone. Returns how many were selected.
std::size_t selectCameBack(TrimWindowState& state, const CameBack& back)
{
    std::set<std::string> marked, languages, architectures;
    for (const auto& scan : state.scans()) {
        const auto found = back.apps.find(scan.id);
        // An ignored app is neither marked nor counted, even if its content came back.
        if (found == back.apps.end() || state.isIgnored(scan))
            continue;
        marked.insert(scan.id);
        // The two choices are independent: an app that came back with languages only enters the
        // marked and languages sets, and counts once in the result.
        if (found->second.languages)
            languages.insert(scan.id);
        if (found->second.architecture)
            architectures.insert(scan.id);
    }
    // The sets are handed over even when empty, so selections made for the earlier results do not
    // carry over to the new ones.
    state.setCameBack(marked);
    state.setSelectedLanguages(std::move(languages));
    state.setSelectedArchitectures(std::move(architectures));
    return marked.size();
}

void complete(TrimWindowState& state, std::vector<AppScan> records, const CameBack& back, OperationFlag::Hold& operation)
{
    // Taken before the records are moved into the state, as the vector can't be relied on for its
    // size afterwards.
    const std::size_t count = records.size();
    state.setScans(std::move(records));
    state.setHasScanned(true);
    // Looks through the state's own scans, so the new records must already be in place.
    const std::size_t cameBack = selectCameBack(state, back);
    state.setStatus(TrimWindowState::scannedCount(count, state.english()));
    state.setScanProgress(1.0);
    state.setIsScanning(false);
    state.setBusy(false);
    // The window is free and the hold released before the notice appears, so the notice does not
    // prolong the operation.
    operation.release();

    // Computed from the state, because the records were moved there, and with ignored apps taken
    // into account.
    const std::int64_t potential = StorageSavingsNotice::potential(state.scans(), state.ignoredPaths());
    const bool english = state.english();
    auto& presenter = CleanupCompletionPresenter::shared();
    // Remembered so that the button is connected only if present brings up a different alert.
    // Otherwise an alert already on screen would get this scan's action on its button.
    const QMessageBox* earlier = presenter.activeAlert();
    std::string message = StorageSavingsNotice::scanMessage(potential, english);
    if (cameBack > 0)
        message += "\n\n" + RemovalMemory::cameBackSummary(cameBack, english);
    if (back.setAside)
        message += "\n\n" + RemovalMemory::setAsideNotice(*back.setAside, english);
    presenter.present(AppLanguage::choose(english, "Scan abgeschlossen", "Scan complete"),
                      QString::fromStdString(message),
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
    // The same order as in complete: the window is freed and the hold released before the notice.
    // The progress value stays where the last report left it.
    state.setIsScanning(false);
    state.setBusy(false);
    operation.release();
    CleanupCompletionPresenter::shared().present(
        AppLanguage::choose(english, "Scan nicht abgeschlossen", "Scan not completed"), message, QStringLiteral("OK"));
}

std::vector<AppScan> scanSteps(const QPointer<TrimWindowState>& target, const std::vector<fs::path>& roots,
                               const fs::path& ownURL)
{
    // Counts across calls of the discovery callback, which passes no number of its own.
    int found = 0;
    const auto apps = BundleScanner::discoverApps(roots, [&] { postFoundCount(target, ++found); }, ownURL);
    auto records = BundleScanner::scanAll(
        apps, [&](std::size_t completed, std::size_t total, const std::string& name) { postProgress(target, completed, total, name); },
        [&](const fs::path& url) {
            AppScan scan = BundleScanner::scanWithPool(url, {}, ownURL);
            BundleCleaner::noteSignatureBefore(scan);
            return scan;
        });
    // Sorted here on the worker, so the GUI thread receives the list in its final order.
    AppNameOrder::sortByName(records);
    return records;
}

void scanInBackground(QPointer<TrimWindowState> state, std::vector<fs::path> roots, fs::path ownURL, fs::path memory,
                      bool english, std::shared_ptr<OperationFlag::Hold> operation)
{
    std::vector<AppScan> records;
    CameBack back;
    std::optional<std::string> failure;
    // The lookup of returned apps is inside the same block as the scan, so an error there also
    // ends in fail and the finished records are not applied.
    try {
        records = scanSteps(state, roots, ownURL);
        // An empty path means there is no memory to consult; back then stays empty and no app is
        // marked.
        if (!memory.empty())
            back = cameBackAmong(records, memory);
    } catch (...) {
        failure = localizedDescription(std::current_exception(), english);
    }
    // The hold travels with the result, so the flag falls when the result arrives or is dropped.
    post(state, [records = std::move(records), back = std::move(back), failure, operation](TrimWindowState& s) mutable {
        // Exactly one of the two runs, and each clears the busy state and releases the hold.
        if (failure)
            fail(s, *failure, *operation);
        else
            complete(s, std::move(records), back, *operation);
    });
}

} // namespace

void scanApplications(TrimWindowState& state, Options options)
{
    state.setBusy(true);
    // Shared, because this function, the worker's function and the queued completion all keep a
    // reference to the same hold.
    const auto operation = std::make_shared<OperationFlag::Hold>();
    state.setIsScanning(true);
    state.setScanProgress(0);
    state.setStatus(
        AppLanguage::choose(state.english(), "Programme-Ordner werden durchsucht…", "Searching Applications folders…"));

    // Empty options are replaced here, before the worker starts, so the thread gets finished
    // values and reads no options.
    std::vector<fs::path> roots = options.roots.empty() ? BundleScanner::discoveryRoots() : std::move(options.roots);
    fs::path ownURL = options.ownURL.empty() ? OwnBundle::url() : std::move(options.ownURL);
    // Stays empty when there is no default either, which turns off the lookup of returned apps.
    fs::path memory = options.memory.empty() ? CleanupRun::defaultMemory().value_or(fs::path()) : std::move(options.memory);
    // Comes before the worker starts, so that the scan sees the saved languages.
    KeptLanguagesCard::applySaved();
    try {
        // The language is copied in because the worker must not ask the state for it. A failure on
        // the worker is therefore described in the language at the start, while complete uses the
        // one in force when the result arrives.
        WorkerThread::start(options.startWorker, [state = QPointer<TrimWindowState>(&state), roots = std::move(roots),
                                                  ownURL = std::move(ownURL), memory = std::move(memory),
                                                  english = state.english(), operation] {
            scanInBackground(state, roots, ownURL, memory, english, operation);
        });
    } catch (...) {
        // If the worker can't be started, no completion will ever be queued, so the failure is
        // applied directly; this is already the GUI thread.
        fail(state, localizedDescription(std::current_exception(), state.english()), *operation);
    }
}

} // namespace ScanAction
