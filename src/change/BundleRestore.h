#pragma once
#include "change/AnchoredFolder.h"

#include <optional>
#include <string>

// Putting a backed-up bundle back, the same way with the user's rights and as root. The bundle is
// built anew in a hidden folder beside its place that only its maker may enter: every item a new
// file owned by whoever owns the bundle it replaces (the folder's owner when none is there), no
// write bit for group or others, no ACL. It is exchanged with the bundle there (or put in place)
// only when its digest is the one the caller checked the backup for, so nothing the backup's owner
// could still touch, and nothing other than what was checked, ever reaches the place. The hidden
// folder then holds the replaced bundle and is removed.

// The backup's bundle: the entry `name` of `folder`, planned as `identity`, whose digest was checked.
struct RestoreSource {
    const AnchoredFolder& folder;
    std::string name;
    Identity identity;
    std::string digest;
};

// Where it goes: the entry `name` of `folder`, now the bundle `current` (absent: nothing is there),
// built in the hidden folder `staging` of `folder` (named ".<name>.restore-XXXXXX").
struct RestoreTarget {
    const AnchoredFolder& folder;
    std::string name;
    std::optional<Identity> current;
    std::string staging;
};

// The name a restore builds its copy in: ".<name>.restore-" and six random letters or digits.
std::string stagingName(const std::string& name);
// Whether `staging` is such a name for `name`.
bool isStagingName(const std::string& staging, const std::string& name);

// Builds, checks and exchanges as above. Throws a change failure (VarnholtError changeStopped or
// changeNeedsRights) before the exchange (the hidden folder is removed again and nothing at the
// place changed); after it, never: the text returned is empty, or says that the hidden folder with
// the replaced bundle could not be removed.
std::string restoreBundle(const RestoreSource& source, const RestoreTarget& target, bool english);
