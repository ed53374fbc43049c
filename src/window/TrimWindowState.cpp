/*
 * Holds the state behind the window and announces its changes: scans, selections, ignored paths,
 * status, page and progress. Most setters go through assign(), which stores a value and then emits
 * its own signal followed by changed(), both only if the value differs. The lists for the pages
 * are not stored but filtered from scans_ on each call. Selections are sets of scan ids, while
 * ignoring goes by standardized path and is kept in QSettings.
 */
#include "window/TrimWindowState.h"

#include "language/AppLanguage.h"
#include "platform/AppText.h"
#include "platform/ByteCount.h"
#include "scan/HostArchitecture.h"
#include "scan/PathPolicy.h"
#include "scan/RetainedArchitecture.h"
#include "window/AppNameOrder.h"
#include "window/LocalizedAppTitle.h"

#include <QApplication>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace {

// Assigns and announces a field only when its value really changes.
template <typename Value, typename Signal>
void assign(TrimWindowState* state, Value& field, Value value, Signal signal)
{
    // The field is stored before either signal, so a listener reads the new value. The specific
    // signal comes first, the general changed() second.
    if (field == value)
        return;
    field = std::move(value);
    emit(state->*signal)();
    emit state->changed();
}

std::set<std::string> storedIgnoredPaths()
{
    std::set<std::string> paths;
    // A missing key yields an empty list and so an empty set. QSettings() finds its store by the
    // application's organisation and name, which must be set before a state is constructed.
    for (const QString& path : QSettings().value(TrimWindowState::ignoredPathsKey).toStringList())
        paths.insert(path.toStdString());
    return paths;
}

} // namespace

TrimWindowState::TrimWindowState(QObject* parent, HostArchitectureSource host)
    : QObject(parent), host_(std::move(host)), ignoredPaths_(storedIgnoredPaths()),
      status_(QStringLiteral("Bereit zum Scannen"))
{
    // This only passes the news on. Re-wording the title and the status is the job of
    // languageChanged().
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, [this] {
        emit appLanguageChanged();
        emit changed();
    });
}

QString TrimWindowState::appLanguage() const
{
    return AppLanguage::current();
}

void TrimWindowState::setAppLanguage(const QString& code)
{
    // Nothing is emitted here; the signals follow from the notifier connected in the constructor.
    AppLanguage::set(code);
}

bool TrimWindowState::english() const
{
    return AppLanguage::english();
}

void TrimWindowState::setScans(std::vector<AppScan> scans)
{
    // The list is not compared, so each call announces a change. The selected ids stay as they
    // are, even those whose record is gone.
    scans_ = std::move(scans);
    emit scansChanged();
    emit changed();
}

void TrimWindowState::setSelectedLanguages(std::set<std::string> ids)
{
    assign(this, selectedLanguages_, std::move(ids), &TrimWindowState::selectedLanguagesChanged);
}

void TrimWindowState::setSelectedArchitectures(std::set<std::string> ids)
{
    assign(this, selectedArchitectures_, std::move(ids), &TrimWindowState::selectedArchitecturesChanged);
}

void TrimWindowState::setCameBack(std::set<std::string> ids)
{
    assign(this, cameBack_, std::move(ids), &TrimWindowState::cameBackChanged);
}

void TrimWindowState::setBackup(bool backup)
{
    assign(this, backup_, backup, &TrimWindowState::backupChanged);
}

void TrimWindowState::setStatus(const QString& status, bool failed)
{
    // With an unchanged text assign() would stay silent, so a change of the failed flag alone,
    // such as the same message turning into an error, is announced by hand.
    if (statusFailed_ != failed && status_ == status) {
        statusFailed_ = failed;
        emit statusChanged();
        emit changed();
        return;
    }
    // Stored before the text, so a listener to statusChanged finds flag and text already matching.
    statusFailed_ = failed;
    assign(this, status_, status, &TrimWindowState::statusChanged);
}

void TrimWindowState::setHasScanned(bool hasScanned)
{
    assign(this, hasScanned_, hasScanned, &TrimWindowState::hasScannedChanged);
}

void TrimWindowState::setIsScanning(bool isScanning)
{
    assign(this, isScanning_, isScanning, &TrimWindowState::isScanningChanged);
}

void TrimWindowState::setScanProgress(double progress)
{
    // NaN is caught first because clamp would let it through, and as it never equals itself,
    // assign() would announce it every time. Otherwise 1.2 is held at 1 and -0.1 at 0.
    const double held = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    assign(this, scanProgress_, held, &TrimWindowState::scanProgressChanged);
}

void TrimWindowState::setCleanupReport(std::optional<TrimReport> report)
{
    // Announced on every call without a comparison; an empty optional clears the report.
    cleanupReport_ = std::move(report);
    emit cleanupReportChanged();
    emit changed();
}

