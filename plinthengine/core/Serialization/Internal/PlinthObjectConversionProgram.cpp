// The moves are found by running the member-by-member path on probe objects:
// each file byte tagged with its own offset shows where it lands; a byte that
// keeps what the destination held before comes from the defaults. The moves
// are then checked against that path on objects of random bytes, so a class
// whose conversion depends on the values (a number converted to another
// type) is refused rather than carried over wrongly.
#include "PlinthObjectConversionProgram.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthClusterReader.h"
#include "PlinthSimdWidth.h"
#include "PlinthWithConstant.h"
#include "Serialization/Internal/PlinthMemberConverter.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// Offsets are tagged in two bytes.
constexpr uint32_t kLargestFileObject = 0xFFFF;
// Class values inside class values deeper than this are not looked into.
constexpr uint32_t kMaximumNesting = 32;
constexpr uint32_t kRandomChecks = 4;
constexpr int32_t kFromTemplate = -1;

// Whether every member the conversion may reach is carried over as its bytes
// (or left alone): no converter between types.
bool ConvertsByCopies(const PClassDescriptorMapping& mapping, uint32_t depth)
{
    if (depth > kMaximumNesting)
    {
        return false;
    }
    for (const PClassDescriptorMapping* level = &mapping; level != nullptr; level = level->m_parent)
    {
        for (uint32_t i = 0; i < level->m_memberCount; ++i)
        {
            const PDataMemberMapping& member = level->m_members[i];
            // Pointers and arrays held through them are left to the fixups.
            if (member.runtimeMember == nullptr || member.runtimeMember->isHeldThroughPointer())
            {
                continue;
            }
            if (member.nestedMapping != nullptr &&
                !ConvertsByCopies(*member.nestedMapping, depth + 1))
            {
                return false;
            }
            const PMemberConvertFunction convert = member.convert;
            if (convert != nullptr && convert != copyMemberBytes && convert != copyMemberByte &&
                convert != skipMember)
            {
                return false;
            }
        }
    }
    return true;
}

// The member-by-member path for one object: the file's bytes swapped in a
// copy, then converted onto what destination holds.
void ConvertByMembers(const PClassDescriptorMapping& mapping, const PClassDescriptor& runtime,
                      bool byteSwapped, const uint8_t* file, uint8_t* copy, uint8_t* destination)
{
    const uint32_t fileSize = mapping.getFileSize();
    std::memcpy(copy, file, fileSize);
    if (byteSwapped)
    {
        SwapFileObjects(mapping, copy, 1, fileSize);
    }
    PMemberConversionInfo info;
    info.count = 1;
    info.sourceStride = fileSize;
    info.destinationStride = runtime.m_size;
    info.fromFile = 1;
    mapping.convertObjects(
        info, copy + mapping.getFileMemberOrigin(),
        destination + runtime.m_offsetToBaseInAllocatedBlock - runtime.m_offsetToBase);
}

// Copies of a few bytes without a call: overlapping words at both ends.
inline void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t length)
{
    if (length >= 8)
    {
        uint32_t done = 0;
        for (; done + 8 <= length; done += 8)
        {
            std::memcpy(to + done, from + done, 8);
        }
        if (done != length)
        {
            std::memcpy(to + length - 8, from + length - 8, 8);
        }
    }
    else if (length >= 4)
    {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    }
    else if (length >= 2)
    {
        std::memcpy(to, from, 2);
        std::memcpy(to + length - 2, from + length - 2, 2);
    }
    else if (length == 1)
    {
        *to = *from;
    }
}

template <class Word>
Word BswapWord(Word value)
{
    if constexpr (sizeof(Word) == 2)
    {
        return __builtin_bswap16(value);
    }
    else if constexpr (sizeof(Word) == 4)
    {
        return __builtin_bswap32(value);
    }
    else
    {
        return __builtin_bswap64(value);
    }
}

// Length as a constant where it is a usual one, so that the copy is a few
// moves; otherwise as a number.
template <class Length>
inline void CopyLength(uint8_t* to, const uint8_t* from, Length length)
{
    if constexpr (std::is_same_v<Length, uint32_t>)
    {
        CopyBytes(to, from, length);
    }
    else
    {
        std::memcpy(to, from, Length::value);
    }
}

