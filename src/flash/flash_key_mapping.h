// The keys the Flash player forwards to a movie: one row per engine key with
// its Flash key code and the character the key types. The rows' order is also
// the order in which one frame's key events leave.
#pragma once

#include <cstdint>

struct FlashKeyMapping
{
    int32_t flashKeyCode;
    int32_t engineKeyId;    // a PInputKeySemantic id
    int32_t characterCode;  // 0: the key types no character
};

constexpr uint32_t kFlashKeyMappingCount = 96;

// The process-wide table; FlashSystem::initialize fills the character codes.
FlashKeyMapping* flashKeyMappings();

// The lowest character code 0 ... 127 that the engine maps to keyId; 0 when
// none does.
int32_t lowestCharacterForKey(int32_t keyId);
