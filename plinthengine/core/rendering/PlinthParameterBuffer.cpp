/*
 * Implements the parameter buffer: a block of fixed fields followed by shader parameter values
 * placed at the offsets given by its effect variant's tweakable definitions. The base class writes
 * and reads values through a definition after checking its location. PParameterBuffer points its
 * definition array at the variant's elements without owning them, and Create builds it inside a
 * cluster's instance list. After loading, FixInstancesAfterLoading rejects values that lie outside
 * the block and record pointers that are not objects of their class. RelayoutChildren moves values
 * into this program's layout in MOVE, COMMIT and CHECK steps, and VisitChildren reports each value
 * to a serialization visitor, mapped to its place in another copy when the visitor supplies an
 * address mapping.
 */
#include "rendering/PlinthParameterBuffer.h"

#include <cstring>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptorHeader.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "rendering/Internal/PlinthParameterLayoutPlan.h"
#include "rendering/PlinthEffectVariant.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "rendering\\PlinthParameterBuffer";

// Never returns null, so the result can always feed a %s in an error report.
const char* NameOf(const PShaderParameterDefinition& definition)
{
    const char* name = definition.m_name.c_str();
    return name != nullptr ? name : "";
}

// The element type and count of a plain-data value by its PTypeID; false
// for a data type the walk does not know.
bool GetPlainElements(uint32_t dataType, PType*& elementType, uint32_t& count)
{
    // A code splits into a group, dataType / 4, and a component count, dataType % 4 + 1, which
    // runs from 1 to 4. For example, 6 is group 1 with 3 components and yields three uint16_t.
    // Codes 36, 48, 49 and 50 fall in groups 9 and 12, which the first switch does not list, so
    // they reach the second switch.
    const uint32_t components = dataType % 4 + 1;
    switch (dataType / 4)
    {
        case 0:
            elementType = PGetType<float>();
            count = components;
            return true;
        case 1:
        case 3:
        case 10:
            elementType = PGetType<uint16_t>();
            count = components;
            return true;
        case 2:
            elementType = PGetType<uint32_t>();
            count = components;
            return true;
        case 4:
            elementType = PGetType<uint8_t>();
            count = components;
            return true;
        case 7:
            elementType = PGetType<int>();
            count = components;
            return true;
        case 8:
            elementType = PGetType<short>();
            count = components;
            return true;
        default:
            break;
    }
    switch (dataType)
    {
        case 36:
            elementType = PGetType<char>();
            count = 1;
            return true;
        case 48:
            elementType = PGetType<float>();
            count = 12;
            return true;
        case 49:
            elementType = PGetType<float>();
            count = 16;
            return true;
        case 50:
            elementType = PGetType<uint32_t>();
            count = 1;
            return true;
        default:
            return false;
    }
}

// The record class of the walk: only these codes are records there.
PClassDescriptor* GetWalkRecordClass(uint32_t parameterType)
{
    // Any other parameter type yields null here, so VisitChildren walks it as plain data by its
    // data type.
    switch (parameterType)
    {
        case PARAMETER_TYPE_TEXTURE:
        case PARAMETER_TYPE_TEXTURE_3D:
        case PARAMETER_TYPE_TEXTURE_CUBE:
        case PARAMETER_TYPE_SAMPLER:
        case PARAMETER_TYPE_STRUCTURED_BUFFER:
        case PARAMETER_TYPE_RW_STRUCTURED_BUFFER:
        case PARAMETER_TYPE_CONSTANT_BUFFER:
            return GetCaptureRecordClass(parameterType);
        default:
            return nullptr;
    }
}

// A value of a PParameterBuffer lies past the fixed fields and inside the
// block.
bool IsValueInside(const PParameterBuffer& buffer,
                   const PShaderParameterCaptureBufferLocationSize& location, uint64_t bytes)
{
    // The end is summed in 64 bits, so a large offset plus size cannot wrap around below the block
    // size.
    return location.m_offset >= kParameterBufferFixedSize &&
           uint64_t(location.m_offset) + bytes <= buffer.m_parameterBufferSize;
}

