// Plain array records eight at once on 32-byte vectors (AVX2): the variant
// of the loops in PlinthArrayRecords.cpp, which call it only where
// GetSimdWidth() is AVX2 or wider. The instruction set is the function's own
// (a target attribute) rather than the file's, so that the inline functions
// of the headers it includes stay plain wherever they are not inlined into it.
#include <bit>
#include <cstring>

#include "PlinthArrayRecordsVariants.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace Plinth::PSerialization::PBinary::PInternal
{

// Eight records at once where the processor has 256-bit integer vectors, each
// eight decoded as two fours are and checked, their fields written and their
// numbers joined as StoreFourArraysAtOnce does for four: with count records'
// worth of bytes at cursor, how many it stored, cursor left after them. It
// leaves eight records of which one is not of the form or fails a check to
// the caller. A call of its own, since the loop that calls it is built for
// processors without those vectors; one call takes a whole run of records of
// one form.
template <bool kString, FieldForm kForm, uint32_t kSwap, uint32_t kOffsetBytes>
__attribute__((target("avx2"))) uint32_t StoreEightArraysAtOnce(const PlainArrayRun& run,
                                                                uint8_t* slot, uint64_t slotStep,
                                                                uint32_t count,
                                                                const uint8_t*& cursor,
                                                                SwapRange<kSwap>& swaps)
{
    constexpr uint32_t kRecordBytes = 1 + kOffsetBytes;
    const FourArraysAtOnce settings(run);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i size = _mm256_broadcastsi128_si256(settings.m_size);
    const __m256i dataLow = _mm256_broadcastsi128_si256(settings.m_dataLow);
    const __m256i refused = _mm256_broadcastsi128_si256(settings.m_refused);
    const __m256i storageBase = _mm256_broadcastsi128_si256(settings.m_storageBase);
    const __m256i countFlags = _mm256_broadcastsi128_si256(settings.m_countFlags);
    const uint8_t* at = cursor;
    uint8_t* field = slot + run.m_fieldFromSlot;
    uint32_t taken = 0;
    while (count - taken >= 8)
    {
        __m128i counts0;
        __m128i offsets0;
        __m128i counts1;
        __m128i offsets1;
        if (!DecodeFourArrays<kOffsetBytes>(at, counts0, offsets0) ||
            !DecodeFourArrays<kOffsetBytes>(at + 4 * kRecordBytes, counts1, offsets1))
        {
            break;
        }
        const __m256i counts = _mm256_set_m128i(counts1, counts0);
        const __m256i offsets = _mm256_set_m128i(offsets1, offsets0);
        const __m256i ends = _mm256_add_epi32(offsets, _mm256_sll_epi32(counts, settings.m_shift));
        const __m256i misplaced = _mm256_and_si256(_mm256_add_epi32(offsets, dataLow), refused);
        __m256i passes = _mm256_andnot_si256(_mm256_cmpgt_epi32(ends, size),
                                             _mm256_cmpeq_epi32(misplaced, zero));
        if constexpr (kString)
        {
            passes = _mm256_andnot_si256(_mm256_cmpeq_epi32(counts, zero), passes);
        }
        if (_mm256_movemask_epi8(passes) != -1)
        {
            break;
        }
        if constexpr (kString)
        {
            alignas(32) uint32_t lasts[8];
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(lasts),
                _mm256_add_epi32(offsets, _mm256_add_epi32(counts, _mm256_set1_epi32(-1))));
            const uint8_t* data = run.m_arrayData;
            if ((data[lasts[0]] | data[lasts[1]] | data[lasts[2]] | data[lasts[3]] |
                 data[lasts[4]] | data[lasts[5]] | data[lasts[6]] | data[lasts[7]]) != 0)
            {
                break;
            }
        }
        // Storage words four a register, records 0 to 3 and 4 to 7.
        const __m256i storage[2] = {_mm256_add_epi64(_mm256_cvtepu32_epi64(offsets0), storageBase),
                                    _mm256_add_epi64(_mm256_cvtepu32_epi64(offsets1), storageBase)};
        for (uint32_t half = 0; half < 2; ++half)
        {
            uint8_t* four = field + 4 * half * slotStep;
            if constexpr (kForm == FieldForm::STORAGE_WORD)
            {
                WriteFourCommonFields<kForm>(settings, four, slotStep,
                                             _mm256_castsi256_si128(counts),
                                             _mm256_castsi256_si128(storage[half]),
                                             _mm256_extracti128_si256(storage[half], 1));
            }
            else
            {
                // Count word and storage word side by side: records 0 and 2
                // of the four in one register, 1 and 3 in the other.
                const __m256i countWords = _mm256_cvtepu32_epi64(
                    half == 0 ? _mm256_castsi256_si128(_mm256_or_si256(counts, countFlags))
                              : _mm256_extracti128_si256(_mm256_or_si256(counts, countFlags), 1));
                const __m256i even = _mm256_unpacklo_epi64(countWords, storage[half]);
                const __m256i odd = _mm256_unpackhi_epi64(countWords, storage[half]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four), _mm256_castsi256_si128(even));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + slotStep),
                                 _mm256_castsi256_si128(odd));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + 2 * slotStep),
                                 _mm256_extracti128_si256(even, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four + 3 * slotStep),
                                 _mm256_extracti128_si256(odd, 1));
            }
        }
        if constexpr (kSwap != 0)
        {
            // Each lane beside the end of the lane before.
            const __m256i before =
                _mm256_permutevar8x32_epi32(ends, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
            const uint32_t follows =
                uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(before, offsets)));
            if (settings.m_joinsInLanes && (follows & 0xFFFFFFF0u) == 0xFFFFFFF0u)
            {
                swaps.addFollowing(run.m_arrayData + uint32_t(_mm256_extract_epi32(offsets, 0)),
                                   run.m_arrayData + uint32_t(_mm256_extract_epi32(ends, 7)));
            }
            else
            {
                alignas(32) uint32_t counts8[8];
                alignas(32) uint32_t offsets8[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(counts8), counts);
                _mm256_store_si256(reinterpret_cast<__m256i*>(offsets8), offsets);
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    swaps.add(run.m_arrayData + offsets8[lane], counts8[lane]);
                }
            }
        }
        taken += 8;
        at += kRecordBytes * 8;
        field += 8 * slotStep;
    }
    cursor = at;
    return taken;
}

