// Plain array records stored many at once: the records of a member whose
// arrays of scalars take plain stores (PlainArrayRun), checked as the full
// path checks them, in loops made for each field form, string check and
// swap width; strided groups are decoded as they are stored, four records at
// once on 16-byte vectors (SSE2, which every x86-64 processor has), eight on
// 32-byte ones (PlinthArrayRecords_AVX2.cpp). A record that fails a check
// stops the loop before it, for the full path to report.
#include "PlinthArrayRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "PlinthArrayRecordsVariants.h"
#include "PlinthSimdWidth.h"
#include "PlinthStridedGroups.h"
#include "Serialization/Internal/PlinthFixupTables.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// Whether the common forms can swap a run's numbers: widths of 2, 4 and 8
// bytes, never in a string; any other goes the general way.
bool SwapsInline(const PlainArrayRun& run)
{
    return run.m_swapSize == 0 ||
           (!run.m_isString && (run.m_swapSize == 2 || run.m_swapSize == 4 || run.m_swapSize == 8));
}

FieldForm GetFieldForm(const PlainArrayRun& run)
{
    const int64_t storage = run.m_storageFromSlot - run.m_fieldFromSlot;
    const int64_t count = run.m_countFromSlot - run.m_fieldFromSlot;
    if (SwapsInline(run) && !run.m_hasCountWord && run.m_storageIsField)
    {
        return FieldForm::STORAGE_WORD;
    }
    if (SwapsInline(run) && run.m_hasCountWord && run.m_byteSize == 16 && count == 0 &&
        storage == 8)
    {
        return FieldForm::COUNT_THEN_STORAGE;
    }
    return run.m_hasCountWord ? FieldForm::COUNTED : FieldForm::UNCOUNTED;
}

// Writes the field of a common form whole: its storage word, after the count
// word where it has one.
template <FieldForm kForm>
[[gnu::always_inline]] inline void WriteCommonField(const PlainArrayRun& run, uint8_t* field,
                                                    uint32_t count, uint64_t storage)
{
    static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
    if constexpr (kForm == FieldForm::STORAGE_WORD)
    {
        std::memcpy(field, &storage, sizeof(storage));
    }
    else
    {
        // The count word's other half is the field's padding: zero.
        const uint64_t countWord = count | run.m_countFlags;
        std::memcpy(field, &countWord, sizeof(countWord));
        std::memcpy(field + 8, &storage, sizeof(storage));
    }
}

// Checks one record of a plain array run and stores it into the object at
// slot, with the string check and the field's form fixed: false, having
// stored nothing, when the record fails a check (the full path reports it).
// kSwap: the width of the numbers to swap in a common form (0: none), which
// swaps joins; the general forms swap by the run's own width at once.
template <bool kString, FieldForm kForm, uint32_t kSwap = 0>
[[gnu::always_inline]] inline bool StorePlainArray(const PlainArrayRun& run, uint8_t* slot,
                                                   uint32_t count, uint32_t offset,
                                                   SwapRange<kSwap>* swaps = nullptr)
{
    uint8_t* data = run.m_arrayData + offset;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    if (uint64_t(offset) + uint64_t(count) * run.m_elementStride > run.m_arraysSize ||
        (address & run.m_refusedBits) != 0 || count > uint32_t(INT32_MAX) ||
        (kString && (count == 0 || data[count - 1] != 0)))
    {
        return false;
    }
    const uint64_t storage = address + run.m_storageTag;
    uint8_t* field = slot + run.m_fieldFromSlot;
    if constexpr (kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE)
    {
        WriteCommonField<kForm>(run, field, count, storage);
    }
    else
    {
        if (run.m_swapSize != 0)
        {
            SwapScalars(data, count, run.m_swapSize);
        }
        // A field that is its storage word alone takes it whole; any other
        // is cleared first.
        if (run.m_byteSize == 16)
        {
            std::memset(field, 0, 16);
        }
        else if (!run.m_storageIsField)
        {
            std::memset(field, 0, run.m_byteSize);
        }
        std::memcpy(slot + run.m_storageFromSlot, &storage, sizeof(storage));
        if constexpr (kForm == FieldForm::COUNTED)
        {
            const uint32_t countWord = count | run.m_countFlags;
            std::memcpy(slot + run.m_countFromSlot, &countWord, sizeof(countWord));
        }
    }
    if constexpr (kSwap != 0)
    {
        static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
        swaps->add(data, count);
    }
    return true;
}

