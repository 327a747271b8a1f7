// What the plain array record loops (PlinthArrayRecords.cpp) share with
// their instruction-set variants: the forms of a field, the swap ranges of a
// group, four records decoded and written on 16-byte vectors (SSE2, which
// every x86-64 processor has), and the variants' entry points.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PlinthClusterReader.h"
#include "PlinthScalarSwap.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// How the loops store a plain array run's field, fixed for them: the general
// forms, with or without a count word, or one of the common ones, which
// write the whole field as words (nothing cleared first; numbers of the other
// byte order swapped by a width fixed with the form).
enum class FieldForm
{
    COUNTED,
    UNCOUNTED,
    // The field is its storage word and nothing else.
    STORAGE_WORD,
    // A 16-byte field: the count word first, then the storage word at 8
    // (the engine array's form).
    COUNT_THEN_STORAGE,
};

// The numbers of kSize bytes that a group's records give in the other byte
// order, swapped a range at a time rather than record by record: a record
// whose numbers start where the last one's end joins its range, any other
// swaps the range and starts a new one, and the group swaps the last range
// when it is done. The records of one range share no bytes and the ranges
// are swapped in the records' order, so every byte ends as the swap record
// by record would leave it, overlapping records of a damaged file included.
template <uint32_t kSize>
struct SwapRange
{
    [[gnu::always_inline]] void add(uint8_t* data, uint32_t count)
    {
        addFollowing(data, data + uint64_t(count) * kSize);
    }
    // Records whose numbers follow one another, from data to end, as one.
    [[gnu::always_inline]] void addFollowing(uint8_t* data, uint8_t* end)
    {
        if (data != m_end)
        {
            swap();
            m_begin = data;
        }
        m_end = end;
    }
    void swap()
    {
        if constexpr (kSize != 0)
        {
            SwapScalarRun<kSize>(m_begin, uint64_t(m_end - m_begin) / kSize);
        }
        m_begin = m_end;
    }

    uint8_t* m_begin = nullptr;
    uint8_t* m_end = nullptr;
};

#if defined(__SSE2__)
// Records of a counted common form four at a time, from the object at slot
// on, while all four take one byte for the count and kOffsetBytes for the
// offset: two (array data from 128 bytes to 16 KB), each first byte's high
// bit clear, the next set, the third clear; three (array data from 16 KB to
// 2 MB), the next two set, the fourth clear; or four (array data from 2 MB to
// 256 MB, the form of most records of a large list), the next three set and
// the fifth clear. The four are checked at once as StorePlainArray checks one
// (a count below 128 cannot reach INT32_MAX), a string's end too, and their
// fields written from the same registers; numbers of the other byte order
// join swaps as StorePlainArray joins them. With count records' worth of
// bytes at cursor, eight a record; how many it stored, cursor left after
// them. It leaves four records of which one is not of the form or fails a
// check to the caller, which takes them one by one.
struct FourArraysAtOnce
{
    explicit FourArraysAtOnce(const PlainArrayRun& run)
        : m_shift(_mm_cvtsi32_si128(std::countr_zero(run.m_elementStride))),
          m_size(
              _mm_set1_epi32(int32_t(std::min<uint64_t>(run.m_arraysSize, uint64_t(INT32_MAX))))),
          m_dataLow(_mm_set1_epi32(int32_t(uint32_t(uintptr_t(run.m_arrayData))))),
          m_refused(_mm_set1_epi32(int32_t(uint32_t(run.m_refusedBits)))),
          m_storageBase(_mm_set1_epi64x(
              int64_t(reinterpret_cast<uintptr_t>(run.m_arrayData) + run.m_storageTag))),
          m_countFlags(_mm_set1_epi32(int32_t(run.m_countFlags))),
          m_joinsInLanes(run.m_elementStride == run.m_swapSize)
    {
    }

    __m128i m_shift;
    __m128i m_size;
    __m128i m_dataLow;
    __m128i m_refused;
    // What a storage word adds to its record's offset.
    __m128i m_storageBase;
    __m128i m_countFlags;
    // Whether the elements are the numbers a swap takes, so that a record's
    // end is where its numbers' swap ends.
    bool m_joinsInLanes;
};

