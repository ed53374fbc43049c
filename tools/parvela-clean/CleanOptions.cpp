#include "CleanOptions.h"

#include "platform/AppText.h"

namespace {

UsageProblem problem(std::string de, std::string en)
{
    return {std::move(de), std::move(en)};
}

} // namespace

Result<CleanOptions, UsageProblem> parseCleanOptions(const std::vector<std::string>& arguments)
{
    CleanOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            options.bundles.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--languages") {
            options.languages = true;
        } else if (argument == "--architecture") {
            options.architecture = true;
        } else if (argument == "--no-backup") {
            options.backup = false;
        } else if (argument == "--backup-root") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return problem("--backup-root braucht einen Ordner.", "--backup-root needs a folder.");
            options.backupRoot = arguments[++i];
        } else if (argument == "--quit-running") {
            options.quitRunning = true;
        } else if (argument == "--english" || argument == "--german") {
            const bool english = argument == "--english";
            if (options.english && *options.english != english)
                return problem("--english und --german schließen sich aus.", "--english and --german exclude each other.");
            options.english = english;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--yes") {
            options.yes = true;
        } else if (argument == "--list-backups") {
            options.listBackups = true;
        } else if (argument == "--restore") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return problem("--restore braucht einen Sicherungsordner.", "--restore needs a backup folder.");
            options.restore = arguments[++i];
        } else {
            return problem("Unbekannte Option " + argument, "Unknown option " + argument);
        }
    }
    if (options.help)
        return options;
    if (!options.backup && options.backupRoot)
        return problem("--backup-root und --no-backup schließen sich aus.", "--backup-root and --no-backup exclude each other.");
    if (options.listBackups && options.restore)
        return problem("--list-backups und --restore schließen sich aus.", "--list-backups and --restore exclude each other.");
    if ((options.listBackups || options.restore) && !options.bundles.empty())
        return problem("Mit --list-backups oder --restore wird keine App angegeben.",
                       "No app is given with --list-backups or --restore.");
    if ((options.listBackups || options.restore) && !options.backup)
        return problem("--no-backup gilt nur für eine Bereinigung.", "--no-backup applies to a cleanup only.");
    if (options.bundles.empty() && !options.listBackups && !options.restore)
        return problem("Keine App angegeben.", "No app given.");
    if (!options.languages && !options.architecture)
        options.languages = options.architecture = true;
    return options;
}

std::string cleanUsage(bool english)
{
    return AppText::choose(english,
        "Aufruf: parvela-clean [--languages] [--architecture] [--no-backup] [--backup-root ORDNER]\n"
        "                      [--quit-running] [--english|--german] [--json] [--yes] APP...\n"
        "       parvela-clean --list-backups [--json] [--backup-root ORDNER] [--english|--german]\n"
        "       parvela-clean --restore SICHERUNG [--yes] [--quit-running] [--backup-root ORDNER] [--english|--german]\n"
        "       parvela-clean --help\n"
        "Ohne --yes wird nur der Plan gezeigt; es wird nichts geändert.\n",
        "usage: parvela-clean [--languages] [--architecture] [--no-backup] [--backup-root DIR]\n"
        "                     [--quit-running] [--english|--german] [--json] [--yes] BUNDLE...\n"
        "       parvela-clean --list-backups [--json] [--backup-root DIR] [--english|--german]\n"
        "       parvela-clean --restore BACKUP [--yes] [--quit-running] [--backup-root DIR] [--english|--german]\n"
        "       parvela-clean --help\n"
        "Without --yes only the plan is shown; nothing is changed.\n");
}