// The records of a decoded batch, as long as they name the run's member; how
// many it stored.
template <bool kString, FieldForm kForm>
uint32_t StorePlainArrays(const PlainArrayRun& plainRun, const PArrayFixup* records, uint32_t count)
{
    // A copy, which the stores into the objects cannot change: it stays in
    // registers.
    const PlainArrayRun run = plainRun;
    uint32_t taken = 0;
    for (; taken < count; ++taken)
    {
        const PArrayFixup& record = records[taken];
        if (record.m_member != run.m_field || record.m_object >= run.m_objectCount ||
            !StorePlainArray<kString, kForm>(run,
                                             run.m_slots + uint64_t(record.m_object) * run.m_stride,
                                             record.m_count, record.m_offset))
        {
            break;
        }
    }
    return taken;
}

#if defined(__SSE2__)
// Whether a run's records can be taken four at a time: elements of a power
// of two up to 16 bytes, and refused bits that the low half of an address
// shows.
bool TakesFourArraysAtOnce(const PlainArrayRun& run)
{
    return std::has_single_bit(run.m_elementStride) && run.m_elementStride <= 16 &&
           run.m_refusedBits <= 0xFFFFFFFFu;
}

// Records of a counted common form four at a time, as FourArraysAtOnce says.
template <bool kString, FieldForm kForm, uint32_t kSwap, uint32_t kOffsetBytes>
[[gnu::always_inline]] inline uint32_t StoreFourArraysAtOnce(const PlainArrayRun& run,
                                                             const FourArraysAtOnce& settings,
                                                             uint8_t* slot, uint64_t slotStep,
                                                             uint32_t count, const uint8_t*& cursor,
                                                             SwapRange<kSwap>& swaps)
{
    constexpr uint32_t kRecordBytes = 1 + kOffsetBytes;
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* at = cursor;
    uint8_t* field = slot + run.m_fieldFromSlot;
    uint32_t taken = 0;
    while (count - taken >= 4)
    {
        __m128i counts;
        __m128i offsets;
        if (!DecodeFourArrays<kOffsetBytes>(at, counts, offsets))
        {
            break;
        }
        // Offsets below 2^28 and counts below 2^7 of elements up to 16
        // bytes: the ends stay far below 2^31. Each lane all ones where its
        // record passes.
        const __m128i ends = _mm_add_epi32(offsets, _mm_sll_epi32(counts, settings.m_shift));
        const __m128i misplaced =
            _mm_and_si128(_mm_add_epi32(offsets, settings.m_dataLow), settings.m_refused);
        __m128i passes = _mm_andnot_si128(_mm_cmpgt_epi32(ends, settings.m_size),
                                          _mm_cmpeq_epi32(misplaced, zero));
        if constexpr (kString)
        {
            passes = _mm_andnot_si128(_mm_cmpeq_epi32(counts, zero), passes);
        }
        if (_mm_movemask_epi8(passes) != 0xFFFF)
        {
            break;
        }
        if constexpr (kString)
        {
            // Each string's last byte, the count at least one.
            alignas(16) uint32_t lasts[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lasts),
                            _mm_add_epi32(offsets, _mm_add_epi32(counts, _mm_set1_epi32(-1))));
            const uint8_t* data = run.m_arrayData;
            if ((data[lasts[0]] | data[lasts[1]] | data[lasts[2]] | data[lasts[3]]) != 0)
            {
                break;
            }
        }
        const __m128i storage01 =
            _mm_add_epi64(_mm_unpacklo_epi32(offsets, zero), settings.m_storageBase);
        const __m128i storage23 =
            _mm_add_epi64(_mm_unpackhi_epi32(offsets, zero), settings.m_storageBase);
        WriteFourCommonFields<kForm>(settings, field, slotStep, counts, storage01, storage23);
        if constexpr (kSwap != 0)
        {
            // Four records whose numbers each start where the last one's end
            // join the range at once: the first as one record joins it, the
            // others with nothing swapped between them.
            static_assert(!kString);
            const __m128i follows = _mm_cmpeq_epi32(_mm_slli_si128(ends, 4), offsets);
            if (settings.m_joinsInLanes && (_mm_movemask_epi8(follows) & 0xFFF0) == 0xFFF0)
            {
                swaps.addFollowing(
                    run.m_arrayData + uint32_t(_mm_cvtsi128_si32(offsets)),
                    run.m_arrayData + uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(ends, 0xFF))));
            }
            else
            {
                alignas(16) uint32_t counts4[4];
                alignas(16) uint32_t offsets4[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(counts4), counts);
                _mm_store_si128(reinterpret_cast<__m128i*>(offsets4), offsets);
                for (uint32_t lane = 0; lane < 4; ++lane)
                {
                    swaps.add(run.m_arrayData + offsets4[lane], counts4[lane]);
                }
            }
        }
        taken += 4;
        at += kRecordBytes * 4;
        field += 4 * slotStep;
    }
    cursor = at;
    return taken;
}
#endif

