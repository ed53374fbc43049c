// parvela-clean [--languages] [--architecture] [--no-backup] [--backup-root DIR]
//               [--quit-running] [--english|--german] [--json] [--yes] BUNDLE...
// parvela-clean --list-backups [--json] [--backup-root DIR]
// parvela-clean --restore BACKUP [--yes] [--quit-running] [--backup-root DIR]
// Shows what a cleanup of the bundles would remove; with --yes runs it as the window does.
#include "CleanCommand.h"

#include <QCoreApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    CleanCommand::useProgramSettings();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return CleanCommand::run(arguments, {std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1});
}