// 0 when every definition whose location the setters would accept lies past
// the fixed fields; else the index of the first that does not, plus one.
uint32_t FindValueOverFixedFields(const PParameterBuffer& buffer)
{
    // Locations that isLocationValid rejects are skipped, since no setter writes through them.
    // Only locations it accepts that still start inside the fixed fields are counted.
    const PShaderParameterDefinition* definitions =
        buffer.m_tweakableShaderParameterDefinitions.getElements();
    const uint32_t count = buffer.m_tweakableShaderParameterDefinitions.getCount();
    for (uint32_t i = 0; definitions != nullptr && i < count; ++i)
    {
        const PShaderParameterCaptureBufferLocationSize& location = definitions[i].m_bufferLoc;
        if (buffer.isLocationValid(location) &&
            !IsValueInside(buffer, location, location.getByteSize()))
        {
            // Returning the index plus one keeps 0 free to mean none; Create reads the offending
            // definition at bad - 1.
            return i + 1;
        }
    }
    return 0;
}

// Whether pointer is what one of the cluster's imports of the expected class
// gave its slots: the asset registered under the import's name, when that
// is of the class, or the class's stand-in when no asset has the name.
bool IsImportedObjectOfClass(const PCluster& cluster, const void* pointer,
                             const PClassDescriptor* expected)
{
    // Walks every asset reference import in the cluster, skipping imports whose target class is
    // missing or not of the expected class.
    for (PClusterObjectIterator it(cluster, PAssetReferenceImport::GetClassDescriptor());
         !it.isDone(); it.advance())
    {
        const auto* import = static_cast<const PAssetReferenceImport*>(it.getObject());
        PClassDescriptor* target = import->m_targetAssetType;
        if (target == nullptr || !target->isTypeOf(expected))
        {
            continue;
        }
        const void* value = nullptr;
        // A registered asset counts only when its own type is of the expected class. A registered
        // asset of another type leaves value null and does not fall back to the default object.
        if (const PAssetReference* found = PAssetReference::findAsset(import->m_id.c_str()))
        {
            if (found->m_assetType != nullptr && found->m_assetType->isTypeOf(expected))
            {
                value = found->m_asset;
            }
        }
        else if (!target->isAbstract())
        {
            // When no asset is registered under the import's name, a concrete target class offers
            // its default object and an abstract one offers nothing.
            value = target->getDefaultObject();
        }
        // The target's m_offsetToBase is subtracted from the value before comparing, so pointer
        // must equal that adjusted address exactly; a pointer into the middle of the object does
        // not match.
        if (value != nullptr &&
            static_cast<const uint8_t*>(value) - target->m_offsetToBase == pointer)
        {
            return true;
        }
    }
    return false;
}

// A pointer a loaded value record holds: null, the start of a live object
// of the member's class in the buffer's own cluster, or such an object of
// another file that an import of the cluster gave. Anything else came from
// the file's bytes and would be followed by the renderer.
bool IsObjectOfClass(const PCluster& cluster, const void* pointer, const PClassDescriptor* expected)
{
    if (pointer == nullptr)
    {
        return true;
    }
    // A pointer found in none of the cluster's instance lists can only be acceptable as an
    // imported object.
    const PInstanceList* list = cluster.findInstanceList(pointer);
    if (list == nullptr)
    {
        return IsImportedObjectOfClass(cluster, pointer, expected);
    }
    // A list whose class is missing, not of the expected class, or of size zero fails here, which
    // also keeps the divisions below from dividing by zero.
    if (list->m_classDescriptor == nullptr || !list->m_classDescriptor->isTypeOf(expected) ||
        list->m_classDescriptor->m_size == 0)
    {
        return false;
    }
    // The pointer must land exactly on the start of a live slot: its offset must be a multiple of
    // the class size and its index below the count. Example: with size 32 and count 4, offset 64
    // is slot 2 and passes, while 70 (not a slot start) and 128 (slot 4) fail.
    const uint64_t offset = uint64_t(static_cast<const uint8_t*>(pointer) - list->m_storage);
    const uint64_t size = list->m_classDescriptor->m_size;
    return offset % size == 0 && offset / size < list->m_count;
}

