// libFuzzer target of the save-file readers.
#include <cstdlib>

#include "../savesystem_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!savetest::checkSaveFileReaders(data, size))
    {
        std::abort();
    }
    return 0;
}
