// Asset files holding a parameter buffer built in code: its effect variant,
// a constant buffer that its records may name, the buffer itself and the
// definitions of both, as this program lays them out or as a writer with
// 4-byte pointers does. Shared by the parameter-buffer tests and the fuzz
// seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/assetfile/AssetFileWriter.h"

namespace Plinth::PRendering
{
class PEffectVariant;
class PParameterBuffer;
}  // namespace Plinth::PRendering

namespace ParameterBufferFiles
{

enum FileList : uint32_t
{
    VARIANTS,
    CONSTANTS,
    BUFFERS,
    // The variant's definitions, then the buffer's own copy: named objects
    // whose runs the arrays take by a pointer.
    DEFINITIONS,
    OWN_DEFINITIONS,
};

struct FileEdits
{
    // Written over the loaded values' block size.
    std::optional<uint32_t> blockSize;
    // Offset of a definition (the first unless said), in the buffer's own copy.
    std::optional<uint16_t> firstOffset;
    uint32_t editedDefinition = 0;
    // The buffer's own definitions: how many of the variant's it stores.
    std::optional<uint32_t> storedCount;
    bool noVariant = false;
    // Where the constant-buffer record's pointer goes; none: the record
    // keeps the bytes of this process's pointer, unnamed to the reader.
    std::optional<uint32_t> constantsList = CONSTANTS;
    // The byte of its destination that pointer addresses.
    uint32_t constantsOffset = 0;
    // The buffer takes the variant's definitions instead of a copy.
    bool sharedDefinitions = false;
    // Every definition of the buffer's copy at the first one's offset.
    bool valuesOverlap = false;
    // A pointer fixup into the buffer at this byte of its file layout.
    std::optional<uint32_t> pointerAt;
    // The buffer's object cut to this many bytes (its size word too), without
    // its runs of children (4-byte files only).
    std::optional<uint32_t> objectBytes;
};

// The variant and one buffer of it holding the block's values, written with
// pointers of pointerWidth bytes (this program's, or 4). The variant's
// definitions must be laid out for this program; a 4-byte file lays them
// out as such a writer would, from a 16-byte fixed part with records of 16
// bytes. Values are named to the reader as runs of children.
PlinthTest::AssetFile::ClusterFile MakeBufferFile(
    const Plinth::PRendering::PEffectVariant& variant,
    const Plinth::PRendering::PParameterBuffer& buffer, PlinthTest::AssetFile::ByteOrder order,
    uint32_t pointerWidth, const FileEdits& edits = {});

// Where the definitions of a 4-byte file put each value, in order.
std::vector<uint16_t> NarrowOffsets(const Plinth::PRendering::PEffectVariant& variant);

}  // namespace ParameterBufferFiles