// 0 when every pointer of the record at value is sound; else the offending
// member's name.
const char* FindUnsoundPointer(const PCluster& cluster, const PClassDescriptor* recordClass,
                               const uint8_t* value)
{
    // Checks the members of the record class and then of each parent in turn, placing each member
    // by its offset minus that level's m_offsetToBase from value.
    for (const PClassDescriptor* level = recordClass; level != nullptr; level = level->m_parent)
    {
        for (auto* e = level->m_dataMembers.first(); e != level->m_dataMembers.end(); e = e->next())
        {
            const auto* member = static_cast<const PClassDataMember*>(e->get());
            const PClassDescriptor* target =
                member->m_type != nullptr ? member->m_type->asClassDescriptor() : nullptr;
            // Only pointer members whose type is a class are checked; all other members are passed
            // over.
            if (!member->isPointer() || target == nullptr)
            {
                continue;
            }
            const void* pointer = nullptr;
            // The pointer is copied out with memcpy, so reading it puts no alignment demand on the
            // record bytes.
            std::memcpy(&pointer, value + member->m_offset - level->m_offsetToBase,
                        sizeof(pointer));
            if (!IsObjectOfClass(cluster, pointer, target))
            {
                return member->getPrintableName();
            }
        }
    }
    return nullptr;
}

}  // namespace

// PParameterBufferBase

PClassDescriptor* PParameterBufferBase::GetClassDescriptor()
{
    return PRegisterClass<PParameterBufferBase, PClassDescriptorAbstract, PBase>(
        "PParameterBufferBase");
}

void PParameterBufferBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PParameterBufferBase, uint32_t, m_parameterBufferSize);
    descriptor->addToNamespace();
}

bool PParameterBufferBase::isLocationValid(
    const PShaderParameterCaptureBufferLocationSize& location) const
{
    // The location must start at byte 4 or later and end within m_parameterBufferSize. Example: in
    // a 32-byte buffer, offset 16 with 8 bytes passes, while offset 28 with 8 bytes ends at 36 and
    // fails.
    return location.m_offset >= 4 &&
           uint32_t(location.m_offset) + location.getByteSize() <= m_parameterBufferSize;
}

PResult PParameterBufferBase::setParameterData(const PShaderParameterDefinition& definition,
                                               const void* value)
{
    // Null is checked before the location. A valid location then receives exactly getByteSize
    // bytes copied from value, starting at its offset into this object.
    if (value == nullptr)
    {
        return PE_NULL_POINTER;
    }
    if (!isLocationValid(definition.m_bufferLoc))
    {
        return PE_OUT_OF_RANGE;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(this) + definition.m_bufferLoc.m_offset, value,
                definition.m_bufferLoc.getByteSize());
    return PE_NO_ERROR;
}

PResult PParameterBufferBase::setParameter(const PShaderParameterDefinition& definition,
                                           const PShaderParameterCaptureBufferTexture2D* record)
{
    // The parameter type is checked first, so a wrong type reports an error even when record is
    // also null.
    if (!IsTexture2DParameterType(definition.m_parameterType))
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PParameterBufferBase::setParameter",
                            "Trying to set a 2D texture on a parameter which does not expect a "
                            "2D texture.");
        return PE_INVALID_ARGUMENT;
    }
    // The platform's check of a texture against its sampler state always
    // passes on GL.
    if (record == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // The location takes at most one whole record from the caller's value.
    if (definition.m_bufferLoc.getByteSize() > sizeof(*record))
    {
        return PE_OUT_OF_RANGE;
    }
    // setParameterData repeats the null and location checks and returns PE_OUT_OF_RANGE for a
    // location outside the buffer.
    return setParameterData(definition, record);
}

PResult PParameterBufferBase::setParameter(const PShaderParameterDefinition& definition,
                                           const PSamplerState* samplerState)
{
    // The sampler state is wrapped in a capture record built on the stack. Unlike the texture
    // overload, neither the parameter type nor a null samplerState is checked here.
    const PShaderParameterCaptureBufferSampler record(PARAMETER_TYPE_SAMPLER, 0, samplerState,
                                                      nullptr);
    // Location and size are checked together, and only the first getByteSize bytes of the record
    // are copied.
    if (!isLocationValid(definition.m_bufferLoc) ||
        definition.m_bufferLoc.getByteSize() > sizeof(record))
    {
        return PE_OUT_OF_RANGE;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(this) + definition.m_bufferLoc.m_offset, &record,
                definition.m_bufferLoc.getByteSize());
    return PE_NO_ERROR;
}

