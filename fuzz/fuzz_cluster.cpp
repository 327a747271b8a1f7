// libFuzzer entry: feeds outside bytes to the asset-file decoders. Any
// result is fine; reading or writing outside what they were given is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "PlinthPrint.h"
#include "PlinthSimdWidth.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthStreamReader.h"

using namespace Plinth;
using namespace Plinth::PSerialization;
using namespace Plinth::PSerialization::PBinary;
using namespace Plinth::PSerialization::PBinary::PInternal;

namespace
{

// Reports are expected by the thousand; printing them would only slow the run.
class SilentSink : public PTTYCallback
{
public:
    // Drops every message.
    void output(int, const char*) override {}
};

// Serves the fuzz input from memory as a stream. Reads and skips take at most what is left and
// report how much they took, so a short input ends in a short read, never a read past its end; the
// reader cannot be reopened or rewound.
class InputReader : public PStreamReader
{
public:
    InputReader(const uint8_t* data, size_t size)
        : PStreamReader("fuzz"), m_data(data), m_left(size)
    {
        m_size = int32_t(size);
    }
    bool close() override { return true; }
    bool isOpen() const override { return true; }
    bool open(const char*) override { return false; }
    bool rewind() override { return false; }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // Clamps to what is left: asking for 16 bytes with 10 left copies 10 and leaves 0.
        const uint32_t got = count < m_left ? count : uint32_t(m_left);
        // With nothing left the buffer is never touched, so a null buffer with a zero count is
        // never copied into.
        if (got != 0)
        {
            std::memcpy(buffer, m_data, got);
        }
        m_data += got;
        m_left -= got;
        return got;
    }
    uint32_t skipBytes(uint32_t count) override
    {
        const uint32_t skipped = count < m_left ? count : uint32_t(m_left);
        m_data += skipped;
        m_left -= skipped;
        return skipped;
    }
    size_t left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// These callbacks accept every record and do nothing with it, so the decoders run over whole
// tables with no side effects and only their own reads are exercised.
PResult Ignore(void*, uint32_t, const PArrayFixup&)
{
    return PE_NO_ERROR;
}
PResult IgnorePointer(void*, uint32_t, const PPointerFixup&)
{
    return PE_NO_ERROR;
}
PResult IgnoreGroup(void*, const PStridedGroup&, const uint8_t*)
{
    return PE_NO_ERROR;
}
void IgnoreOtherRecords(void*, uint32_t) {}

// Where the strided groups of the pointer and the array table stand: the
// skip over their payloads, whose loop depends on the SIMD width.
void LocateGroups(const uint8_t* pointerTable, uint32_t pointerSize, uint32_t pointers,
                  const uint8_t* arrayTable, uint32_t arraySize, uint32_t arrays,
                  const PInstanceListHeader* lists, uint32_t listCount)
{
    LocateStridedGroups(PFixupTable::POINTER, pointerTable, pointerSize, lists, listCount, pointers,
                        IgnoreGroup, IgnoreOtherRecords, nullptr);
    LocateStridedGroups(PFixupTable::ARRAY, arrayTable, arraySize, lists, listCount, arrays,
                        IgnoreGroup, IgnoreOtherRecords, nullptr);
}

// Decodes one buffer as each of the three tables in turn, each with its own record count, then
// locates strided groups with that same buffer standing for both the pointer table and the array
// table.
void DecodeTables(const uint8_t* table, uint32_t size, const PInstanceListHeader* lists,
                  uint32_t listCount, uint32_t arrays, uint32_t pointerArrays, uint32_t pointers)
{
    DecodeArrayFixupTable(PFixupTable::ARRAY, table, size, lists, listCount, arrays, Ignore,
                          nullptr);
    DecodeArrayFixupTable(PFixupTable::POINTER_ARRAY, table, size, lists, listCount, pointerArrays,
                          Ignore, nullptr);
    DecodePointerFixupTable(table, size, lists, listCount, pointers, IgnorePointer, nullptr);
    LocateGroups(table, size, pointers, table, size, arrays, lists, listCount);
}

// Follows the file's section order: header and namespace block, a layout check against the input
// size, the instance list headers, then past the object data and user fixup data to the user
// fixups, the header class child counts and children, and last the three fixup tables. Each stage
// is validated before its counts size the next read, and any failure ends the run.
void FuzzFile(const uint8_t* data, size_t size)
{
    InputReader stream(data, size);
    PClusterHeader header;
    PNamespaceBytes namespaceBytes;
    PArray<uint8_t, 16> oversized;
    bool swapped = false;
    uint32_t headerSize = 0;
    if (GetHeader(header, stream, namespaceBytes, oversized, swapped, headerSize) != PE_NO_ERROR)
    {
        return;
    }
    const uint8_t* block = namespaceBytes.getElements();
    if (!CheckNamespaceBlock(block, namespaceBytes.getCount()) ||
        ValidateNamespaceBlock(block) != PE_NO_ERROR ||
        CheckFileLayout(header, headerSize, int64_t(size)) != PE_NO_ERROR)
    {
        return;
    }
    // The layout fits in the input, so every section can be read in full.
    std::vector<PInstanceListHeader> lists(header.m_instanceListCount);
    if (stream.getWithCheck(lists.data(), uint32_t(lists.size() * sizeof(PInstanceListHeader))) !=
        PE_NO_ERROR)
    {
        return;
    }
    // Set when the header was in the other byte order; each list header is nine 32-bit words.
    if (swapped)
    {
        SwapWords(lists.data(), uint64_t(lists.size()) * 9);
    }
    if (ValidateInstanceListHeaders(header, lists.data(), block) != PE_NO_ERROR)
    {
        return;
    }
    // The object data and user fixup data are skipped unread, to reach the user fixup records.
    stream.skip(header.m_totalDataSize);
    stream.skip(header.m_userFixupDataSize);
    std::vector<PUserFixup> userFixups(header.m_userFixupCount);
    std::vector<uint32_t> childCounts(header.m_headerClassInstanceCount);
    std::vector<PHeaderClassChild> children(header.m_headerClassChildCount);
    // On disk each user fixup takes 12 bytes, each child count 4 and each child 16, matching the
    // 3, 1 and 4 words swapped below.
    if (stream.getWithCheck(userFixups.data(), uint32_t(userFixups.size() * 12)) != PE_NO_ERROR ||
        stream.getWithCheck(childCounts.data(), uint32_t(childCounts.size() * 4)) != PE_NO_ERROR ||
        stream.getWithCheck(children.data(), uint32_t(children.size() * 16)) != PE_NO_ERROR)
    {
        return;
    }
    if (swapped)
    {
        SwapWords(userFixups.data(), uint64_t(userFixups.size()) * 3);
        SwapWords(childCounts.data(), childCounts.size());
        SwapWords(children.data(), uint64_t(children.size()) * 4);
    }
    ValidateUserFixups(userFixups.data(), header.m_userFixupCount, header.m_userFixupDataSize);
    if (ValidateHeaderClassChildren(header, lists.data(), childCounts.data(), children.data(),
                                    block) != PE_NO_ERROR)
    {
        return;
    }
    // In file order: the pointer array table, the pointer table, then the array table; tables[i]
    // keeps that index.
    const uint32_t sizes[3] = {header.m_pointerArrayFixupSize, header.m_pointerFixupSize,
                               header.m_arrayFixupSize};
    std::vector<uint8_t> tables[3];
    for (int i = 0; i < 3; ++i)
    {
        tables[i].resize(sizes[i]);
        if (stream.getWithCheck(tables[i].data(), sizes[i]) != PE_NO_ERROR)
        {
            return;
        }
    }
    const uint32_t listCount = header.m_instanceListCount;
    // Each table is decoded with the count the header gives for it, and only after all three are
    // in memory.
    DecodeArrayFixupTable(PFixupTable::POINTER_ARRAY, tables[0].data(), sizes[0], lists.data(),
                          listCount, header.m_pointerArrayFixupCount, Ignore, nullptr);
    DecodePointerFixupTable(tables[1].data(), sizes[1], lists.data(), listCount,
                            header.m_pointerFixupCount, IgnorePointer, nullptr);
    DecodeArrayFixupTable(PFixupTable::ARRAY, tables[2].data(), sizes[2], lists.data(), listCount,
                          header.m_arrayFixupCount, Ignore, nullptr);
    LocateGroups(tables[1].data(), sizes[1], header.m_pointerFixupCount, tables[2].data(), sizes[2],
                 header.m_arrayFixupCount, lists.data(), listCount);
}

// Accepts a block in either byte order: if it fails the check as given, it is swapped in place and
// checked again.
void FuzzNamespace(const uint8_t* data, size_t size)
{
    // An exact copy: the decoders may only touch these bytes.
    std::vector<uint8_t> block(data, data + size);
    if (!CheckNamespaceBlock(block.data(), uint32_t(block.size())))
    {
        SwapNamespaceBlock(block.data(), uint32_t(block.size()));
    }
    if (CheckNamespaceBlock(block.data(), uint32_t(block.size())) &&
        ValidateNamespaceBlock(block.data()) == PE_NO_ERROR)
    {
        const PPackedNamespaceView view(block.data());
        // Class ids run from 1 to the count inclusive. Reading the first byte of each name through
        // volatile makes the string lookup really read memory, so a bad name offset is exercised.
        for (uint32_t id = 1; id <= view.getClassCount(); ++id)
        {
            volatile char first = view.getString(view.getClass(id).m_nameOffset)[0];
            (void)first;
        }
    }
}

void FuzzFixups(const uint8_t* data, size_t size)
{
    if (size < 1)
    {
        return;
    }
    // One to four lists: a first byte of 6 gives 1 + 6 % 4 = 3 lists, which need 1 + 3 × 3 = 10
    // bytes of prelude.
    const uint32_t listCount = 1 + data[0] % 4;
    if (size < 1 + 3 * size_t(listCount))
    {
        return;
    }
    PInstanceListHeader lists[4];
    uint32_t total = 0;
    for (uint32_t i = 0; i < listCount; ++i)
    {
        const uint8_t* at = data + 1 + 3 * i;
        // The object count is little-endian: bytes 0x34 and 0x12 give 0x1234, or 4660 objects.
        lists[i].m_count = uint32_t(at[0]) | uint32_t(at[1]) << 8;
        // The list's one record-count byte sets all three of its fixup counts, and total sums
        // them, so every table's count matches its lists.
        lists[i].m_arrayFixupCount = at[2];
        lists[i].m_pointerFixupCount = at[2];
        lists[i].m_pointerArrayFixupCount = at[2];
        total += at[2];
    }
    const size_t prelude = 1 + 3 * size_t(listCount);
    // The rest is copied, so the table's memory ends exactly where the input does.
    const std::vector<uint8_t> table(data + prelude, data + size);
    DecodeTables(table.data(), uint32_t(table.size()), lists, listCount, total, total, total);
}

}  // namespace

// The SIMD width the decoders' loops run at, in the run's log: the
// processor's widest, or the one PLINTH_SIMD_WIDTH forces.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::fprintf(stderr, "SIMD width: %s\n", GetSimdWidthName(GetSimdWidth()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentSink s_sink;
    GetTTYCallback() = &s_sink;
    if (size < 1)
    {
        return 0;
    }
    // The first byte picks the mode by remainder, for example 5 % 3 = 2 for the fixup tables, and
    // the rest of the input goes to that mode; the default branch handles MODE_FIXUPS.
    switch (data[0] % PlinthFuzz::MODE_COUNT)
    {
        case PlinthFuzz::MODE_FILE:
            FuzzFile(data + 1, size - 1);
            break;
        case PlinthFuzz::MODE_NAMESPACE:
            FuzzNamespace(data + 1, size - 1);
            break;
        default:
            FuzzFixups(data + 1, size - 1);
            break;
    }
    return 0;
}
