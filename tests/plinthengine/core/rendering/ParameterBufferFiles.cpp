/*
 * Builds cluster files for tests of parameter buffers. Each file holds an effect variant, a
 * constant buffer, a parameter buffer with its value block, and definition lists that the variant
 * and the buffer point at. MakeBufferFile starts from a live variant and buffer. At this process's
 * pointer width it copies the buffer's bytes as they sit in memory. At any other width it lays the
 * definitions out again with 4-byte pointers through NarrowLayout, takes its classes from
 * hand-built LayoutBuilder chains, and moves each value to its narrow offset. The FileEdits fields
 * then change the result: they drop or add pointers, resize the block, or share, shorten or move
 * the definitions.
 */
#include "ParameterBufferFiles.h"

#include <cstring>
#include <vector>

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassLayoutInterface.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "support/assetfile/RuntimeLayout.h"

namespace ParameterBufferFiles
{

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

// The narrow fixed part is the 4-byte size word followed by pointer-sized words, and the values
// start after those 16 bytes. Each capture record also takes 16 bytes when pointers are 4 bytes
// wide.
constexpr uint32_t kNarrowFixedSize = 16;
constexpr uint32_t kNarrowRecordSize = 16;

// A capture record class is the texture-record base or any class derived from it. A null
// descriptor counts as no record.
bool IsRecordClass(const PClassDescriptor* descriptor)
{
    return descriptor != nullptr &&
           descriptor->isTypeOf(PShaderParameterCaptureBufferTextureBase::GetClassDescriptor());
}

// Class layouts of a program with 4-byte pointers, for the capture records.
class NarrowLayout final : public PClassLayoutInterface
{
public:
    // Only pointers and the record classes differ from the base layout: records are 16 bytes with
    // 4-byte alignment, and every other class keeps the base's size and alignment.
    uint32_t getPointerSize() const override { return 4; }
    uint32_t getClassSize(const PClassDescriptor* descriptor) const override
    {
        return IsRecordClass(descriptor) ? kNarrowRecordSize
                                         : PClassLayoutInterface::getClassSize(descriptor);
    }
    uint32_t getClassAlignment(const PClassDescriptor* descriptor) const override
    {
        return IsRecordClass(descriptor) ? 4 : PClassLayoutInterface::getClassAlignment(descriptor);
    }
};

// The copy is taken so that laying it out again never touches the variant's own definitions.
std::vector<PShaderParameterDefinition> CopyDefinitions(const PEffectVariant& variant)
{
    const auto& definitions = variant.m_tweakableShaderParameterDefinitions;
    return {definitions.getElements(), definitions.getElements() + definitions.getCount()};
}

// The variant's definitions as a writer with 4-byte pointers lays them out,
// and the block size they give.
std::vector<PShaderParameterDefinition> NarrowDefinitions(const PEffectVariant& variant,
                                                          uint32_t& blockSize)
{
    std::vector<PShaderParameterDefinition> definitions = CopyDefinitions(variant);
    const NarrowLayout layout;
    uint32_t total = 0;
    // LayoutShaderParameters rewrites each copy's m_bufferLoc for a 4-byte-pointer program and
    // returns the end of the values in total.
    LayoutShaderParameters(kNarrowFixedSize, definitions.data(), uint32_t(definitions.size()),
                           &total, &layout);
    // The block size is rounded up to a multiple of 16. For example, a total of 37 gives (37 + 15)
    // / 16 * 16 = 48, and a total of 48 stays 48.
    blockSize = (total + 15) / 16 * 16;
    return definitions;
}

// The classes of the file as a writer with 4-byte pointers lays them out,
// with the members these files give.
ClusterFile NewNarrowFile()
{
    ClusterFile file;
    // The standard header classes come first, because every later layout derives from PBase, which
    // must already be in the file.
    AddStandardHeaderClasses(file);
    const ClassLayout base = *file.findClass("PBase");
    const ClassLayout string = LayoutBuilder("PString", 4, &base)
                                   .field("m_buffer", "PChar", 4, 4, PMEMBER_FLAG_MARK_10)
                                   .build();
    const ClassLayout location = LayoutBuilder("PShaderParameterCaptureBufferLocation", 4, &base)
                                     .scalar("m_offset", "PUInt16")
                                     .build();
    const ClassLayout locationSize =
        LayoutBuilder("PShaderParameterCaptureBufferLocationSize", 4, &location)
            .scalar("m_size", "PUInt16")
            .build();
    const ClassLayout definition = LayoutBuilder("PShaderParameterDefinition", 4, &base)
                                       .scalar("m_arrayElementCount", "PUInt16")
                                       .scalar("m_parameterType", "PUInt8")
                                       .scalar("m_dataType", "PUInt8")
                                       .embedded("m_name", string)
                                       .embedded("m_bufferLoc", locationSize)
                                       .scalar("m_constantBufferLocation", "PUInt32")
                                       .build();
    const ClassLayout definitions = LayoutBuilder("PArray<PShaderParameterDefinition>", 4, &base)
                                        .scalar("m_count", "PUInt32")
                                        .field("m_els", "PShaderParameterDefinition", 4, 4)
                                        .build();
    const ClassLayout variant = LayoutBuilder("PEffectVariant", 4, &base)
                                    .embedded("m_tweakableShaderParameterDefinitions", definitions)
                                    .scalar("m_tweakableParameterBufferSize", "PUInt16")
                                    .build();
    const ClassLayout bufferBase = LayoutBuilder("PParameterBufferBase", 4, &base)
                                       .scalar("m_parameterBufferSize", "PUInt32")
                                       .build();
    // Like the runtime-classes path in MakeBufferFile, this path marks PParameterBuffer with the
    // packed class header flag.
    const ClassLayout buffer = LayoutBuilder("PParameterBuffer", 4, &bufferBase)
                                   .pointer("m_effectVariant", "PEffectVariant")
                                   .embedded("m_tweakableShaderParameterDefinitions", definitions)
                                   .flags(Format::kPackedClassHeader)
                                   .build();
    const ClassLayout constantsBase =
        LayoutBuilder("PConstantBufferBase", 4, &base).scalar("m_size", "PUInt32").build();
    const ClassLayout constantsGL = LayoutBuilder("PConstantBufferGL", 4, &constantsBase).build();
    const ClassLayout constants = LayoutBuilder("PConstantBuffer", 4, &constantsGL).build();
    const ClassLayout recordBase =
        LayoutBuilder("PShaderParameterCaptureBufferTextureBase", 4, &base)
            .scalar("m_parameterType", "PUInt32")
            .scalar("m_textureBufferIndex", "PUInt32")
            .pointer("m_samplerState", "PSamplerState", false)
            .build();
    const ClassLayout texture =
        LayoutBuilder("PShaderParameterCaptureBufferTexture2D", 4, &recordBase)
            .pointer("m_texture", "PTexture2D", false)
            .build();
    const ClassLayout sampler =
        LayoutBuilder("PShaderParameterCaptureBufferSampler", 4, &recordBase)
            .pointer("m_unusedPointer", "PTextureCommonBase", false)
            .build();
    const ClassLayout constantsRecord =
        LayoutBuilder("PShaderParameterCaptureConstantBuffer", 4, &recordBase)
            .pointer("m_constantBuffer", "PConstantBuffer")
            .build();
    // Every class is added after the classes it derives from or embeds, in the order it was built.
    for (const ClassLayout& layout :
         {string, location, locationSize, definition, definitions, variant, bufferBase, buffer,
          constantsBase, constantsGL, constants, recordBase, texture, sampler, constantsRecord})
    {
        file.classes.push_back(layout);
    }
    return file;
}

// A list of definitions, each named, and the pointer that makes the array
// member of object 0 of list owner hold them.
void AddDefinitionList(ClusterFile& file,
                       const std::vector<PShaderParameterDefinition>& definitions, uint32_t owner,
                       const std::string& ownerClass)
{
    const uint32_t count = uint32_t(definitions.size());
    // The definitions are written one field at a time from the given vector, so edited copies go
    // into the file exactly as edited.
    const uint32_t index = file.addList("PShaderParameterDefinition", count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        file.set(index, i, "m_arrayElementCount", definition.m_arrayElementCount);
        file.set(index, i, "m_parameterType", definition.m_parameterType);
        file.set(index, i, "m_dataType", definition.m_dataType);
        file.set(index, i, "m_bufferLoc", definition.m_bufferLoc);
        file.set(index, i, "m_constantBufferLocation", definition.m_constantBufferLocation);
    }
    // A string's text is its own member's array: named by its offset.
    InstanceList& list = file.lists[index];
    // Each name's text is stored in the list's array data. The fixup finds the name by the offset
    // form of m_name within the definition class and by the definition's index i.
    const uint32_t name =
        OffsetForm(file.findClass("PShaderParameterDefinition")->findMember("m_name")->offset);
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::vector<uint8_t> text = NameData(definitions[i].m_name.c_str());
        const uint32_t at = list.appendArray(text.data(), uint32_t(text.size()), 1, 2);
        // Each array fixup records the name's byte length and the place appendArray returned for
        // it.
        list.arrayFixups.push_back({name, i, uint32_t(text.size()), at});
    }
    // Object 0 of the owner list gets its definition array pointed at the new list, with the count
    // it is given.
    file.lists[owner].pointerFixups.push_back(
        {file.getMemberIndex(ownerClass, "m_tweakableShaderParameterDefinitions"), 0, 0, index, 0,
         count, Format::kNoUserFixup});
}

}  // namespace

