# Writes the built root-side helper's SHA-256 and size into a source of the cleaner, so the
# administrator script can refuse any other helper. Run at build time with HELPER and OUTPUT set.
file(SHA256 "${HELPER}" digest)
file(SIZE "${HELPER}" size)
file(WRITE "${OUTPUT}.new" "// Written by cmake/ApplyHelperDigest.cmake from the helper that was built.
#include \"clean/ApplyHelper.h\"

namespace ApplyHelper {

std::string expectedDigest()
{
    return \"${digest}\";
}

std::uint64_t expectedSize()
{
    return ${size}u;
}

} // namespace ApplyHelper
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