void* PParameterBufferBase::getParameterPointer(const PShaderParameterDefinition& definition)
{
    // An invalid location gives null instead of a pointer; through a non-null result, the caller
    // may write up to getByteSize bytes.
    if (!isLocationValid(definition.m_bufferLoc))
    {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(this) + definition.m_bufferLoc.m_offset;
}

// PParameterBuffer

PParameterBuffer::PParameterBuffer(PEffectVariant* effectVariant) : m_effectVariant(effectVariant)
{
    // Size and definitions both come from the variant, which is dereferenced here and so must not
    // be null.
    m_parameterBufferSize = effectVariant->m_tweakableParameterBufferSize;
    PArray<PShaderParameterDefinition>& definitions =
        effectVariant->m_tweakableShaderParameterDefinitions;
    // Points the array at the variant's own definition elements, with kArrayNotOwned combined into
    // the count, instead of building a separate array.
    m_tweakableShaderParameterDefinitions.setStorage(definitions.getElements(),
                                                     definitions.getCount() | kArrayNotOwned);
}

bool PParameterBuffer::ConstructDefault(void* block)
{
    // Fails without constructing anything when the variant class has no default object.
    const void* variant = PEffectVariant::GetClassDescriptor()->getDefaultObject();
    if (variant == nullptr)
    {
        return false;
    }
    new (block)
        PParameterBuffer(const_cast<PEffectVariant*>(static_cast<const PEffectVariant*>(variant)));
    return true;
}

PClassDescriptor* PParameterBuffer::GetClassDescriptor()
{
    return PRegisterClass<PParameterBuffer, PClassDescriptorHeaderWithoutDefaultConstructor,
                          PParameterBufferBase>("PParameterBuffer");
}

void PParameterBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_POINTER_MEMBER(PParameterBuffer, PEffectVariant, m_effectVariant);
    PLINTH_ARRAY_MEMBER(PParameterBuffer, PShaderParameterDefinition, 4,
                        m_tweakableShaderParameterDefinitions,
                        "PArray<PShaderParameterDefinition>");
    descriptor->addToNamespace();
}

PParameterBuffer* PParameterBuffer::Create(PCluster& cluster, PEffectVariant& effectVariant)
{
    constexpr const char* kFunction = "Plinth::PRendering::PParameterBuffer::Create";
    // A size of 0 means the variant declares no value bytes, and the block is then the fixed
    // fields alone. A nonzero size smaller than the fixed fields is refused.
    const uint32_t size = effectVariant.m_tweakableParameterBufferSize;
    if (size != 0 && size < kParameterBufferFixedSize)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "A parameter buffer of %u bytes cannot hold its own fields (%u bytes)",
                            size, kParameterBufferFixedSize);
        return nullptr;
    }
    const size_t blockSize = size != 0 ? size : kParameterBufferFixedSize;
    PClassDescriptor* descriptor = GetClassDescriptor();
    // One object of the fixed size is allocated together with blockSize minus the fixed size extra
    // bytes for the values, so the whole block is a single allocation.
    PInstanceList* list = cluster.allocateInstanceListWithSize(
        kParameterBufferFixedSize, 1, descriptor, blockSize - kParameterBufferFixedSize);
    if (list == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to allocate a parameter buffer of %zu bytes",
                            blockSize);
        return nullptr;
    }
    // Zeroing the whole block before construction leaves every value zero until it is set.
    std::memset(list->m_storage, 0, blockSize);
    auto* buffer = new (list->m_storage) PParameterBuffer(&effectVariant);
    // This check runs after construction because it reads the size and definitions the constructor
    // took from the variant. A failing buffer is deleted from the cluster again, and null is
    // returned.
    if (const uint32_t bad = FindValueOverFixedFields(*buffer); bad != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Parameter \"%s\" lies over the parameter buffer's own fields",
                            NameOf(buffer->m_tweakableShaderParameterDefinitions[bad - 1]));
        cluster.deleteObject(buffer);
        return nullptr;
    }
    return buffer;
}

const PShaderParameterDefinition* PParameterBuffer::findParameter(const char* name) const
{
    return FindShaderParameter(m_tweakableShaderParameterDefinitions.getElements(),
                               m_tweakableShaderParameterDefinitions.getCount(), name);
}

