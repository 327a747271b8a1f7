// How a compile process limits its memory (CgkitCompilerMain.cpp). Under a
// sanitizer, whose shadow memory takes more address space than any limit,
// it limits its heap through the allocator (CGKIT_SANITIZED_HEAP); else it
// sets an address-space limit: the soft limit its compiles want, within the
// hard limit it inherited, which it keeps (a process without privilege
// cannot raise it, and one with privilege must not lift the limit it was
// started under).
#pragma once

#include "platform/cgkit/CgkitSanitizers.h"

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

}  // namespace Cgkit