// The forms that the plain loop takes eight at once (StoreShortArrays): both
// common field forms, strings unswapped and other arrays unswapped or swapped
// by 2, 4 or 8 bytes, each with offsets of 2, 3 and 4 bytes.
#define PLINTH_EIGHT_ARRAYS(kString, kForm, kSwap, kOffsetBytes)                              \
    template uint32_t StoreEightArraysAtOnce<kString, FieldForm::kForm, kSwap, kOffsetBytes>( \
        const PlainArrayRun&, uint8_t*, uint64_t, uint32_t, const uint8_t*&, SwapRange<kSwap>&)
#define PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(kString, kForm, kSwap) \
    PLINTH_EIGHT_ARRAYS(kString, kForm, kSwap, 2);                 \
    PLINTH_EIGHT_ARRAYS(kString, kForm, kSwap, 3);                 \
    PLINTH_EIGHT_ARRAYS(kString, kForm, kSwap, 4)
// clang-format off
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(true,  STORAGE_WORD,       0);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(true,  COUNT_THEN_STORAGE, 0);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, STORAGE_WORD,       0);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, STORAGE_WORD,       2);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, STORAGE_WORD,       4);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, STORAGE_WORD,       8);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, COUNT_THEN_STORAGE, 0);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, COUNT_THEN_STORAGE, 2);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, COUNT_THEN_STORAGE, 4);
PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET(false, COUNT_THEN_STORAGE, 8);
// clang-format on
#undef PLINTH_EIGHT_ARRAYS_OF_EVERY_OFFSET
#undef PLINTH_EIGHT_ARRAYS

}  // namespace Plinth::PSerialization::PBinary::PInternal

#endif