namespace
{

// Reports a missing name before returning null; the ByName setters turn that null into
// PE_NOT_FOUND.
const PShaderParameterDefinition* FindOrReport(const PParameterBuffer& buffer, const char* name,
                                               const char* function)
{
    const PShaderParameterDefinition* definition = buffer.findParameter(name);
    if (definition == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "No shader parameter named \"%s\" in this buffer",
                            name != nullptr ? name : "(null)");
    }
    return definition;
}

}  // namespace

PResult PParameterBuffer::setParameterDataByName(const char* name, const void* value)
{
    const PShaderParameterDefinition* definition =
        FindOrReport(*this, name, "Plinth::PRendering::PParameterBuffer::setParameterDataByName");
    return definition != nullptr ? setParameterData(*definition, value) : PE_NOT_FOUND;
}

PResult PParameterBuffer::setParameterByName(const char* name,
                                             const PShaderParameterCaptureBufferTexture2D* record)
{
    const PShaderParameterDefinition* definition =
        FindOrReport(*this, name, "Plinth::PRendering::PParameterBuffer::setParameterByName");
    return definition != nullptr ? setParameter(*definition, record) : PE_NOT_FOUND;
}

PResult PParameterBuffer::setParameterByName(const char* name, const PSamplerState* samplerState)
{
    const PShaderParameterDefinition* definition =
        FindOrReport(*this, name, "Plinth::PRendering::PParameterBuffer::setParameterByName");
    return definition != nullptr ? setParameter(*definition, samplerState) : PE_NOT_FOUND;
}

void* PParameterBuffer::getParameterPointerByName(const char* name)
{
    // Unlike the setters, a missing name is not reported here. Null comes back both for an unknown
    // name and for an invalid location.
    const PShaderParameterDefinition* definition = findParameter(name);
    return definition != nullptr ? getParameterPointer(*definition) : nullptr;
}

PResult PParameterBuffer::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    constexpr const char* kFunction =
        "Plinth::PRendering::PParameterBuffer::FixInstancesAfterLoading";
    // A null list, or one without objects, is treated as nothing to fix.
    if (instanceList == nullptr || instanceList->m_objects == nullptr)
    {
        return PE_NO_ERROR;
    }
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        // Each slot is converted to the PParameterBuffer base within its block before its fields
        // are read.
        auto* buffer = static_cast<PParameterBuffer*>(
            instanceList->m_classDescriptor->getBaseInBlock(instanceList->getSlot(i)));
        PEffectVariant* variant = buffer->m_effectVariant;
        if (variant == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "A loaded parameter buffer has no effect variant");
            return PE_CORRUPT_DATA;
        }
        PArray<PShaderParameterDefinition>& own = buffer->m_tweakableShaderParameterDefinitions;
        const PArray<PShaderParameterDefinition>& variants =
            variant->m_tweakableShaderParameterDefinitions;
        // The loaded storage must hold the variant's count unless it is the
        // variant's own.
        if (own.getElements() != variants.getElements() && variants.getCount() > own.getCount())
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "A loaded parameter buffer stores %u parameter definitions but "
                                "its effect variant has %u",
                                own.getCount(), variants.getCount());
            return PE_CORRUPT_DATA;
        }
        // The count is reset to the variant's, still marked not owned. Any extra definitions in
        // larger loaded storage fall outside the new count and are left out.
        own.setStorage(own.getElements(), variants.getCount() | kArrayNotOwned);
        const PShaderParameterDefinition* definitions = own.getElements();
        for (uint32_t d = 0; definitions != nullptr && d < own.getCount(); ++d)
        {
            const PShaderParameterCaptureBufferLocationSize& location = definitions[d].m_bufferLoc;
            // Every definition, whether or not isLocationValid would accept it, must lie past the
            // fixed fields and within the loaded size; the first one that does not fails the whole
            // load.
            if (!IsValueInside(*buffer, location, location.getByteSize()))
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "Parameter \"%s\" (bytes %u to %u) lies outside its "
                                    "parameter buffer's values (bytes %u to %u)",
                                    NameOf(definitions[d]), unsigned(location.m_offset),
                                    unsigned(location.m_offset) + location.getByteSize(),
                                    kParameterBufferFixedSize, buffer->m_parameterBufferSize);
                return PE_CORRUPT_DATA;
            }
            // Values of the object kinds are records whose pointers the
            // renderer follows.
            const PClassDescriptor* recordClass =
                GetCaptureRecordClass(definitions[d].m_parameterType);
            // Plain values, and buffers whose list has no cluster, skip the pointer check.
            if (recordClass == nullptr || instanceList->m_cluster == nullptr)
            {
                continue;
            }
            const uint32_t elements =
                definitions[d].m_arrayElementCount != 0 ? definitions[d].m_arrayElementCount : 1;
            const uint8_t* block = reinterpret_cast<const uint8_t*>(buffer) + location.m_offset;
            // The block must be aligned for the record class before its pointer members are read
            // as records.
            if (recordClass->m_alignment != 0 &&
                reinterpret_cast<uintptr_t>(block) % recordClass->m_alignment != 0)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "Parameter \"%s\" at byte %u is not aligned for its %s",
                                    NameOf(definitions[d]), unsigned(location.m_offset),
                                    recordClass->getPrintableName());
                return PE_CORRUPT_DATA;
            }
            for (uint32_t e = 0; e < elements; ++e)
            {
                // end is the byte just past element e. An element that does not fit entirely
                // inside the location stops the walk, so only whole records are checked. Example:
                // 3 elements of 32 bytes in an 80-byte location check elements 0 and 1.
                const uint64_t end = uint64_t(e + 1) * recordClass->m_size;
                if (end > location.getByteSize())
                {
                    break;
                }
                if (const char* member = FindUnsoundPointer(*instanceList->m_cluster, recordClass,
                                                            block + end - recordClass->m_size))
                {
                    PLINTH_REPORT_ERROR(kUnit, kFunction,
                                        "Parameter \"%s\" holds a %s that is no object of its "
                                        "class in this file",
                                        NameOf(definitions[d]), member);
                    return PE_CORRUPT_DATA;
                }
            }
        }
    }
    return PE_NO_ERROR;
}

