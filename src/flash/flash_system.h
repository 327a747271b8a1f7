// The game's Flash system: holds the Flash kit's ActionScript 2 support state
// and one user of the kit's shared components for as long as movies may exist,
// and carries the key mapping that the players forward keys with. The
// application owns one. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "src/flash/flash_key_mapping.h"

namespace Scaleform::GFx
{
class AS2Support;
}

class FlashSystem
{
public:
    FlashSystem() = default;
    FlashSystem(const FlashSystem&) = delete;
    FlashSystem& operator=(const FlashSystem&) = delete;
    ~FlashSystem() = default;

    // Makes the AS2 support state, hands it to the movie classes, starts the
    // shared components and fills the key mapping's character codes. 0, or PE_RESOURCE_UNAVAILABLE
    // when the state or the shared components fail (reported).
    Plinth::PResult initialize();
    // Drops the shared-components user and releases the AS2 support state.
    void terminate();

    uint32_t getKeyMappingCount() const { return kFlashKeyMappingCount; }
    // Row row of the key mapping (row below getKeyMappingCount()).
    void getKeyMapping(uint32_t row, int32_t* engineKeyId, int32_t* flashKeyCode,
                       int32_t* characterCode) const;

    Scaleform::GFx::AS2Support* getAS2Support() const { return m_as2Support; }

private:
    Scaleform::GFx::AS2Support* m_as2Support = nullptr;
    // Whether this system counts as a user of the shared components.
    bool m_holdsShared = false;
};