template <class Word, class Count>
inline void SwapWords(uint8_t* to, const uint8_t* from, Count count)
{
    for (uint32_t i = 0; i < uint32_t(count); ++i)
    {
        Word word;
        std::memcpy(&word, from + i * sizeof(Word), sizeof(Word));
        word = BswapWord(word);
        std::memcpy(to + i * sizeof(Word), &word, sizeof(Word));
    }
}

// How many bytes the processor picks from by a table: 64 (a byte permute of
// 64-byte registers), 16 (a byte shuffle) or none.
uint32_t WindowBytesAvailable()
{
    switch (GetSimdWidth())
    {
        case PSimdWidth::AVX512:
            return 64;
        case PSimdWidth::AVX2:
        case PSimdWidth::SSSE3:
            return 16;
        case PSimdWidth::SSE2:
            break;
    }
    return 0;
}

// The bits below length (at most 64) set.
uint64_t LowBits(uint32_t length)
{
    return length >= 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
}

}  // namespace

#if !defined(__x86_64__)
// No width builds windows here (WindowBytesAvailable), so these never run.
void PObjectConversionProgram::RunWindows(const Window*, uint32_t, const uint8_t*, uint64_t,
                                          uint8_t*, uint64_t, uint32_t)
{
}

void PObjectConversionProgram::RunWideWindows(const WideWindow*, uint32_t, const uint8_t*, uint64_t,
                                              uint8_t*, uint64_t, uint32_t, uint32_t)
{
}
#endif

uint32_t PObjectConversionProgram::GetWidestWindow()
{
    return WindowBytesAvailable();
}

PObjectConversionProgram::PObjectConversionProgram() : m_widestWindow(GetWidestWindow()) {}