PResult PInternal::PlanParameterLayout(const PArray<PShaderParameterDefinition>& definitions,
                                       uint32_t start, PArray<PShaderParameterDefinition>& plan,
                                       uint32_t& total)
{
    // A definition array without elements is planned as empty.
    const uint32_t count = definitions.getElements() != nullptr ? definitions.getCount() : 0;
    PResult result = plan.resize(count);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // Only these fields are copied into the plan, and the name is not among them.
        plan[i].m_arrayElementCount = definitions[i].m_arrayElementCount;
        plan[i].m_parameterType = definitions[i].m_parameterType;
        plan[i].m_dataType = definitions[i].m_dataType;
        plan[i].m_bufferLoc = definitions[i].m_bufferLoc;
        plan[i].m_constantBufferLocation = definitions[i].m_constantBufferLocation;
    }
    // total starts at start, so with no definitions it remains the fixed size.
    // LayoutShaderParameters is handed the plan's elements and total to place the values from
    // start onward.
    total = start;
    return LayoutShaderParameters(start, plan.getElements(), count, &total, nullptr);
}

namespace
{

// The buffer's definitions as this program lays them out after the fixed
// fields, in plan (copies without names), and the block size they give: the
// end of the last value rounded up to 16; a block without values and size
// stays the fixed fields alone.
PResult PlanLayout(const PParameterBuffer& buffer, PArray<PShaderParameterDefinition>& plan,
                   uint32_t& blockSize)
{
    const PArray<PShaderParameterDefinition>& own = buffer.m_tweakableShaderParameterDefinitions;
    const uint32_t count = own.getElements() != nullptr ? own.getCount() : 0;
    uint32_t total = 0;
    const PResult result =
        PInternal::PlanParameterLayout(own, kParameterBufferFixedSize, plan, total);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Example: values ending at byte 70 give a block of 80. A buffer with no definitions and size
    // 0 keeps size 0, the same meaning Create gives a variant size of 0.
    blockSize = count == 0 && buffer.m_parameterBufferSize == 0 ? 0 : AlignUp(total, 16);
    return PE_NO_ERROR;
}

// A value as the re-layout moves it: records whole, every element of an
// array of them; plain data by its elements. False for a data type the walk
// does not know.
bool GetRelayoutElements(const PShaderParameterDefinition& definition, PType*& type,
                         uint32_t& elements)
{
    const uint32_t arrayCount =
        definition.m_arrayElementCount != 0 ? definition.m_arrayElementCount : 1;
    // Records are moved whole, one per array element. Plain data counts its scalar elements times
    // the array count; for example, three floats in an array of 4 move as 12 floats.
    if (PClassDescriptor* recordClass = GetCaptureRecordClass(definition.m_parameterType))
    {
        type = recordClass;
        elements = arrayCount;
        return true;
    }
    if (!GetPlainElements(definition.m_dataType, type, elements))
    {
        return false;
    }
    elements *= arrayCount;
    return true;
}

}  // namespace

