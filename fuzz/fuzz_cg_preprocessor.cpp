// libFuzzer entry: outside bytes as the Cg source of an effect cluster's
// program, through the preprocessor that runs before the compiler. Any text
// must end within the preprocessor's bounds: either preprocessed, its output
// no larger than the bound, or refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cgkit/CgkitPreprocessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    std::string output;
    std::string listing;
    if (Cgkit::Preprocess({}, source, output, listing))
    {
        if (output.size() > Cgkit::kPreprocessLimits.outputBytes)
        {
            std::abort();
        }
    }
    else if (listing.empty())
    {
        std::abort();
    }
    return 0;
}