void TrimWindowState::setConfirm(bool confirm)
{
    assign(this, confirm_, confirm, &TrimWindowState::confirmChanged);
}

void TrimWindowState::setPage(WindowPage page)
{
    if (page_ == page)
        return;
    // Read before page_ changes, so the comparison further down can tell whether the info page was
    // entered or left. Between two pages that give the same answer, showInfoChanged is not
    // emitted.
    const bool wasInfo = showInfo();
    page_ = page;
    // What an earlier page reported (a restore, a deletion) does not belong to the next one.
    if (!busy_)
        showRestingStatus();
    emit pageChanged();
    if (wasInfo != showInfo())
        emit showInfoChanged();
    emit changed();
}

void TrimWindowState::setShowInfo(bool showInfo)
{
    // Passing false leads to the applications page whichever page is open.
    setPage(showInfo ? WindowPage::info : WindowPage::applications);
}

void TrimWindowState::setBusy(bool busy)
{
    assign(this, busy_, busy, &TrimWindowState::busyChanged);
}

void TrimWindowState::setCleaning(bool cleaning)
{
    assign(this, cleaning_, cleaning, &TrimWindowState::cleaningChanged);
}

std::string TrimWindowState::host() const
{
    // The source handed to the constructor takes precedence over the real machine and is asked
    // again on each call.
    return host_ ? host_() : HostArchitecture::current();
}

std::string TrimWindowState::standardizedPath(const AppScan& scan) const
{
    // This is the form in which ignored paths are stored and looked up. Ignoring, unignoring and
    // testing have to share it, or the same app would not be found again.
    return PathPolicy::standardized(scan.url).string();
}

bool TrimWindowState::isIgnored(const AppScan& scan) const
{
    return ignoredPaths_.contains(standardizedPath(scan));
}

std::vector<AppScan> TrimWindowState::filtered(const std::function<bool(const AppScan&)>& keep, bool byName) const
{
    // The matches are copied, so the result stays valid when scans_ is replaced. Unless sorted by
    // name, they keep the order of the scan.
    std::vector<AppScan> result;
    for (const AppScan& scan : scans_) {
        if (keep(scan))
            result.push_back(scan);
    }
    if (byName)
        AppNameOrder::sortByName(result);
    return result;
}

std::vector<AppScan> TrimWindowState::languageApps() const
{
    return filtered([this](const AppScan& scan) { return scan.hasRemovableLanguages() && !isIgnored(scan); }, true);
}

std::vector<AppScan> TrimWindowState::architectureApps() const
{
    // Asked once per call rather than once per record. Capturing it by reference is fine, as
    // filtered() has finished with the lambda before this method returns.
    const std::string machine = host();
    return filtered(
        [&](const AppScan& scan) { return scan.universal(machine) && !isIgnored(scan); }, true);
}

std::vector<AppScan> TrimWindowState::retainedApps() const
{
    const std::string machine = host();
    return filtered([&](const AppScan& scan) { return !isIgnored(scan) && RetainedArchitecture::applies(scan, machine); },
                    false);
}

std::vector<AppScan> TrimWindowState::languagesKeptApps() const
{
    // An app with scan issues is left out here, since appsWithIssues() lists it.
    return filtered(
        [this](const AppScan& scan) { return scan.issues.empty() && scan.languageBlockReason() && !isIgnored(scan); },
        true);
}

std::vector<AppScan> TrimWindowState::ignoredApps() const
{
    return filtered([this](const AppScan& scan) { return isIgnored(scan); }, true);
}

std::vector<AppScan> TrimWindowState::appsWithIssues() const
{
    // Unlike the other lists, this one does not look at ignored paths, so an ignored app with
    // issues still appears.
    return filtered([](const AppScan& scan) { return !scan.issues.empty(); }, false);
}

int TrimWindowState::issueCount() const
{
    // Uses the same condition as appsWithIssues(), and the two must stay alike, because the scan
    // card shows this kind of number beside that list.
    return int(std::count_if(scans_.begin(), scans_.end(), [](const AppScan& scan) { return !scan.issues.empty(); }));
}

bool TrimWindowState::isSelected(const AppScan& scan, RowKind kind) const
{
    const auto& ids = kind == RowKind::languages ? selectedLanguages_ : selectedArchitectures_;
    return ids.contains(scan.id);
}

void TrimWindowState::updateSelection(const AppScan& scan, RowKind kind, bool checked)
{
    // Works on a copy and hands it to the setter, so ticking an app that is already selected
    // leaves the set equal and announces nothing.
    std::set<std::string> ids = kind == RowKind::languages ? selectedLanguages_ : selectedArchitectures_;
    if (checked)
        ids.insert(scan.id);
    else
        ids.erase(scan.id);
    if (kind == RowKind::languages)
        setSelectedLanguages(std::move(ids));
    else
        setSelectedArchitectures(std::move(ids));
}