PResult PParameterBuffer::RelayoutChildren(PParameterBuffer* buffer, PIChildRelayout* relayout)
{
    constexpr const char* kFunction = "Plinth::PRendering::PParameterBuffer::RelayoutChildren";
    PArray<PShaderParameterDefinition> plan;
    uint32_t blockSize = 0;
    PResult result = PlanLayout(*buffer, plan, blockSize);
    if (result != PE_NO_ERROR)
    {
        // Any planning failure other than running out of memory is reported as corrupt data.
        return result == PE_OUT_OF_MEMORY ? result : PE_CORRUPT_DATA;
    }
    PArray<PShaderParameterDefinition>& own = buffer->m_tweakableShaderParameterDefinitions;
    uint8_t* block = reinterpret_cast<uint8_t*>(buffer);
    switch (relayout->getStep())
    {
        case PChildRelayoutStep::MOVE:
        {
            // In MOVE, the planned block must fit within the capacity the file's values can grow
            // to before anything is written.
            if (blockSize > relayout->getCapacity())
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The values of a parameter buffer take %u bytes laid out for "
                                    "this program, more than its file's values can grow to (%llu)",
                                    blockSize,
                                    static_cast<unsigned long long>(relayout->getCapacity()));
                return PE_CORRUPT_DATA;
            }
            // Values are read from the file image at their old offsets and written into the block
            // at their planned offsets.
            uint8_t* image = const_cast<uint8_t*>(relayout->getFileImage());
            for (uint32_t i = 0; i < plan.getCount(); ++i)
            {
                PType* type = nullptr;
                uint32_t elements = 0;
                // A value whose type the walk does not know keeps zeros.
                if (!GetRelayoutElements(own[i], type, elements) ||
                    uint64_t(elements) * type->m_size > plan[i].m_bufferLoc.getByteSize())
                {
                    // A value whose moved size would exceed its planned size is also skipped and
                    // keeps zeros.
                    continue;
                }
                relayout->visitMapped(image + own[i].m_bufferLoc.m_offset, elements, type, 0,
                                      block + plan[i].m_bufferLoc.m_offset);
            }
            return PE_NO_ERROR;
        }
        case PChildRelayoutStep::COMMIT:
        {
            // COMMIT writes the planned locations into the definitions themselves. When own points
            // at the variant's elements, this rewrites the variant's definitions too.
            for (uint32_t i = 0; i < plan.getCount(); ++i)
            {
                own[i].m_bufferLoc = plan[i].m_bufferLoc;
            }
            buffer->m_parameterBufferSize = blockSize;
            PEffectVariant* variant = buffer->m_effectVariant;
            // The variant's size is updated only when this buffer views exactly the variant's
            // definitions and the size fits the uint16_t it is cast to; otherwise the variant
            // keeps its old size.
            if (variant != nullptr &&
                variant->m_tweakableShaderParameterDefinitions.getElements() == own.getElements() &&
                variant->m_tweakableShaderParameterDefinitions.getCount() == own.getCount() &&
                blockSize <= UINT16_MAX)
            {
                variant->m_tweakableParameterBufferSize = uint16_t(blockSize);
            }
            return PE_NO_ERROR;
        }
        case PChildRelayoutStep::CHECK:
        {
            // CHECK compares the committed locations with a fresh plan, and any offset or size
            // mismatch is reported as a layout made for another buffer sharing these definitions.
            for (uint32_t i = 0; i < plan.getCount(); ++i)
            {
                if (own[i].m_bufferLoc.m_offset != plan[i].m_bufferLoc.m_offset ||
                    own[i].m_bufferLoc.m_size != plan[i].m_bufferLoc.m_size)
                {
                    PLINTH_REPORT_ERROR(kUnit, kFunction,
                                        "Parameter \"%s\" is laid out for another parameter "
                                        "buffer that shares its definitions",
                                        NameOf(own[i]));
                    return PE_CORRUPT_DATA;
                }
            }
            return PE_NO_ERROR;
        }
    }
    // A step the switch does not list yields PE_UNSUPPORTED.
    return PE_UNSUPPORTED;
}

