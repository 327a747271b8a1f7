// How a compile process limits its memory (CgkitCompilerMain.cpp). Under a
// sanitizer, whose shadow memory takes more address space than any limit,
// it limits its heap through the allocator (CGKIT_SANITIZED_HEAP); else it
// sets an address-space limit: the soft limit its compiles want, within the
// hard limit it inherited, which it keeps (a process without privilege
// cannot raise it, and one with privilege must not lift the limit it was
// started under).
#pragma once

#include "platform/cgkit/CgkitSanitizers.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace Cgkit
{

struct AddressSpaceLimit
{
    std::uint64_t soft;
    // The inherited hard limit is below what the compiles want, and is the
    // soft limit.
    bool belowWanted;
};

// Both in bytes; an unlimited hard limit is the largest value (RLIM_INFINITY).
constexpr AddressSpaceLimit ChooseAddressSpaceLimit(std::uint64_t wanted,
                                                    std::uint64_t inheritedHard)
{
    return wanted <= inheritedHard ? AddressSpaceLimit{wanted, false}
                                   : AddressSpaceLimit{inheritedHard, true};
}

// The address space mapped now, found without /proc: the least soft limit
// under which one more page can still be mapped. The kernel checks a limit
// only when something is mapped, so each probe sets one and maps a page;
// the limit the process had is set back after.
inline std::uint64_t ProbeMappedBytes()
{
    rlimit original{};
    if (getrlimit(RLIMIT_AS, &original) != 0)
        return 0;
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    const auto fits = [&](std::uint64_t bytes)
    {
        rlimit probe = original;
        probe.rlim_cur = bytes;
        if (setrlimit(RLIMIT_AS, &probe) != 0)
            return true;
        void* const mapped = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        munmap(mapped, page);
        return true;
    };
    // Between a page and the largest address space a 64-bit process has.
    std::uint64_t low = page;
    std::uint64_t high = std::uint64_t(1) << 48;
    while (high - low > page)
    {
        const std::uint64_t middle = low + (high - low) / 2;
        if (fits(middle))
            high = middle;
        else
            low = middle;
    }
    setrlimit(RLIMIT_AS, &original);
    return high - page;
}

}  // namespace Cgkit