bool PObjectConversionProgram::build(const PClassDescriptorMapping& mapping,
                                     const PClassDescriptor& runtime, const uint8_t* defaults,
                                     const ObjectFinish& finish, bool byteSwapped)
{
    m_steps.clear();
    m_patches.clear();
    m_windows.clear();
    m_wideWindows.clear();
    m_wideReach = 0;
    m_fileSize = mapping.getFileSize();
    m_runtimeSize = runtime.m_size;
    const uint32_t fileSize = m_fileSize;
    const uint32_t runtimeSize = m_runtimeSize;
    if (defaults == nullptr || fileSize == 0 || fileSize > kLargestFileObject || runtimeSize == 0 ||
        !ConvertsByCopies(mapping, 0))
    {
        return false;
    }
    std::vector<uint8_t> file(fileSize);
    std::vector<uint8_t> copy(fileSize);
    std::vector<uint8_t> low(runtimeSize, 0x00);
    std::vector<uint8_t> lowOnOnes(runtimeSize, 0xFF);
    std::vector<uint8_t> high(runtimeSize, 0x00);
    for (uint32_t i = 0; i < fileSize; ++i)
    {
        file[i] = uint8_t(i);
    }
    ConvertByMembers(mapping, runtime, byteSwapped, file.data(), copy.data(), low.data());
    ConvertByMembers(mapping, runtime, byteSwapped, file.data(), copy.data(), lowOnOnes.data());
    for (uint32_t i = 0; i < fileSize; ++i)
    {
        file[i] = uint8_t(i >> 8);
    }
    ConvertByMembers(mapping, runtime, byteSwapped, file.data(), copy.data(), high.data());

    // What the finish does to each bit: keeps it, or sets it to its fill.
    std::vector<uint8_t> fill(runtimeSize, 0x00);
    std::vector<uint8_t> keep(runtimeSize, 0xFF);
    ApplyObjectFinish(finish, fill.data(), 1);
    ApplyObjectFinish(finish, keep.data(), 1);
    for (uint32_t at = 0; at < runtimeSize; ++at)
    {
        if ((fill[at] & ~keep[at]) != 0)
        {
            return false;
        }
        keep[at] &= uint8_t(~fill[at]);
    }

    // Where each runtime byte comes from; the template holds every byte
    // finished as far as it does not depend on the file.
    std::vector<int32_t> from(runtimeSize);
    m_template.resize(runtimeSize);
    for (uint32_t at = 0; at < runtimeSize; ++at)
    {
        const bool kept = low[at] == 0x00 && lowOnOnes[at] == 0xFF;
        from[at] =
            kept || keep[at] == 0 ? kFromTemplate : int32_t(low[at] | uint32_t(high[at]) << 8);
        if (!kept &&
            (low[at] != lowOnOnes[at] || uint32_t(low[at] | uint32_t(high[at]) << 8) >= fileSize))
        {
            return false;
        }
        m_template[at] = uint8_t(((kept ? defaults[at] : 0) & keep[at]) | fill[at]);
    }

    // Runs of file bytes in order or reversed; reversed values of one width
    // laid end to end on both sides make one step.
    for (uint32_t at = 0; at < runtimeSize;)
    {
        const int32_t first = from[at];
        if (first == kFromTemplate)
        {
            ++at;
            continue;
        }
        uint32_t rising = 1;
        while (at + rising < runtimeSize && from[at + rising] == first + int32_t(rising))
        {
            ++rising;
        }
        uint32_t falling = 1;
        while (at + falling < runtimeSize && first - int32_t(falling) >= 0 &&
               from[at + falling] == first - int32_t(falling))
        {
            ++falling;
        }
        if (falling < 2)
        {
            m_steps.push_back(Step{at, uint32_t(first), rising, StepKind::COPY});
            at += rising;
            continue;
        }
        const uint32_t length = falling;
        const uint32_t start = uint32_t(first) + 1 - length;
        const StepKind kind = length == 2   ? StepKind::SWAP2
                              : length == 4 ? StepKind::SWAP4
                              : length == 8 ? StepKind::SWAP8
                                            : StepKind::REVERSE;
        Step* last = m_steps.empty() ? nullptr : &m_steps.back();
        if (kind != StepKind::REVERSE && last != nullptr && last->m_kind == kind &&
            last->m_destination + last->m_count * length == at &&
            last->m_source + last->m_count * length == start)
        {
            ++last->m_count;
        }
        else
        {
            m_steps.push_back(Step{at, start, kind == StepKind::REVERSE ? length : 1, kind});
        }
        at += length;
    }

    // File bytes that the finish changes in part (a count word's flag bit):
    // masked in words once the moves are done.
    for (uint32_t at = 0; at < runtimeSize;)
    {
        if (from[at] == kFromTemplate || (keep[at] == 0xFF && fill[at] == 0))
        {
            ++at;
            continue;
        }
        if (runtimeSize < 8)
        {
            return false;
        }
        Patch patch = {std::min(at, runtimeSize - 8), ~uint64_t(0), 0};
        for (uint32_t byte = 0; byte < 8; ++byte)
        {
            const uint32_t place = patch.m_offset + byte;
            if (from[place] != kFromTemplate)
            {
                patch.m_keep &= ~(uint64_t(0xFF & ~keep[place]) << (8 * byte));
                patch.m_fill |= uint64_t(fill[place]) << (8 * byte);
            }
        }
        m_patches.push_back(patch);
        at = patch.m_offset + 8;
    }

    if (m_widestWindow >= kWideWindowBytes)
    {
        buildWideWindows(from, keep, fill);
    }
    if (m_wideWindows.empty() && m_widestWindow >= kWindowBytes)
    {
        buildWindows(from, keep, fill);
    }

    // The moves against the member-by-member path and the finish, from the
    // defaults as a list starts, on random bytes.
    uint64_t seed = 0x9E3779B97F4A7C15ull ^ (uint64_t(fileSize) << 32 | runtimeSize);
    std::vector<uint8_t> expected(runtimeSize);
    std::vector<uint8_t> got(runtimeSize);
    for (uint32_t check = 0; check < kRandomChecks; ++check)
    {
        for (uint8_t& byte : file)
        {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            byte = uint8_t(seed >> 24);
        }
        std::memcpy(expected.data(), defaults, runtimeSize);
        ConvertByMembers(mapping, runtime, byteSwapped, file.data(), copy.data(), expected.data());
        ApplyObjectFinish(finish, expected.data(), 1);
        run(file.data(), got.data(), 1);
        if (expected != got)
        {
            m_steps.clear();
            m_windows.clear();
            m_wideWindows.clear();
            return false;
        }
    }
    return true;
}

