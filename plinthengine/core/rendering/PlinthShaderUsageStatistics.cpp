// The shader usage table: open addressing over shader addresses, claimed by
// the recording thread and read from anywhere.
#include "rendering/PlinthShaderUsageStatistics.h"

#include <atomic>
#include <cstddef>

#include "PlinthError.h"

namespace Plinth::PRendering
{

namespace
{

// Install stores with release and GetInstalled loads with acquire, so a thread that sees the
// pointer also sees the table as it was written before Install.
std::atomic<PShaderUsageStatistics*> g_installedStatistics{nullptr};

// Drops the low 4 address bits, multiplies by a fixed constant to spread the addresses, then
// masks; the mask is count - 1, so the table size must be a power of two.
size_t HashShader(const PShader* shader, size_t mask)
{
    return (reinterpret_cast<uintptr_t>(shader) >> 4) * 0x9E3779B97F4A7C15ull & mask;
}

}  // namespace

// Rounds capacity up to a power of two (100 gives 128, 0 gives 1), stopping at 2^31. It is refused
// while installed, since countUse may be writing to the entries, and it clears every entry and the
// dropped count.
PResult PShaderUsageStatistics::initialize(uint32_t capacity)
{
    if (GetInstalled() == this)
    {
        PError::ReportError("Shader usage statistics cannot be resized while installed");
        return PE_INVALID_ARGUMENT;
    }
    uint32_t size = 1;
    while (size < capacity && size < 0x80000000u)
    {
        size <<= 1;
    }
    const PResult result = m_entries.resize(size);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    for (Entry& entry : m_entries)
    {
        entry = Entry{};
    }
    m_dropped = 0;
    return PE_NO_ERROR;
}

// Linear probing from the hash slot returns either the shader's own entry or the first empty
// entry, which the caller may claim. It returns nullptr for an empty table, a null shader, or a
// full table with no match.
const PShaderUsageStatistics::Entry* PShaderUsageStatistics::find(const PShader* shader) const
{
    const size_t count = m_entries.getCount();
    if (count == 0 || shader == nullptr)
    {
        return nullptr;
    }
    size_t at = HashShader(shader, count - 1);
    for (size_t probe = 0; probe < count; ++probe, at = (at + 1) & (count - 1))
    {
        const Entry& entry = m_entries[uint32_t(at)];
        if (entry.m_shader == shader || entry.m_shader == nullptr)
        {
            return &entry;
        }
    }
    return nullptr;
}

void PShaderUsageStatistics::countUse(const PShader* shader)
{
    // find returns a const entry, and the object here is not const, so casting the constness away
    // is valid.
    Entry* entry = const_cast<Entry*>(find(shader));
    // A full table has no slot to claim, so the use is counted as dropped instead.
    if (entry == nullptr)
    {
        std::atomic_ref<uint32_t>(m_dropped).fetch_add(1);
        return;
    }
    // Only the recording thread claims entries; the counts are read anywhere.
    entry->m_shader = shader;
    std::atomic_ref<uint32_t>(entry->m_count).fetch_add(1);
}

uint32_t PShaderUsageStatistics::getUseCount(const PShader* shader) const
{
    const Entry* entry = find(shader);
    // An empty slot means the shader was never counted.
    if (entry == nullptr || entry->m_shader != shader)
    {
        return 0;
    }
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(entry->m_count)).load();
}

uint32_t PShaderUsageStatistics::getDroppedCount() const
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_dropped)).load();
}

PShaderUsageStatistics* PShaderUsageStatistics::GetInstalled()
{
    return g_installedStatistics.load(std::memory_order_acquire);
}

void PShaderUsageStatistics::Install(PShaderUsageStatistics* statistics)
{
    g_installedStatistics.store(statistics, std::memory_order_release);
}

}  // namespace Plinth::PRendering
