/*
 * Sets up and tears down the Flash kit's ActionScript 2 support and this system's share of the
 * kit's shared components. Each step is guarded, so a repeated initialize takes nothing twice and
 * terminate gives back only what this system took. It also fills in the character codes of the key
 * mapping table and reads rows of it back, giving a row of zeros for an index outside the table.
 * terminate undoes initialize in reverse order: shared components first, then the AS2 support
 * state.
 */
#include "src/flash/flash_system.h"

#include <Scaleform/GFx/Loader.h>
#include <glog/logging.h>

#include "PlinthError.h"
#include "scaleform/PlinthScaleformMovie.h"

namespace
{
constexpr const char* kUnit = "src\\flash\\flash_system";
}

Plinth::PResult FlashSystem::initialize()
{
    using Plinth::PScaleform::PScaleformMovieBase;

    LOG(INFO) << "Initializing AS2 support.";
    // A second initialize reuses the state already made instead of allocating another.
    if (m_as2Support == nullptr)
    {
        m_as2Support = new Scaleform::GFx::AS2Support();
        if (m_as2Support == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, "FlashSystem::initialize",
                                "Failed to allocate GFx::AS2Support");
            return Plinth::PE_RESOURCE_UNAVAILABLE;
        }
    }
    // Handed over on every call, even when the state was already held.
    PScaleformMovieBase::SetAS2Support(m_as2Support);

    if (!m_holdsShared)
    {
        LOG(INFO) << "Initializing Scaleform shared components.";
        if (PScaleformMovieBase::InitShared() != Plinth::PE_NO_ERROR)
        {
            LOG(ERROR) << "Failed to initialize Scaleform shared components with error: "
                       << Plinth::PError::GetLastError();
            PLINTH_REPORT_ERROR(kUnit, "FlashSystem::initialize",
                                "Failed to initialize Scaleform shared components");
            return Plinth::PE_RESOURCE_UNAVAILABLE;
        }
        // Set only after InitShared succeeds, so a failed start leaves terminate with nothing to
        // release.
        m_holdsShared = true;
    }

    FlashKeyMapping* mappings = flashKeyMappings();
    // Each row's character code is derived again from its engine key, so repeated initialize calls
    // give the same table.
    for (uint32_t row = 0; row < kFlashKeyMappingCount; ++row)
    {
        mappings[row].characterCode = lowestCharacterForKey(mappings[row].engineKeyId);
    }
    return Plinth::PE_NO_ERROR;
}

void FlashSystem::terminate()
{
    using Plinth::PScaleform::PScaleformMovieBase;

    LOG(INFO) << "Terminating Scaleform shared components.";
    // Only the user this system counted is dropped: after a failed start-up
    // there is none, and dropping one would take another holder's.
    if (m_holdsShared)
    {
        PScaleformMovieBase::ReleaseShared();
        m_holdsShared = false;
    }
    if (m_as2Support != nullptr)
    {
        LOG(INFO) << "Releasing AS2 support.";
        // The movie classes' pointer is cleared only while it still points at this state; a state
        // another holder installed is left alone.
        if (PScaleformMovieBase::GetAS2Support() == m_as2Support)
        {
            PScaleformMovieBase::SetAS2Support(nullptr);
        }
        // Released after the movie classes stop pointing at it.
        m_as2Support->Release();
        m_as2Support = nullptr;
    }
}

void FlashSystem::getKeyMapping(uint32_t row, int32_t* engineKeyId, int32_t* flashKeyCode,
                                int32_t* characterCode) const
{
    static constexpr FlashKeyMapping kNoMapping = {0, 0, 0};
    // A row outside the table reads as all zeros instead of indexing past it, e.g. row
    // kFlashKeyMappingCount yields 0, 0, 0.
    const FlashKeyMapping& mapping =
        row < kFlashKeyMappingCount ? flashKeyMappings()[row] : kNoMapping;
    *engineKeyId = mapping.engineKeyId;
    *flashKeyCode = mapping.flashKeyCode;
    *characterCode = mapping.characterCode;
}