// The counts and offsets of four records of a one-byte count and an offset
// of kOffsetBytes at at, one a lane; false when one is of another form.
template <uint32_t kOffsetBytes>
[[gnu::always_inline]] inline bool DecodeFourArrays(const uint8_t* at, __m128i& counts,
                                                    __m128i& offsets)
{
    static_assert(kOffsetBytes >= 2 && kOffsetBytes <= 4);
    // Each record's first four bytes a lane, and for the longest form its
    // fifth byte the low byte of a lane of high.
    __m128i low;
    __m128i high = _mm_setzero_si128();
    int form = 0;
    if constexpr (kOffsetBytes == 2)
    {
        // Records of three bytes: each moved to the start of a register,
        // its first four bytes (the next record's count the last) taken.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        low = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
            _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
        form = _mm_movemask_epi8(bytes) & 0xFFF;
    }
    else if constexpr (kOffsetBytes == 3)
    {
        low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        form = _mm_movemask_epi8(low);
    }
    else
    {
        // Each record's eight bytes a quarter: the first four of the four
        // records to low, the next four to high.
        const __m128i first =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 5)));
        const __m128i second =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 10)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 15)));
        low = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                              _MM_SHUFFLE(2, 0, 2, 0)));
        high = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second),
                                               _MM_SHUFFLE(3, 1, 3, 1)));
        form = _mm_movemask_epi8(low) | ((_mm_movemask_epi8(high) & 0x1111) << 16);
    }
    // The high bits of the records' bytes: a count's clear, then an offset's
    // set but for its last.
    constexpr int kForm = kOffsetBytes == 2 ? 0x492 : (kOffsetBytes == 3 ? 0x6666 : 0xEEEE);
    if (form != kForm)
    {
        return false;
    }
    counts = _mm_and_si128(low, _mm_set1_epi32(0xFF));
    if constexpr (kOffsetBytes == 2)
    {
        offsets = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(low, 8), _mm_set1_epi32(0x7F)),
                               _mm_and_si128(_mm_srli_epi32(low, 9), _mm_set1_epi32(0x3F80)));
    }
    else
    {
        // The offset's first three bytes: the first two as 14 bits in the
        // low half of the lane, the third in the high half, then the halves
        // joined, the high one times 2^14.
        const __m128i varint = _mm_srli_epi32(low, 8);
        const __m128i halves =
            _mm_or_si128(_mm_and_si128(varint, _mm_set1_epi32(0x007F007F)),
                         _mm_and_si128(_mm_srli_epi32(varint, 1), _mm_set1_epi32(0x3F80)));
        offsets = _mm_madd_epi16(halves, _mm_set1_epi32(0x40000001));
    }
    if constexpr (kOffsetBytes == 4)
    {
        offsets =
            _mm_or_si128(offsets, _mm_slli_epi32(_mm_and_si128(high, _mm_set1_epi32(0x7F)), 21));
    }
    return true;
}

// Writes the fields of a common form of four records whose storage words
// are the two 64-bit lanes of storage01 and of storage23, with their counts
// one a lane, into the fields from field on, step bytes apart.
template <FieldForm kForm>
[[gnu::always_inline]] inline void WriteFourCommonFields(const FourArraysAtOnce& settings,
                                                         uint8_t* field, uint64_t step,
                                                         __m128i counts, __m128i storage01,
                                                         __m128i storage23)
{
    static_assert(kForm == FieldForm::STORAGE_WORD || kForm == FieldForm::COUNT_THEN_STORAGE);
    if constexpr (kForm == FieldForm::STORAGE_WORD)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(field), storage01);
        _mm_storeh_pd(reinterpret_cast<double*>(field + step), _mm_castsi128_pd(storage01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 2 * step), storage23);
        _mm_storeh_pd(reinterpret_cast<double*>(field + 3 * step), _mm_castsi128_pd(storage23));
    }
    else
    {
        // Each field one store: its count word (the other half the field's
        // padding, zero), then its storage word.
        const __m128i zero = _mm_setzero_si128();
        const __m128i countWords = _mm_or_si128(counts, settings.m_countFlags);
        const __m128i counts01 = _mm_unpacklo_epi32(countWords, zero);
        const __m128i counts23 = _mm_unpackhi_epi32(countWords, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field),
                         _mm_unpacklo_epi64(counts01, storage01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + step),
                         _mm_unpackhi_epi64(counts01, storage01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * step),
                         _mm_unpacklo_epi64(counts23, storage23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 3 * step),
                         _mm_unpackhi_epi64(counts23, storage23));
    }
}
#endif

#if defined(__x86_64__)
// Eight records at once where the processor has 256-bit integer vectors, each
// eight decoded as two fours are and checked, their fields written and their
// numbers joined as StoreFourArraysAtOnce does for four: with count records'
// worth of bytes at cursor, how many it stored, cursor left after them. It
// leaves eight records of which one is not of the form or fails a check to
// the caller. A call of its own, since the loop that calls it is built for
// processors without those vectors; one call takes a whole run of records of
// one form. In PlinthArrayRecords_AVX2.cpp, for the forms that loop takes
// eight at once; only where GetSimdWidth() is AVX2 or wider.
template <bool kString, FieldForm kForm, uint32_t kSwap, uint32_t kOffsetBytes>
__attribute__((target("avx2"))) uint32_t StoreEightArraysAtOnce(const PlainArrayRun& run,
                                                                uint8_t* slot, uint64_t slotStep,
                                                                uint32_t count,
                                                                const uint8_t*& cursor,
                                                                SwapRange<kSwap>& swaps);
#endif

}  // namespace Plinth::PSerialization::PBinary::PInternal
