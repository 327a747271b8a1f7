// The binary asset file ("cluster") format: the header, the instance-list
// headers, the user-fixup and header-class child records, their byte swap, and
// the size rules a reader holds before it trusts any of them. Everything read
// from a file is outside input: counts, sizes and offsets are checked in 64-bit
// arithmetic against what the file can hold before they are used.
//
// File layout, in this order, with no padding between sections:
//   1  header                          m_size bytes (84 in this layout)
//   2  packed namespace                m_packedNamespaceSize bytes
//   3  instance-list headers           m_instanceListCount x 36 bytes
//   4  object data                     m_totalDataSize bytes
//   5  user-fixup data                 m_userFixupDataSize bytes
//   6  user-fixup records              m_userFixupCount x 12 bytes
//   7  header-class child counts       m_headerClassInstanceCount x 4 bytes
//   8  header-class child records      m_headerClassChildCount x 16 bytes
//   9  pointer-array fixups (packed)   m_pointerArrayFixupSize bytes
//   10 pointer fixups (packed)         m_pointerFixupSize bytes
//   11 array fixups (packed)           m_arrayFixupSize bytes
//   12 platform data                   m_indexBufferSize + m_vertexBufferSize bytes, then images
// A file is written in one byte order throughout; a big-endian file starts
// with the bytes 50 48 59 52, a little-endian one with 52 59 48 50.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"

namespace Plinth::PSerialization
{
class PStreamReader;
}

namespace Plinth::PSerialization::PBinary
{

constexpr uint32_t kPlinthMarker = 0x50485952u;
// m_platformID of OpenGL files (the bytes 4C 47 43 50 in a little-endian file).
constexpr uint32_t kPlatformIDGL = 0x5043474Cu;
// The header's size in this runtime's layout.
constexpr uint32_t kHeaderSize = 84;
// Bytes at the header's start whose layout never changes: marker, size,
// namespace size and platform, read before any conversion.
constexpr uint32_t kFixedHeaderSize = 16;

// All fields unsigned 32-bit, at the offsets given. Only the first four have
// fixed places; a file may describe a longer or shorter header in its packed
// namespace.
class PClusterHeaderBase : public PBase
{
public:
    uint32_t m_plinthMarker = kPlinthMarker;  // 0
    uint32_t m_size = kHeaderSize;            // 4
    uint32_t m_packedNamespaceSize = 0;       // 8
    uint32_t m_platformID = 0;                // 12
    uint32_t m_instanceListCount = 0;         // 16
    uint32_t m_arrayFixupSize = 0;            // 20
    uint32_t m_arrayFixupCount = 0;           // 24
    uint32_t m_pointerFixupSize = 0;          // 28
    uint32_t m_pointerFixupCount = 0;         // 32
    uint32_t m_pointerArrayFixupSize = 0;     // 36
    uint32_t m_pointerArrayFixupCount = 0;    // 40
    uint32_t m_pointersInArraysCount = 0;     // 44
    uint32_t m_userFixupCount = 0;            // 48
    uint32_t m_userFixupDataSize = 0;         // 52
    uint32_t m_totalDataSize = 0;             // 56
    uint32_t m_headerClassInstanceCount = 0;  // 60
    uint32_t m_headerClassChildCount = 0;     // 64
    uint32_t m_physicsEngineID = 0;           // 68, not checked

