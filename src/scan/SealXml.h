#pragma once
#include "scan/ResourceSeal.h"

#include <optional>
#include <string_view>

// A reader of seals in the plain XML form signing tools write, straight into what the seal says,
// without building a property-list tree first. A seal names every file of its bundle and a scan
// reads hundreds of them, so the general reader's tree was most of a warm scan's work.
//
// It takes only a strict subset of XML property lists and never guesses: a binary list, a NUL
// byte, CDATA, comments inside text, numeric character references, a key in the empty form,
// attributes (other than on <plist>), dates, keys that matter written twice, numbers or base64
// outside their plain forms, or nesting deeper than a seal has are all left to the general
// reader, which then decides alone.
namespace SealXml {

// What the seal in `bytes` says, exactly as ResourceSeal::read would find it in the parsed list
// (without the recorded hashes unless `withHashes`); absent when the bytes are outside the plain
// form or hold no seal, so the caller asks the general reader.
std::optional<ResourceSeal::Contents> read(std::string_view bytes, bool withHashes = true);

} // namespace SealXml