void TrimWindowState::selectAll()
{
    if (busy_)
        return;
    // Both sets start empty and replace the old selection rather than adding to it. Ignored apps
    // cannot get in, because the two lists skip them, and an app found in both lists is selected
    // for both cleanups.
    std::set<std::string> languages;
    for (const AppScan& scan : languageApps())
        languages.insert(scan.id);
    std::set<std::string> architectures;
    for (const AppScan& scan : architectureApps())
        architectures.insert(scan.id);
    setSelectedLanguages(std::move(languages));
    setSelectedArchitectures(std::move(architectures));
}

void TrimWindowState::clearSelection()
{
    if (busy_)
        return;
    setSelectedLanguages({});
    setSelectedArchitectures({});
}

void TrimWindowState::ignore(const AppScan& scan)
{
    // insert() reports whether the path is new. A path already ignored is neither stored nor
    // announced again, but the app is still deselected below.
    if (ignoredPaths_.insert(standardizedPath(scan)).second) {
        storeIgnoredPaths();
        emit ignoredPathsChanged();
        emit changed();
    }
    // Needed because the estimate and the count go by the selected ids alone and would otherwise
    // still include an app that is no longer listed.
    std::set<std::string> languages = selectedLanguages_;
    languages.erase(scan.id);
    setSelectedLanguages(std::move(languages));
    std::set<std::string> architectures = selectedArchitectures_;
    architectures.erase(scan.id);
    setSelectedArchitectures(std::move(architectures));
}

void TrimWindowState::unignore(const AppScan& scan)
{
    // Nothing was erased, so there is nothing to store or announce. After a real removal the app
    // returns to the lists, but its former selection does not.
    if (ignoredPaths_.erase(standardizedPath(scan)) == 0)
        return;
    storeIgnoredPaths();
    emit ignoredPathsChanged();
    emit changed();
}

void TrimWindowState::storeIgnoredPaths()
{
    // std::set keeps byte order, so the stored list is sorted whatever the order of ignoring.
    QStringList sorted;
    for (const std::string& path : ignoredPaths_)
        sorted << QString::fromStdString(path);
    QSettings().setValue(ignoredPathsKey, sorted);
}

std::int64_t TrimWindowState::selectedEstimate() const
{
    std::int64_t total = 0;
    // The two savings are added separately: an app with 30 MB of languages and 50 MB of thinning
    // counts 80 MB if selected for both. A selected id without a record adds nothing.
    for (const AppScan& scan : scans_) {
        if (selectedLanguages_.contains(scan.id))
            total += scan.languageBytes;
        if (selectedArchitectures_.contains(scan.id))
            total += scan.thinningBytes;
    }
    return total;
}

int TrimWindowState::selectionCount() const
{
    // Counts cleanups, not apps, so one app selected in both sets counts as two.
    return int(selectedLanguages_.size() + selectedArchitectures_.size());
}

QString TrimWindowState::selectionCountText() const
{
    return QString::number(selectionCount()) + AppLanguage::choose(" ausgewählt", " selected");
}

QString TrimWindowState::bytes(std::int64_t value) const
{
    return bytes(value, english());
}

QString TrimWindowState::bytes(std::int64_t value, bool english)
{
    // Takes the language as an argument and reads no state; the overload above fills in the
    // current one.
    return QString::fromStdString(ByteCount::text(value, english));
}

QString TrimWindowState::scannedCount(std::size_t count, bool english)
{
    const auto n = static_cast<std::int64_t>(count);
    return QString::number(count) + AppLanguage::choose(english,
        AppText::forCount(n, " Programm geprüft", " Programme geprüft"), AppText::forCount(n, " app scanned", " apps scanned"));
}

void TrimWindowState::windowShown(const QIcon& applicationIcon)
{
    // A null icon leaves the present one in place instead of clearing it.
    if (!applicationIcon.isNull())
        QApplication::setWindowIcon(applicationIcon);
    updateLocalizedAppTitle();
    // The constructor sets the German text, and this puts it into the chosen language. In German
    // the text is the same, so the wording alone causes no signal.
    setStatus(AppLanguage::choose("Bereit zum Scannen", "Ready to scan"));
}

void TrimWindowState::languageChanged()
{
    updateLocalizedAppTitle();
    // While something is running its message stays, even in the earlier language, rather than
    // being replaced by the resting text.
    if (!busy_)
        showRestingStatus();
}

void TrimWindowState::showRestingStatus()
{
    // Says nothing about work in progress, so both callers check busy_ first. After a scan it
    // gives the number of scanned apps, before one the invitation to scan.
    if (hasScanned_)
        setStatus(scannedCount(scans_.size(), english()));
    else
        setStatus(AppLanguage::choose("Bereit zum Scannen", "Ready to scan"));
}
