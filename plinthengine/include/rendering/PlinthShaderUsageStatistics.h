// Optional draw statistics: while a table is installed, the renderer counts
// every segment it records against the shader it draws with. Counting runs on
// the main thread (the recorder); counts may be read from any thread.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth::PRendering
{

class PShader;

class PShaderUsageStatistics
{
public:
    // Room for capacity shaders (rounded up to a power of two). PE_OUT_OF_MEMORY without
    // memory; PE_SET_ONCE while installed.
    PResult initialize(uint32_t capacity);

    // One more use of shader; a shader past the table's room counts as
    // dropped.
    void countUse(const PShader* shader);
    uint32_t getUseCount(const PShader* shader) const;
    // Uses of shaders that found no room.
    uint32_t getDroppedCount() const;

    // The table the renderer counts into, or null (the default: no counting).
    static PShaderUsageStatistics* GetInstalled();
    static void Install(PShaderUsageStatistics* statistics);

private:
    struct Entry
    {
        const PShader* m_shader = nullptr;
        uint32_t m_count = 0;
    };
    const Entry* find(const PShader* shader) const;

    PArray<Entry> m_entries;
    uint32_t m_dropped = 0;
};

}  // namespace Plinth::PRendering
