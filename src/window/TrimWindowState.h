#pragma once
#include "clean/TrimReport.h"
#include "scan/AppScan.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The kind of a selectable row: language removal or architecture removal.
enum class RowKind { languages, architecture };

// The page the main column shows, one per sidebar entry.
enum class WindowPage { applications, info, backups };

// Everything the main window shows and the user works on: the last scan, ignored applications,
// the two selections, the status line and progress, and the last cleanup report. Lives on the GUI
// thread only; every field announces its own change and `changed` follows any of them.
class TrimWindowState : public QObject {
    Q_OBJECT
public:
    using HostArchitectureSource = std::function<std::string()>;

    static inline const char* ignoredPathsKey = "ignoredAppPaths";

    // Reads the ignored paths stored under "ignoredAppPaths"; `host` tells the machine's
    // architecture each time the lists are derived.
    explicit TrimWindowState(QObject* parent = nullptr, HostArchitectureSource host = nullptr);

    // Fields, in the order the window declares them.
    QString appLanguage() const;          // "de" unless stored otherwise
    void setAppLanguage(const QString& code);
    bool english() const;                 // exactly "en"
    const std::vector<AppScan>& scans() const { return scans_; }
    void setScans(std::vector<AppScan> scans);
    const std::set<std::string>& ignoredPaths() const { return ignoredPaths_; }
    const std::set<std::string>& selectedLanguages() const { return selectedLanguages_; }
    void setSelectedLanguages(std::set<std::string> ids);
    const std::set<std::string>& selectedArchitectures() const { return selectedArchitectures_; }
    void setSelectedArchitectures(std::set<std::string> ids);
    bool backup() const { return backup_; }
    void setBackup(bool backup);
    const QString& status() const { return status_; }
    // `failed`: the status tells of something that went wrong (the window marks it red); every new
    // status without it clears the mark.
    void setStatus(const QString& status, bool failed = false);
    bool statusFailed() const { return statusFailed_; }
    bool hasScanned() const { return hasScanned_; }
    void setHasScanned(bool hasScanned);
    bool isScanning() const { return isScanning_; }
    void setIsScanning(bool isScanning);
    double scanProgress() const { return scanProgress_; }
    void setScanProgress(double progress); // held within 0 … 1
    const std::optional<TrimReport>& cleanupReport() const { return cleanupReport_; }
    void setCleanupReport(std::optional<TrimReport> report);
    bool confirm() const { return confirm_; }
    void setConfirm(bool confirm);
    WindowPage page() const { return page_; }
    void setPage(WindowPage page);
    // The information page or not; leaving it (false) shows the applications.
    bool showInfo() const { return page_ == WindowPage::info; }
    void setShowInfo(bool showInfo);
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    bool cleaning() const { return cleaning_; }
    void setCleaning(bool cleaning);

    // Derived lists, computed anew at every call. "By name": localized, case-insensitive, equal
    // names in scan order.
    bool isIgnored(const AppScan& scan) const;
    std::vector<AppScan> languageApps() const;     // removable languages, not ignored; by name
    std::vector<AppScan> architectureApps() const; // may be thinned on this host, not ignored; by name
    std::vector<AppScan> retainedApps() const;     // architecture left as it is; scan order
    std::vector<AppScan> languagesKeptApps() const; // every removable language kept for the seal; by name
    std::vector<AppScan> ignoredApps() const;      // by name
    std::vector<AppScan> appsWithIssues() const;   // ignored or not; scan order
    int issueCount() const;

    // Apps whose update brought back what a cleanup removed (by record id); each row says so.
    bool cameBack(const AppScan& scan) const { return cameBack_.contains(scan.id); }
    void setCameBack(std::set<std::string> ids);

    // Selection and ignoring.
    bool isSelected(const AppScan& scan, RowKind kind) const;
    void updateSelection(const AppScan& scan, RowKind kind, bool checked);
    // Selects exactly the offered applications of both kinds; does nothing while busy.
    void selectAll();
    // Empties both selections; does nothing while busy.
    void clearSelection();
    // Ignores the application for good (stored at once) and drops it from both selections.
    void ignore(const AppScan& scan);
    // Offers the application again, unselected.
    void unignore(const AppScan& scan);

    // Estimated bytes of the current selection: language bytes of the language selection plus
    // thinning bytes of the architecture selection.
    std::int64_t selectedEstimate() const;
    int selectionCount() const;
    QString selectionCountText() const; // "3 ausgewählt" / "3 selected"

    // A byte count as this window shows it, in the current language.
    QString bytes(std::int64_t value) const;
    // ByteCount::text, the number in the form of the language given (not of the process's locale):
    // "0 Byte" / "0 bytes" for zero, "10,57 MB" / "10.57 MB".
    static QString bytes(std::int64_t value, bool english);

    // The status line after a scan of `count` applications: "12 Programme geprüft" / "12 apps scanned",
    // "1 Programm geprüft" / "1 app scanned".
    static QString scannedCount(std::size_t count, bool english);

    // Handlers the main window runs: when it is shown (sets `applicationIcon` when given, titles
    // the window, resets the status line) and when the interface language changed (re-titles and,
    // unless busy, re-words the status line).
    void windowShown(const QIcon& applicationIcon = QIcon());
    void languageChanged();

signals:
    void appLanguageChanged();
    void scansChanged();
    void ignoredPathsChanged();
    void selectedLanguagesChanged();
    void selectedArchitecturesChanged();
    void cameBackChanged();
    void backupChanged();
    void statusChanged();
    void hasScannedChanged();
    void isScanningChanged();
    void scanProgressChanged();
    void cleanupReportChanged();
    void confirmChanged();
    void showInfoChanged();
    void pageChanged();
    void busyChanged();
    void cleaningChanged();
    // Any field changed.
    void changed();
    // Asks the view to bring the selection card and the lists below it into sight.
    void selectionViewRequested();
    // Asks the view to bring the report of the last cleanup into sight.
    void reportViewRequested();

private:
    std::string host() const;
    // The status line of an idle window: the count of the last scan, or ready to scan.
    void showRestingStatus();
    std::string standardizedPath(const AppScan& scan) const;
    std::vector<AppScan> filtered(const std::function<bool(const AppScan&)>& keep, bool byName) const;
    void storeIgnoredPaths();

    HostArchitectureSource host_;
    std::vector<AppScan> scans_;
    std::set<std::string> ignoredPaths_;
    std::set<std::string> selectedLanguages_;
    std::set<std::string> selectedArchitectures_;
    std::set<std::string> cameBack_;
    bool backup_ = true;
    QString status_;
    bool statusFailed_ = false;
    bool hasScanned_ = false;
    bool isScanning_ = false;
    double scanProgress_ = 0;
    std::optional<TrimReport> cleanupReport_;
    bool confirm_ = false;
    WindowPage page_ = WindowPage::applications;
    bool busy_ = false;
    bool cleaning_ = false;
};