void PParameterBuffer::VisitChildren(PParameterBuffer* buffer, PIChildClassVisitor* visitor)
{
    // Nothing is visited for a null buffer, a null visitor, or a visitor that declines children.
    if (buffer == nullptr || visitor == nullptr || visitor->declinesChildren())
    {
        return;
    }
    const PShaderParameterDefinition* definitions =
        buffer->m_tweakableShaderParameterDefinitions.getElements();
    const uint32_t count = buffer->m_tweakableShaderParameterDefinitions.getCount();
    uint8_t* block = reinterpret_cast<uint8_t*>(buffer);

    // A walk between two copies or layouts of the block finds each value's
    // other place at the offset of the corresponding definition there.
    const uint8_t* mapped = nullptr;
    uint32_t mappedCount = 0;
    uint32_t mappedStride = 0;
    if (const PIAddressMapping* mapping = visitor->getAddressMapping())
    {
        PClassDescriptor* mappedClass = nullptr;
        // The definition array's address is mapped to the other side. The mapping is used only
        // when it gives PShaderParameterDefinition elements, with that class's size as the stride
        // and mappedCount as the number of definitions there.
        const void* other = mapping->mapAddress(&buffer->m_tweakableShaderParameterDefinitions,
                                                &mappedClass, &mappedCount);
        if (other != nullptr && mappedClass != nullptr &&
            mappedClass->isTypeOf(PShaderParameterDefinition::GetClassDescriptor()))
        {
            mapped = static_cast<const uint8_t*>(other);
            mappedStride = mappedClass->m_size;
        }
    }

    for (uint32_t i = 0; definitions != nullptr && i < count; ++i)
    {
        const PShaderParameterDefinition& definition = definitions[i];
        PType* elementType = nullptr;
        uint32_t elements = 0;
        // A walk record counts as one element and ignores the array count, unlike in the
        // re-layout.
        if (PClassDescriptor* recordClass = GetWalkRecordClass(definition.m_parameterType))
        {
            elementType = recordClass;
            elements = 1;
        }
        else if (GetPlainElements(definition.m_dataType, elementType, elements))
        {
            if (definition.m_arrayElementCount != 0)
            {
                elements *= definition.m_arrayElementCount;
            }
        }
        else
        {
            // Values of unknown type are skipped with a warning rather than ending the walk.
            Print(PRINT_WARNING, "Unknown parameter type and element count for %s\n",
                  NameOf(definition));
            continue;
        }
        // Only values whose every reported byte lies in the block, and
        // records only where a record can lie.
        const uint64_t bytes = uint64_t(elements) * elementType->m_size;
        if (!IsValueInside(*buffer, definition.m_bufferLoc, bytes))
        {
            continue;
        }
        uint8_t* source = block + definition.m_bufferLoc.m_offset;
        // Only class types need alignment; plain data uses 1, so any address passes.
        const uint64_t alignment =
            elementType->asClassDescriptor() != nullptr && elementType->m_alignment != 0
                ? elementType->m_alignment
                : 1;
        if (reinterpret_cast<uintptr_t>(source) % alignment != 0)
        {
            continue;
        }
        uint8_t* destination = source;
        if (mapped != nullptr)
        {
            // A definition the other side does not have maps nowhere.
            if (i >= mappedCount)
            {
                continue;
            }
            decltype(PShaderParameterDefinition::m_bufferLoc) location;
            // The other side's location is copied out with memcpy from its offset within the
            // mapped element, rather than read through a typed pointer.
            std::memcpy(static_cast<void*>(&location),
                        mapped + uint64_t(i) * mappedStride +
                            PLINTH_OFFSET_OF(PShaderParameterDefinition, m_bufferLoc),
                        sizeof(location));
            // The destination offset comes from the other side's definition and is applied to this
            // block, then checked for alignment.
            destination = block + location.m_offset;
            if (reinterpret_cast<uintptr_t>(destination) % alignment != 0)
            {
                continue;
            }
        }
        // Without a mapping, source and destination are the same address.
        visitor->visitMapped(source, elements, elementType, 0, destination);
    }
}

}  // namespace Plinth::PRendering