// Up to count records of a strided group whose payloads take the short
// forms, from the object at slot on, with count records' worth of bytes
// at cursor whatever their lengths: no end check, and no call but the one
// that takes eight records at once where the processor has 256-bit vectors,
// so that the run's settings stay in registers. How many it stored, cursor
// left after their payloads.
template <bool kString, FieldForm kForm, bool kCounted, uint32_t kSwap = 0>
[[gnu::noinline]] uint32_t StoreShortArrays(const PlainArrayRun& plainRun, uint8_t* slot,
                                            uint64_t slotStep, uint32_t count,
                                            const uint8_t*& cursor, SwapRange<kSwap>& groupSwaps)
{
    const PlainArrayRun run = plainRun;
    SwapRange<kSwap> swaps = groupSwaps;
    const uint8_t* at = cursor;
    uint32_t taken = 0;
#if defined(__SSE2__)
    constexpr bool kFourAtOnce =
        kCounted && (kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE) &&
        std::endian::native == std::endian::little;
    const bool fourAtOnce = kFourAtOnce && TakesFourArraysAtOnce(run);
    const FourArraysAtOnce settings(run);
    // The length of the records to take four at a time, 3, 4 or 5 (0:
    // none): tried first for records of four bytes, then again after a record
    // of any of those lengths, so that runs of other forms do not pay for it.
    uint32_t tryFour = fourAtOnce ? 4 : 0;
#endif
#if defined(__x86_64__)
    const bool eightAtOnce = GetSimdWidth() >= PSimdWidth::AVX2;
#endif
    while (taken < count)
    {
#if defined(__SSE2__)
        if constexpr (kFourAtOnce)
        {
            if (tryFour != 0)
            {
                auto storeFour = [&]<uint32_t kOffsetBytes>()
                {
#if defined(__x86_64__)
                    if (eightAtOnce && count - taken >= 8)
                    {
                        // Through copies, so that the loop's own stay in
                        // registers.
                        const uint8_t* wideAt = at;
                        SwapRange<kSwap> wideSwaps = swaps;
                        const uint32_t stored =
                            StoreEightArraysAtOnce<kString, kForm, kSwap, kOffsetBytes>(
                                run, slot, slotStep, count - taken, wideAt, wideSwaps);
                        at = wideAt;
                        swaps = wideSwaps;
                        taken += stored;
                        slot += stored * slotStep;
                    }
#endif
                    return StoreFourArraysAtOnce<kString, kForm, kSwap, kOffsetBytes>(
                        run, settings, slot, slotStep, count - taken, at, swaps);
                };
                const uint32_t stored = tryFour == 4   ? storeFour.template operator()<3>()
                                        : tryFour == 5 ? storeFour.template operator()<4>()
                                                       : storeFour.template operator()<2>();
                taken += stored;
                slot += stored * slotStep;
                if (taken == count)
                {
                    break;
                }
            }
        }
#endif
        const uint8_t* next = at;
        uint32_t elements = 0;
        uint32_t offset = 0;
        // A record of a one-byte count and a four-byte offset (array data
        // from 2 MB to 256 MB), read as a little-endian word (a counted
        // record owns eight bytes): its first byte's high bit clear, the
        // next three set, the fifth clear.
        uint64_t bytes = 0;
        if constexpr (kCounted && std::endian::native == std::endian::little)
        {
            std::memcpy(&bytes, at, sizeof(bytes));
        }
        if (kCounted && (bytes & 0x8080808080u) == 0x0080808000u)
        {
            elements = uint32_t(bytes & 0x7F);
            offset = uint32_t(((bytes >> 8) & 0x7F) | ((bytes >> 9) & 0x3F80) |
                              ((bytes >> 10) & 0x1FC000) | ((bytes >> 11) & 0xFE00000));
            next += 5;
        }
        else if ((kCounted && !DecodeShortVarint(next, elements)) ||
                 !DecodeShortVarint(next, offset))
        {
            break;
        }
        if (!StorePlainArray<kString, kForm, kSwap>(run, slot, elements, offset, &swaps))
        {
            break;
        }
#if defined(__SSE2__)
        tryFour = fourAtOnce && next - at >= 3 && next - at <= 5 ? uint32_t(next - at) : 0;
#endif
        at = next;
        ++taken;
        slot += slotStep;
    }
    cursor = at;
    groupSwaps = swaps;
    return taken;
}

