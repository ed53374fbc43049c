// shellQuote against the real /bin/sh: for any text x (without NUL, which no argument can hold),
// the quoted form used twice must reach the shell as exactly two arguments, each exactly x.
#include "FuzzSupport.h"

#include "clean/ShellQuote.h"
#include "platform/ToolRunner.h"

#include <algorithm>

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (text.size() > 4096)
        return 0;
    const std::string quoted = BundleCleaner::shellQuote(text);
    const std::string script = "set -- " + quoted + " " + quoted + "; printf %s \"$#:$1\"; printf %s \"$2\"";
    const auto result = ToolRunner::runUndecoded("/bin/sh", {"-c", script});
    require(result.status == 0, "the shell did not run the quoted command");
    require(result.bytes == "2:" + text + text, "the shell did not receive exactly the text");
    return 0;
}