    static PClassDescriptor* GetClassDescriptor();
    // The 18 members in their declared order (not their byte order).
    static void DeclareMembers();
};

class PClusterHeaderGL : public PClusterHeaderBase
{
public:
    uint32_t m_indexBufferSize = 0;       // 72
    uint32_t m_vertexBufferSize = 0;      // 76
    uint32_t m_maxTextureBufferSize = 0;  // 80

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PClusterHeader : public PClusterHeaderGL
{
public:
    static PClassDescriptor* GetClassDescriptor();
    // No members of its own.
    static void DeclareMembers();
};

static_assert(sizeof(PClusterHeaderBase) == 72);
static_assert(sizeof(PClusterHeader) == kHeaderSize);

// Swaps the byte order of all 21 header words.
void SwapHeader(PClusterHeader& header);

// Declares the header classes and PInstanceListHeader with their members and
// adds them to the global namespace; later calls do nothing. The
// serialization module runs it at start-up.
void DeclareClusterFileClasses();

// The namespace bytes as a reader keeps them: 16-byte aligned, so the records
// inside can be addressed in place.
using PNamespaceBytes = PArray<uint8_t, 16>;

// The start of a file, read from stream as loading a file begins:
// 1. reads 84 bytes into header; a big-endian file (its marker reads swapped)
//    is swapped and byteSwapped set; neither order of the marker: PE_CORRUPT_DATA.
// 2. with checkPlatform, a platform other than OpenGL: PE_CORRUPT_DATA.
// 3. an empty namespace: PE_CORRUPT_DATA without a report.
// 4. header sizes below kFixedHeaderSize, and (when the stream's size is
//    known) a header and namespace that reach past the stream's end: PE_CORRUPT_DATA.
// 5. reads the packed namespace into namespaceBytes, in host order (see
//    SwapNamespaceBlock).
// A header of exactly 84 bytes is left in host order. Any other size leaves
// the header in file order for the conversion through the file's own
// description: a larger one is also kept whole in oversizedHeader; of a
// smaller one the surplus bytes read are the namespace's first bytes.
// headerSize receives m_size. Short reads give the stream's PE_UNKNOWN_ERROR; memory
// PE_OUT_OF_MEMORY.
PResult GetHeader(PClusterHeader& header, PStreamReader& stream, PNamespaceBytes& namespaceBytes,
                  PArray<uint8_t, 16>& oversizedHeader, bool& byteSwapped, uint32_t& headerSize,
                  bool checkPlatform = true);

// Where each section starts, counted from the file's start, for a header in
// host order whose own size in the file is headerSize.
struct PClusterFileLayout
{
    uint64_t m_namespace;
    uint64_t m_instanceListHeaders;
    uint64_t m_objectData;
    uint64_t m_userFixupData;
    uint64_t m_userFixupRecords;
    uint64_t m_headerClassChildCounts;
    uint64_t m_headerClassChildRecords;
    uint64_t m_pointerArrayFixups;
    uint64_t m_pointerFixups;
    uint64_t m_arrayFixups;
    uint64_t m_platformData;
    // The end of the index and vertex data; texture images follow.
    uint64_t m_end;
};
PClusterFileLayout ComputeFileLayout(const PClusterHeader& header, uint32_t headerSize);

// Sections 1 to 12 (without the texture images) must fit in a file of
// fileSize bytes (-1: unknown, only the 32-bit limits are held) and no
// section may exceed what a 32-bit size holds. 0, or PE_CORRUPT_DATA after a report.
PResult CheckFileLayout(const PClusterHeader& header, uint32_t headerSize, int64_t fileSize);

// The largest texture image sizes the buffer that every image passes
// through before any is read, so it must fit in the bytes after the index and
// vertex data of a file of fileSize bytes (-1: unknown, nothing is checked).
// Loading checks it; a file's sections alone do not need it. 0, or PE_CORRUPT_DATA after a
// report.
PResult CheckLargestTextureImage(const PClusterHeader& header, uint32_t headerSize,
                                 int64_t fileSize);

}  // namespace Plinth::PSerialization::PBinary

namespace Plinth::PSerialization::PBinary::PInternal
{

// One per instance list, 36 bytes, all fields unsigned 32-bit.
class PInstanceListHeader : public PBase
{
public:
    uint32_t m_classID = 0;                 // 0: 1-based class ID
    uint32_t m_count = 0;                   // 4: objects
    uint32_t m_size = 0;                    // 8: objects + arrays + padding to the next list
    uint32_t m_objectsSize = 0;             // 12: count x class size (header class: the object)
    uint32_t m_arraysSize = 0;              // 16: array data after the objects
    uint32_t m_pointersInArraysCount = 0;   // 20: pointer slots the reader allocates
    uint32_t m_arrayFixupCount = 0;         // 24
    uint32_t m_pointerFixupCount = 0;       // 28
    uint32_t m_pointerArrayFixupCount = 0;  // 32

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PInstanceListHeader) == 36);

// A pointer to something that is not an object of the file (a class
// descriptor, a type, an imported asset), stored as data that the target type
// resolves. 12 bytes.
struct PUserFixup
{
    uint32_t m_typeID;  // 0: type ID (below T a type name, T + k class ID k)
    uint32_t m_size;    // 4: bytes of data
    uint32_t m_offset;  // 8: where the data starts in the user-fixup data
};
static_assert(sizeof(PUserFixup) == 12);

// A run of child objects after a header-class object. 16 bytes.
struct PHeaderClassChild
{
    uint32_t m_typeID;  // 0: type ID of the children
    uint32_t m_offset;  // 4: first child, from the header object's start
    uint32_t m_flags;   // 8: kChildSkip in the low byte: not fixed up
    uint32_t m_count;   // 12: consecutive children
};
static_assert(sizeof(PHeaderClassChild) == 16);
constexpr uint32_t kChildSkip = 0x2;

// Swaps count 32-bit words in place.
void SwapWords(void* words, uint64_t count);

// Checks a file's instance-list headers (host order) against its header and
// its packed namespace (checked): every class ID names a class; a list of a
// class that is not a header class holds count x class size bytes of
// objects, a header-class list at most one object of at least the class
// size; objects and arrays fit in the list's m_size; each list starts
// aligned to its class; the lists' sizes add up to m_totalDataSize and their
// counts to the header's fixup, pointer-slot and header-class counts. 0, or PE_CORRUPT_DATA
// after a report.
PResult ValidateInstanceListHeaders(const PClusterHeader& header, const PInstanceListHeader* lists,
                                    const uint8_t* namespaceBlock);

// Each record's data lies inside the user-fixup data. 0, or PE_CORRUPT_DATA after a report.
PResult ValidateUserFixups(const PUserFixup* records, uint32_t count, uint32_t dataSize);

// The child counts add up to the header's child count, and each run of class
// children lies inside its header object (the file's class sizes). Runs of
// plain types and of type IDs the file does not define are left to the
// loader, which knows their sizes. 0, or PE_CORRUPT_DATA after a report.
PResult ValidateHeaderClassChildren(const PClusterHeader& header, const PInstanceListHeader* lists,
                                    const uint32_t* childCounts, const PHeaderClassChild* children,
                                    const uint8_t* namespaceBlock);

}  // namespace Plinth::PSerialization::PBinary::PInternal