// The records of a strided group decoded from their payloads as they are
// stored, from object first on; how many it stored, cursor left after their
// payloads. kCounted: the payloads carry the count.
template <bool kString, FieldForm kForm, bool kCounted, uint32_t kSwap = 0>
uint32_t StorePlainArrayGroup(const PlainArrayRun& run, uint32_t first, uint32_t step,
                              uint32_t count, const uint8_t*& cursor, const uint8_t* end)
{
    const uint32_t inside = CountInside(first, step, count, run.m_objectCount);
    const uint64_t slotStep = uint64_t(step) * run.m_stride;
    uint8_t* slot = run.m_slots + uint64_t(first) * run.m_stride;
    const uint8_t* at = cursor;
    SwapRange<kSwap> swaps;
    uint32_t taken =
        StoreInBatches(inside, at, end, kCounted ? 8 : 4,
                       [&](uint32_t stored, uint32_t batch)
                       {
                           return StoreShortArrays<kString, kForm, kCounted, kSwap>(
                               run, slot + stored * slotStep, slotStep, batch, at, swaps);
                       });
    slot += taken * slotStep;
    // What is left, and a record that the batches stopped at, the careful
    // way.
    for (; taken < inside; ++taken, slot += slotStep)
    {
        const uint8_t* next = at;
        uint32_t elements = 0;
        uint32_t offset = 0;
        if ((kCounted && !DecodeVarintInPlace(next, end, elements)) ||
            !DecodeVarintInPlace(next, end, offset) ||
            !StorePlainArray<kString, kForm, kSwap>(run, slot, elements, offset, &swaps))
        {
            break;
        }
        at = next;
    }
    // Before a record the group stopped at goes the full way.
    swaps.swap();
    cursor = at;
    return taken;
}

}  // namespace

// The loop made for a run's string check, field form and swap width, and for
// whether the payloads carry the count.
ArrayGroupStore SelectArrayGroupStore(const PlainArrayRun& run, bool counted)
{
    auto store = [&]<bool kString, FieldForm kForm, uint32_t kSwap = 0>()->ArrayGroupStore
    {
        return counted ? &StorePlainArrayGroup<kString, kForm, true, kSwap>
                       : &StorePlainArrayGroup<kString, kForm, false, kSwap>;
    };
    // A common form with the numbers' swap width fixed.
    auto storeSwapped = [&]<FieldForm kForm>()
    {
        switch (run.m_swapSize)
        {
            case 2:
                return store.template operator()<false, kForm, 2>();
            case 4:
                return store.template operator()<false, kForm, 4>();
            case 8:
                return store.template operator()<false, kForm, 8>();
            default:
                break;
        }
        // The general forms swap by any width.
        return run.m_hasCountWord ? store.template operator()<false, FieldForm::COUNTED>()
                                  : store.template operator()<false, FieldForm::UNCOUNTED>();
    };
    auto storeStrings = [&]<bool kString>()
    {
        switch (GetFieldForm(run))
        {
            case FieldForm::STORAGE_WORD:
                return !kString && run.m_swapSize != 0
                           ? storeSwapped.template operator()<FieldForm::STORAGE_WORD>()
                           : store.template operator()<kString, FieldForm::STORAGE_WORD>();
            case FieldForm::COUNT_THEN_STORAGE:
                return !kString && run.m_swapSize != 0
                           ? storeSwapped.template operator()<FieldForm::COUNT_THEN_STORAGE>()
                           : store.template operator()<kString, FieldForm::COUNT_THEN_STORAGE>();
            case FieldForm::COUNTED:
                return store.template operator()<kString, FieldForm::COUNTED>();
            case FieldForm::UNCOUNTED:
                break;
        }
        return store.template operator()<kString, FieldForm::UNCOUNTED>();
    };
    return run.m_isString ? storeStrings.operator()<true>() : storeStrings.operator()<false>();
}

// The bytes from a slot's start that a run's stores write whole in every
// record, as a field's offset and size (size 0: none).
void GetWholeFieldWrite(const PlainArrayRun& run, int64_t& offset, uint32_t& size)
{
    offset = run.m_fieldFromSlot;
    switch (GetFieldForm(run))
    {
        case FieldForm::STORAGE_WORD:
            size = 8;
            return;
        case FieldForm::COUNT_THEN_STORAGE:
            size = 16;
            return;
        case FieldForm::COUNTED:
        case FieldForm::UNCOUNTED:
            break;
    }
    size = 0;
}

uint32_t StorePlainArrayRecords(const PlainArrayRun& run, const PArrayFixup* records,
                                uint32_t count)
{
    constexpr FieldForm kCounted = FieldForm::COUNTED;
    constexpr FieldForm kUncounted = FieldForm::UNCOUNTED;
    if (run.m_isString)
    {
        return run.m_hasCountWord ? StorePlainArrays<true, kCounted>(run, records, count)
                                  : StorePlainArrays<true, kUncounted>(run, records, count);
    }
    return run.m_hasCountWord ? StorePlainArrays<false, kCounted>(run, records, count)
                              : StorePlainArrays<false, kUncounted>(run, records, count);
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