void PObjectConversionProgram::run(const uint8_t* source, uint8_t* destination,
                                   uint32_t count) const
{
    // With the source inside the destination, a batch whose runtime objects
    // would reach its file objects (only the last ones) is taken aside first.
    assert(reinterpret_cast<uintptr_t>(source) >=
               reinterpret_cast<uintptr_t>(destination) + uint64_t(count) * m_runtimeSize ||
           reinterpret_cast<uintptr_t>(destination) >=
               reinterpret_cast<uintptr_t>(source) + uint64_t(count) * m_fileSize ||
           (m_runtimeSize >= m_fileSize && reinterpret_cast<uintptr_t>(source) >=
                                               reinterpret_cast<uintptr_t>(destination) +
                                                   uint64_t(count) * (m_runtimeSize - m_fileSize)));
    const uint32_t batch = std::clamp<uint32_t>(kLargestStage / m_fileSize, 1, kBatch);
    std::vector<uint8_t> stage;
    for (uint32_t done = 0; done < count; done += batch)
    {
        const uint32_t now = std::min(count - done, batch);
        const uint8_t* files = source + uint64_t(done) * m_fileSize;
        uint8_t* objects = destination + uint64_t(done) * m_runtimeSize;
        // The bytes from files on that a window may read past its object.
        uint64_t readable = uint64_t(count - done) * m_fileSize;
        const uintptr_t filesAt = reinterpret_cast<uintptr_t>(files);
        const uintptr_t objectsAt = reinterpret_cast<uintptr_t>(objects);
        if (filesAt < objectsAt + uint64_t(now) * m_runtimeSize &&
            objectsAt < filesAt + uint64_t(now) * m_fileSize)
        {
            stage.assign(files, files + size_t(now) * m_fileSize);
            files = stage.data();
            readable = uint64_t(now) * m_fileSize;
        }
        runBatch(files, objects, now, readable);
    }
}

void PObjectConversionProgram::buildWindows(const std::vector<int32_t>& from,
                                            const std::vector<uint8_t>& keep,
                                            const std::vector<uint8_t>& fill)
{
    if (m_fileSize < kWindowBytes || m_runtimeSize < kWindowBytes)
    {
        return;
    }
    // The last window ends with the object, over bytes of the one before.
    for (uint32_t at = 0; at < m_runtimeSize; at += kWindowBytes)
    {
        Window window = {std::min(at, m_runtimeSize - kWindowBytes), 0, {}, {}, {}};
        int32_t lowest = INT32_MAX;
        int32_t highest = -1;
        for (uint32_t k = 0; k < kWindowBytes; ++k)
        {
            const int32_t source = from[window.m_destination + k];
            lowest = source != kFromTemplate ? std::min(lowest, source) : lowest;
            highest = std::max(highest, source);
        }
        if (highest >= 0 && highest - lowest >= int32_t(kWindowBytes))
        {
            m_windows.clear();
            return;
        }
        window.m_source = highest >= 0 ? std::min(uint32_t(lowest), m_fileSize - kWindowBytes) : 0;
        for (uint32_t k = 0; k < kWindowBytes; ++k)
        {
            const uint32_t place = window.m_destination + k;
            const int32_t source = from[place];
            const bool moved = source != kFromTemplate;
            window.m_pick[k] = moved ? uint8_t(uint32_t(source) - window.m_source) : 0x80;
            window.m_keep[k] = moved ? keep[place] : 0x00;
            window.m_fill[k] = moved ? fill[place] : m_template[place];
        }
        m_windows.push_back(window);
    }
}

