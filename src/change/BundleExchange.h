#pragma once
#include "change/AnchoredFolder.h"

#include <string>

// Restoring a backed-up bundle as root. Both entries must still be the folders planned, on the file
// system of both parent folders; nothing crosses file systems and no link is followed.

// Exchanges the bundle `currentName` of `currentFolder` with the copy `copyName` of `copyFolder`
// in one step. The restored bundle then takes the replaced one's owner and group, and the replaced
// one, now in the copy's place, the owner and group of `copyFolder`; modes are masked to 0777.
// Throws ChangeFailure naming what is not as planned; nothing is exchanged then.
void exchangeBundles(const AnchoredFolder& currentFolder, const std::string& currentName, const Identity& current,
                     const AnchoredFolder& copyFolder, const std::string& copyName, const Identity& copy, bool english);

// Moves the copy to `destinationName` of `destinationFolder`, which must not exist; it takes the
// owner and group of `destinationFolder`, modes masked to 0777. Throws ChangeFailure as above.
void placeBundle(const AnchoredFolder& destinationFolder, const std::string& destinationName,
                 const AnchoredFolder& copyFolder, const std::string& copyName, const Identity& copy, bool english);
