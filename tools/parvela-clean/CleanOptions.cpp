/*
 * Turns the command line into a CleanOptions, or into a problem worded in German and English, and
 * holds the usage text. One pass over the arguments collects flags, values and bundles; which of
 * them go together is checked after it, so those checks do not depend on the order of the
 * arguments. The first problem found ends the parsing. Both wordings are returned because the
 * caller settles the language.
 */
#include "CleanOptions.h"

#include "platform/AppText.h"
#include "scan/KeptLanguages.h"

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
    // Counts by index because options with a value also take the argument that follows and move
    // `i` past it.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" each argument is a bundle, so "-- -X.app" names an app that starts with a
        // dash. The test for an empty argument must precede the look at its first character; an
        // empty one counts as a bundle. A lone "-" is not a bundle and ends as an unknown option.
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
            // The test for the end comes first, as it guards the read of the next argument. That
            // argument is taken whatever it looks like, even with a leading dash.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return problem("--backup-root braucht einen Ordner.", "--backup-root needs a folder.");
            // The increment keeps the folder from being read again as a bundle. If the option is
            // repeated, the last folder counts.
            options.backupRoot = arguments[++i];
        } else if (argument == "--quit-running") {
            options.quitRunning = true;
        } else if (argument == "--english" || argument == "--german") {
            const bool english = argument == "--english";
            // The optional tells "not given" from a choice, so the same option twice is accepted
            // and just the opposite one is refused.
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
            // Kept as typed; whether it is a path or a name within the backup root is decided in
            // BackupCommand.
            options.restore = arguments[++i];
        } else if (argument == "--again") {
            options.again = true;
        } else if (argument == "--keep") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return problem("--keep braucht einen Sprachcode.", "--keep needs a language code.");
            // `i` moves on here, so arguments[i] in the message below is the rejected code and not
            // "--keep".
            const auto code = KeptLanguages::entry(arguments[++i]);
            if (!code)
                return problem("--keep: „" + arguments[i] + "“ ist kein Sprachcode.",
                               "--keep: “" + arguments[i] + "” is not a language code.");
            // Stores what KeptLanguages::entry() returned, not the text typed. Repeated options
            // add up.
            options.keep.push_back(*code);
        } else {
            return problem("Unbekannte Option " + argument, "Unknown option " + argument);
        }
    }
    // Skips the checks below, where "--help" alone would fail for want of an app. An unknown
    // option beside it is still reported, since the loop has already gone through all arguments.
    if (options.help)
        return options;
    if (!options.backup && options.backupRoot)
        return problem("--backup-root und --no-backup schließen sich aus.", "--backup-root and --no-backup exclude each other.");
    if (options.listBackups && options.restore)
        return problem("--list-backups und --restore schließen sich aus.", "--list-backups and --restore exclude each other.");
    if (options.again && (options.listBackups || options.restore))
        return problem("--again schließt --list-backups und --restore aus.", "--again excludes --list-backups and --restore.");
    if (options.again && !options.bundles.empty())
        return problem("Mit --again wird keine App angegeben.", "No app is given with --again.");
    if ((options.listBackups || options.restore) && !options.bundles.empty())
        return problem("Mit --list-backups oder --restore wird keine App angegeben.",
                       "No app is given with --list-backups or --restore.");
    // `backup` is true unless --no-backup was given, so a false value here means the option was
    // used with a mode that takes no backup.
    if ((options.listBackups || options.restore) && !options.backup)
        return problem("--no-backup gilt nur für eine Bereinigung.", "--no-backup applies to a cleanup only.");
    // Just a plain cleanup needs an app: --again takes its apps from the memory, and the two
    // backup modes work on backups.
    if (options.bundles.empty() && !options.listBackups && !options.restore && !options.again)
        return problem("Keine App angegeben.", "No app given.");
    // Naming neither kind means both, while "--languages" alone leaves the architecture out. This
    // has to wait until all arguments are read, because a kind may be named last.
    if (!options.languages && !options.architecture)
        options.languages = options.architecture = true;
    return options;
}

std::string cleanUsage(bool english)
{
    // German comes first and English second. Adjacent literals join into one string, so the comma
    // after the German text is what separates the two; a new option has to be entered in both.
    return AppText::choose(english,
        "Aufruf: parvela-clean [--languages] [--architecture] [--no-backup] [--backup-root ORDNER]\n"
        "                      [--quit-running] [--keep SPRACHE]... [--english|--german] [--json] [--yes] APP...\n"
        "       parvela-clean --again [dieselben Optionen]\n"
        "       parvela-clean --list-backups [--json] [--backup-root ORDNER] [--english|--german]\n"
        "       parvela-clean --restore SICHERUNG [--yes] [--quit-running] [--backup-root ORDNER] [--english|--german]\n"
        "       parvela-clean --help\n"
        "Ohne --yes wird nur der Plan gezeigt; es wird nichts geändert.\n"
        "--keep behält eine Sprache (mit allen Regionen) zusätzlich zu den gespeicherten und denen des Systems.\n"
        "--again bereinigt die Apps, die nach einem Update wieder haben, was entfernt wurde, mit derselben Auswahl.\n",
        "usage: parvela-clean [--languages] [--architecture] [--no-backup] [--backup-root DIR]\n"
        "                     [--quit-running] [--keep CODE]... [--english|--german] [--json] [--yes] BUNDLE...\n"
        "       parvela-clean --again [the same options]\n"
        "       parvela-clean --list-backups [--json] [--backup-root DIR] [--english|--german]\n"
        "       parvela-clean --restore BACKUP [--yes] [--quit-running] [--backup-root DIR] [--english|--german]\n"
        "       parvela-clean --help\n"
        "Without --yes only the plan is shown; nothing is changed.\n"
        "--keep keeps a language (with all its regions) besides the saved ones and the system's.\n"
        "--again cleans, with the same choices, the apps whose update brought back what was removed.\n");
}