void PObjectConversionProgram::buildWideWindows(const std::vector<int32_t>& from,
                                                const std::vector<uint8_t>& keep,
                                                const std::vector<uint8_t>& fill)
{
    for (uint32_t at = 0; at < m_runtimeSize; at += kWideWindowBytes)
    {
        const uint32_t length = std::min(kWideWindowBytes, m_runtimeSize - at);
        WideWindow window = {at, 0, 0, LowBits(length), 0, {}, {}, {}};
        int32_t lowest = INT32_MAX;
        int32_t highest = -1;
        for (uint32_t k = 0; k < length; ++k)
        {
            const int32_t source = from[at + k];
            lowest = source != kFromTemplate ? std::min(lowest, source) : lowest;
            highest = std::max(highest, source);
        }
        if (highest >= 0 && highest - lowest >= int32_t(kWideWindowBytes))
        {
            m_wideWindows.clear();
            return;
        }
        // The file object's bytes from the lowest source on, as far as it
        // goes: nothing past it is read.
        if (highest >= 0)
        {
            window.m_source = uint32_t(lowest);
            window.m_read = LowBits(m_fileSize - window.m_source);
        }
        m_wideReach = std::max(m_wideReach, window.m_source + kWideWindowBytes);
        for (uint32_t k = 0; k < length; ++k)
        {
            const uint32_t place = at + k;
            const int32_t source = from[place];
            const bool moved = source != kFromTemplate;
            window.m_moved |= uint64_t(moved) << k;
            window.m_pick[k] = moved ? uint8_t(uint32_t(source) - window.m_source) : 0;
            window.m_keep[k] = moved ? keep[place] : 0x00;
            window.m_fill[k] = moved ? fill[place] : m_template[place];
        }
        m_wideWindows.push_back(window);
    }
}

void PObjectConversionProgram::runBatch(const uint8_t* source, uint8_t* destination, uint32_t count,
                                        uint64_t readable) const
{
    if (!m_wideWindows.empty())
    {
        // The objects whose windows' 64 bytes all lie among the readable.
        const uint64_t wholeReads =
            readable >= m_wideReach ? (readable - m_wideReach) / m_fileSize + 1 : 0;
        RunWideWindows(m_wideWindows.data(), uint32_t(m_wideWindows.size()), source, m_fileSize,
                       destination, m_runtimeSize, count,
                       uint32_t(std::min<uint64_t>(wholeReads, count)));
        return;
    }
    if (!m_windows.empty())
    {
        RunWindows(m_windows.data(), uint32_t(m_windows.size()), source, m_fileSize, destination,
                   m_runtimeSize, count);
        return;
    }
    runSteps(source, destination, count);
}

void PObjectConversionProgram::runSteps(const uint8_t* source, uint8_t* destination,
                                        uint32_t count) const
{
    // One kind of move at a time over all the batch's objects.
    const uint64_t fileSize = m_fileSize;
    const uint64_t runtimeSize = m_runtimeSize;
    const uint8_t* finished = m_template.data();
    WithConstant<16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 112, 128>(
        m_runtimeSize,
        [&](auto length)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                CopyLength(destination + i * runtimeSize, finished, length);
            }
        });
    for (const Step& step : m_steps)
    {
        uint8_t* to = destination + step.m_destination;
        const uint8_t* from = source + step.m_source;
        auto swap = [&](auto word)
        {
            using Word = decltype(word);
            WithConstant<1, 2, 3, 4, 6, 8>(step.m_count,
                                           [&](auto values)
                                           {
                                               for (uint32_t i = 0; i < count; ++i)
                                               {
                                                   SwapWords<Word>(to + i * runtimeSize,
                                                                   from + i * fileSize, values);
                                               }
                                           });
        };
        switch (step.m_kind)
        {
            case StepKind::COPY:
                WithConstant<1, 2, 4, 8, 12, 16, 24, 32>(
                    step.m_count,
                    [&](auto length)
                    {
                        for (uint32_t i = 0; i < count; ++i)
                        {
                            CopyLength(to + i * runtimeSize, from + i * fileSize, length);
                        }
                    });
                break;
            case StepKind::SWAP2:
                swap(uint16_t());
                break;
            case StepKind::SWAP4:
                swap(uint32_t());
                break;
            case StepKind::SWAP8:
                swap(uint64_t());
                break;
            case StepKind::REVERSE:
                for (uint32_t i = 0; i < count; ++i)
                {
                    for (uint32_t b = 0; b < step.m_count; ++b)
                    {
                        to[i * runtimeSize + b] = from[i * fileSize + step.m_count - 1 - b];
                    }
                }
                break;
        }
    }
    for (const Patch& patch : m_patches)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* at = destination + i * runtimeSize + patch.m_offset;
            uint64_t value;
            std::memcpy(&value, at, 8);
            value = (value & patch.m_keep) | patch.m_fill;
            std::memcpy(at, &value, 8);
        }
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
