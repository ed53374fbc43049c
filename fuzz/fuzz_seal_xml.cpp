// The plain reader of seals against the property-list library: wherever the plain reader answers,
// its answer must be what the library's tree says, or the scan and the signature check would judge
// a bundle by a seal the platform reads differently.
#include "FuzzSupport.h"

#include "platform/PropertyList.h"
#include "scan/ResourceSeal.h"
#include "scan/SealXml.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto plain = SealXml::read(bytes);
    if (!plain)
        return 0;
    const auto parsed = PropertyList::parseDictionary(bytes);
    if (!parsed || ResourceSeal::read(*parsed) != plain)
        std::abort();
    return 0;
}