// These are the value offsets the narrow layout gives, in the variant's definition order. Tests
// can compare them with what a reader makes of a narrow file.
std::vector<uint16_t> NarrowOffsets(const PEffectVariant& variant)
{
    uint32_t blockSize = 0;
    std::vector<uint16_t> offsets;
    for (const PShaderParameterDefinition& definition : NarrowDefinitions(variant, blockSize))
    {
        offsets.push_back(definition.m_bufferLoc.m_offset);
    }
    return offsets;
}

ClusterFile MakeBufferFile(const PEffectVariant& variant, const PParameterBuffer& buffer,
                           ByteOrder order, uint32_t pointerWidth, const FileEdits& edits)
{
    // The file is narrow only when the pointer width asked for differs from this process's. At the
    // same width the runtime classes and raw bytes are used unchanged.
    const bool narrow = pointerWidth != sizeof(void*);
    ClusterFile file =
        narrow ? NewNarrowFile()
               : NewFileOfRuntimeClasses(
                     {PEffectVariant::GetClassDescriptor(), PParameterBuffer::GetClassDescriptor(),
                      PShaderParameterDefinition::GetClassDescriptor(),
                      PShaderParameterCaptureBufferTexture2D::GetClassDescriptor(),
                      PShaderParameterCaptureBufferSampler::GetClassDescriptor(),
                      PShaderParameterCaptureConstantBuffer::GetClassDescriptor(),
                      PConstantBuffer::GetClassDescriptor()});
    file.byteOrder = order;
    // The packed header flag is set on both paths. On the narrow path NewNarrowFile has already
    // set it.
    file.findClass("PParameterBuffer")->flags |= Format::kPackedClassHeader;

    // The definitions and block size in the file's layout.
    uint32_t blockSize = buffer.m_parameterBufferSize;
    // The variant's own definitions are kept as code, since they give each value's offset inside
    // the live buffer. The definitions vector gives the offsets in the file.
    const std::vector<PShaderParameterDefinition> code = CopyDefinitions(variant);
    const std::vector<PShaderParameterDefinition> definitions =
        narrow ? NarrowDefinitions(variant, blockSize) : code;
    const uint32_t count = uint32_t(definitions.size());

    // The lists are added in this order: the variant, the constant buffer, the parameter buffer,
    // then the variant's definitions. Later calls reach them through VARIANTS, CONSTANTS, BUFFERS
    // and DEFINITIONS.
    file.addList("PEffectVariant", 1);
    file.set(VARIANTS, 0, "m_tweakableParameterBufferSize",
             uint16_t(narrow ? blockSize : variant.m_tweakableParameterBufferSize));
    file.addList("PConstantBuffer", 1);
    file.set(CONSTANTS, 0, "m_size", uint32_t(320));

    InstanceList& list = file.lists.emplace_back();
    list.className = "PParameterBuffer";
    list.count = 1;
    // At full width the object is the buffer's memory itself, m_parameterBufferSize bytes from its
    // start, with fixed fields and values all included.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&buffer);
    if (!narrow)
    {
        list.objects.assign(block, block + buffer.m_parameterBufferSize);
    }
    else
    {
        // The fixed fields are the size word and pointer-sized words the
        // fixups fill; each value is copied, records as their two words.
        list.objects.assign(blockSize, 0);
        // The first word is the narrow block size, and the zeroed words after it are left for the
        // fixups to fill.
        std::memcpy(list.objects.data(), &blockSize, 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* value = block + code[i].m_bufferLoc.m_offset;
            uint8_t* place = list.objects.data() + definitions[i].m_bufferLoc.m_offset;
            // A capture record is copied as its first 8 bytes. Any other value is copied for its
            // own byte size, from its live offset to its narrow one.
            if (GetCaptureRecordClass(code[i].m_parameterType) != nullptr)
            {
                std::memcpy(place, value, 8);
            }
            else
            {
                std::memcpy(place, value, code[i].m_bufferLoc.getByteSize());
            }
        }
    }
    if (!edits.noVariant)
    {
        // Without noVariant, the buffer's m_effectVariant points at the single variant object.
        list.pointerFixups.push_back({file.getMemberIndex("PParameterBuffer", "m_effectVariant"), 0,
                                      0, VARIANTS, 0, 0, Format::kNoUserFixup});
    }
    // The values, so that a big-endian file swaps them element by element.
    const uint32_t recordPointer = narrow ? 12 : 8 + sizeof(void*);
    // recordPointer is where a constant-buffer record keeps its buffer pointer, after two 4-byte
    // words and the sampler pointer. Narrow, that is 4 + 4 + 4 = 12. With 8-byte pointers it is 8
    // + 8 = 16.
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        const uint32_t offset = definition.m_bufferLoc.m_offset;
        if (const PClassDescriptor* record = GetCaptureRecordClass(definition.m_parameterType))
        {
            // A constant-buffer record gets a child entry only when edits name a constants list.
            // Other records always get one.
            if (definition.m_parameterType != PARAMETER_TYPE_CONSTANT_BUFFER || edits.constantsList)
            {
                list.children.push_back({record->m_name, true, offset, 0, 1, {}});
            }
            // The record's buffer is the file's: a pointer at its byte offset.
            if (definition.m_parameterType == PARAMETER_TYPE_CONSTANT_BUFFER && edits.constantsList)
            {
                // The pointer targets the list edits name, at the object offset they give, rather
                // than the file's CONSTANTS list.
                list.pointerFixups.push_back({OffsetForm(offset + recordPointer), 0, 0,
                                              *edits.constantsList, edits.constantsOffset, 0,
                                              Format::kNoUserFixup});
            }
        }
        else if (definition.m_dataType <= 3 || definition.m_dataType == 48 ||
                 definition.m_dataType == 49)
        {
            // These data types are described as runs of 4-byte floats, so that a big-endian file
            // swaps each float. A value of any other data type gets no child entry.
            list.children.push_back(
                {"float", false, offset, 0, definition.m_bufferLoc.getByteSize() / 4, {}});
        }
    }
    if (edits.pointerAt)
    {
        // pointerAt adds a pointer to the constant buffer at any byte offset of the buffer object.
        list.pointerFixups.push_back(
            {OffsetForm(*edits.pointerAt), 0, 0, CONSTANTS, 0, 0, Format::kNoUserFixup});
    }
    // objectBytes applies only to narrow files. It cuts or grows the object, drops every child
    // description, and makes the size member agree with the new length.
    if (edits.objectBytes && narrow)
    {
        list.objects.resize(*edits.objectBytes);
        list.children.clear();
        file.set(BUFFERS, 0, "m_parameterBufferSize", *edits.objectBytes);
    }
    // blockSize overrides the size member alone and leaves the object's bytes as they are. Checked
    // after objectBytes, it wins over it.
    if (edits.blockSize)
    {
        file.set(BUFFERS, 0, "m_parameterBufferSize", *edits.blockSize);
    }

    AddDefinitionList(file, definitions, VARIANTS, "PEffectVariant");
    // With shared definitions, the buffer points at the variant's list with the full count, and it
    // gets no list of its own.
    if (edits.sharedDefinitions)
    {
        file.lists[BUFFERS].pointerFixups.push_back(
            {file.getMemberIndex("PParameterBuffer", "m_tweakableShaderParameterDefinitions"), 0, 0,
             DEFINITIONS, 0, count, Format::kNoUserFixup});
        return file;
    }
    // storedCount keeps only the first definitions of the buffer's own list. With no value, all of
    // them are kept.
    std::vector<PShaderParameterDefinition> own(
        definitions.begin(), definitions.begin() + edits.storedCount.value_or(count));
    for (PShaderParameterDefinition& definition : own)
    {
        // With valuesOverlap, every kept definition is given the first one's offset, so all of
        // their values sit at the same place.
        if (edits.valuesOverlap)
        {
            definition.m_bufferLoc.m_offset = own[0].m_bufferLoc.m_offset;
        }
    }
    // firstOffset moves one definition's value. An index past the kept definitions leaves the list
    // unchanged.
    if (edits.firstOffset && edits.editedDefinition < own.size())
    {
        own[edits.editedDefinition].m_bufferLoc.m_offset = *edits.firstOffset;
    }
    // The buffer's own list is added after the variant's, so it is the last list in the file.
    AddDefinitionList(file, own, BUFFERS, "PParameterBuffer");
    return file;
}

}  // namespace ParameterBufferFiles
