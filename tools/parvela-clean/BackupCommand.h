#pragma once
#include "CleanCommand.h"
#include "CleanOptions.h"

// parvela-clean --list-backups and --restore: the backups in the backup folder, and putting one back.
namespace BackupCommand {

// Lists the backups in the backup root, newest first: with --json one object per line (path, origin,
// name, created, bytes), else readable lines and a total. Exit status as the cleanup's.
int list(const CleanOptions& options, bool english, const CleanCommand::Streams& streams);

// Says what restoring `options.restore` would replace, or with --yes restores it as the window does.
// BACKUP is a path, or a plain folder name within the backup root. Exit status as the cleanup's:
// a folder that is no backup or cannot be restored is a usage error, a failed or unverified restore 1,
// a refused administrator step 3. Needs a QCoreApplication.
int restore(const CleanOptions& options, bool english, const CleanCommand::Streams& streams,
            const CleanCommand::Seams& seams);

} // namespace BackupCommand
