// The helpers the reader's passes share: bounds, byte order by the file's
// records, and the completion of loaded objects from their class.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthClusterReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// Nested class values deeper than this are not swapped: no real layout comes
// near it.
constexpr uint32_t kMaximumNesting = 32;

// Swaps one object in the file's layout from the file's byte order to the
// host's by the file's own member records: scalars by their element size,
// class values member by member, the parent's part at its offset; pointers
// are left alone. origin is where the class's member offsets count from.
// Nothing outside [begin, end) is touched, and the walk takes at most budget
// steps: a damaged file may describe members over each other, which a sound
// one never does.
template <class Swap>
void SwapFileMembers(const PClassDescriptorMapping& mapping, uint8_t* origin, const uint8_t* begin,
                     const uint8_t* end, uint32_t depth, uint64_t& budget, Swap& swap)
{
    if (depth > kMaximumNesting)
    {
        return;
    }
    for (const PClassDescriptorMapping* level = &mapping; level != nullptr; level = level->m_parent)
    {
        if (level->m_fileClass == nullptr)
        {
            return;
        }
        for (uint32_t i = 0; i < level->m_memberCount; ++i)
        {
            const PDataMemberMapping& member = level->m_members[i];
            const PPackedMember& file = *member.fileMember;
            const uint32_t size = file.m_elementSize;
            // Pointer words need no swap: the fixups write them.
            if ((file.m_flags & kPackedMemberPointer) != 0 || size == 0 ||
                (member.runtimeMember != nullptr && member.runtimeMember->isHeldThroughPointer()))
            {
                continue;
            }
            // A class value is swapped inside its own bytes; a member too small
            // for the class holds no value of it (an array's element pointer).
            const PClassDescriptorMapping* nested = member.nestedMapping;
            if (nested != nullptr && nested->getFileSize() > size)
            {
                continue;
            }
            // Each element lies further on: the walk ends at the object's end.
            for (uint32_t e = 0; e < member.getFileElementCount(); ++e)
            {
                uint8_t* at = origin + file.m_offset + uint64_t(e) * size;
                if (budget == 0 || !IsInside(at, size, begin, end))
                {
                    break;
                }
                --budget;
                if (nested != nullptr)
                {
                    SwapFileMembers(*nested, at, at, at + size, depth + 1, budget, swap);
                }
                else if (size == 2 || size == 4 || size == 8 || size == 16)
                {
                    swap(at, size, nullptr);
                }
                else if (member.fileType != nullptr && member.fileType->m_size == size &&
                         member.fileType->asClassDescriptor() == nullptr)
                {
                    swap(at, size, member.fileType);
                }
            }
        }
        origin += int32_t(level->m_fileClass->m_offsetFromParent);
    }
}

// One swap of a value: its bytes reversed, or by its type.
void SwapValue(uint8_t* at, uint32_t size, PType* type)
{
    if (type == nullptr)
    {
        std::reverse(at, at + size);
    }
    else
    {
        type->endianSwap(at, true);
    }
}

// A swap of a value at a place in an object.
struct SwapStep
{
    uint64_t m_offset;
    uint32_t m_size;
    PType* m_type;
};

}  // namespace

uint8_t* AlignPointer(uint8_t* pointer, uint64_t alignment)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    return pointer + (AlignUp<uint64_t>(at, alignment) - at);
}

// Whether [at, at + size) lies inside [begin, end).
bool IsInside(const uint8_t* at, uint64_t size, const uint8_t* begin, const uint8_t* end)
{
    return at >= begin && at <= end && size <= uint64_t(end - at);
}

const char* PrintableName(const char* name)
{
    return name != nullptr ? name : "UNKNOWN";
}

void SwapFileObject(const PClassDescriptorMapping& mapping, uint8_t* origin, const uint8_t* begin,
                    const uint8_t* end)
{
    uint64_t budget = 2 * uint64_t(end - begin) + 64;
    SwapFileMembers(mapping, origin, begin, end, 0, budget, SwapValue);
}

void SwapFileObjects(const PClassDescriptorMapping& mapping, uint8_t* first, uint32_t count,
                     uint64_t size)
{
    if (count == 0)
    {
        return;
    }
    // The walk depends on where values lie in the object and nothing else,
    // so the first object's swaps are those of every object.
    std::vector<SwapStep> steps;
    auto record = [&](uint8_t* at, uint32_t valueSize, PType* type)
    {
        steps.push_back(SwapStep{uint64_t(at - first), valueSize, type});
        SwapValue(at, valueSize, type);
    };
    uint64_t budget = 2 * size + 64;
    SwapFileMembers(mapping, first + mapping.getFileMemberOrigin(), first, first + size, 0, budget,
                    record);
    for (uint32_t i = 1; i < count; ++i)
    {
        uint8_t* object = first + uint64_t(i) * size;
        for (const SwapStep& step : steps)
        {
            SwapValue(object + step.m_offset, step.m_size, step.m_type);
        }
    }
}

bool BuildsObjectsFromDefaults(PClassDescriptor* descriptor)
{
    if (descriptor->isAbstract())
    {
        return false;
    }
    if (descriptor->isDynamic() ||
        (descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR) == 0)
    {
        return true;
    }
    // A class without default constructor may still build an object with
    // fixed arguments; otherwise its default image is only its members'. The
    // trial runs once per class: only static classes come this far, and they
    // live as long as the process.
    static PArray<const PClassDescriptor*> s_buildable;
    for (const PClassDescriptor* known : s_buildable)
    {
        if (known == descriptor)
        {
            return true;
        }
    }
    PArray<uint8_t, 16> scratch;
    if (descriptor->m_alignment > 16 || scratch.resize(descriptor->m_size + 1) != PE_NO_ERROR ||
        !descriptor->construct(scratch.getElements()))
    {
        return false;
    }
    descriptor->destruct(descriptor->getBaseInBlock(scratch.getElements()));
    s_buildable.add(descriptor);
    return true;
}

namespace
{

// Records every array member of a class and of the class values it holds in
// place, with where its holder's base pointer lies from the block's start.
PResult CollectArrays(const PClassDescriptor* descriptor, int64_t baseFromBlock, uint32_t depth,
                      PArray<ArrayAt>& arrays)
{
    if (depth > kMaximumNesting)
    {
        return PE_NO_ERROR;
    }
    for (const PClassDescriptor* level = descriptor; level != nullptr; level = level->m_parent)
    {
        for (auto* e = level->m_dataMembers.first(); e != level->m_dataMembers.end(); e = e->next())
        {
            const auto* member = static_cast<const PClassDataMember*>(e->get());
            const PClassDataMemberArray* array = member->asArray();
            if (array != nullptr && array->m_arrayKind != PARRAY_KIND_FIXED_SIZE)
            {
                const PResult result = arrays.add(ArrayAt{array, baseFromBlock});
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
                continue;
            }
            const PClassDescriptor* value = member->getValueClass();
            if (value == nullptr || member->isHeldThroughPointer())
            {
                continue;
            }
            const int64_t field = baseFromBlock + member->m_offset - level->m_offsetToBase;
            for (uint32_t i = 0; i < member->getElementCountInObject(); ++i)
            {
                const PResult result =
                    CollectArrays(value, field + int64_t(i) * value->m_size + value->m_offsetToBase,
                                  depth + 1, arrays);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace

uint64_t GetConvertedArrayBound(const PNamespaceMapping& mapping, const PClassDescriptor* runtime,
                                const PInstanceListHeader& header)
{
    if (runtime == nullptr || header.m_arraysSize == 0)
    {
        return 0;
    }
    PArray<ArrayAt> arrays;
    if (CollectArrays(runtime, 0, 0, arrays) != PE_NO_ERROR)
    {
        return 0;
    }
    // Elements of several classes may share the data; the largest growth
    // over all of it bounds them together.
    uint64_t bound = 0;
    for (const ArrayAt& at : arrays)
    {
        if (ElementsArePointers(*at.m_array))
        {
            continue;
        }
        PType* type = at.m_array->getElementType();
        const PClassDescriptor* element = type != nullptr ? type->asClassDescriptor() : nullptr;
        const PClassDescriptorMapping* file =
            element != nullptr ? mapping.findClassMapping(element) : nullptr;
        if (file == nullptr || file->m_recursiveFlags == 0 || file->getFileSize() == 0)
        {
            continue;
        }
        const uint64_t alignment = element->m_alignment != 0 ? element->m_alignment : 1;
        const uint64_t elements = header.m_arraysSize / file->getFileSize() + 1;
        const uint64_t bytes =
            elements * element->m_size + (uint64_t(header.m_arrayFixupCount) + 1) * alignment;
        bound = bytes > bound ? bytes : bound;
    }
    return bound;
}

PResult BuildObjectFinish(PClassDescriptor* descriptor, ObjectFinish& finish)
{
    finish.m_class = descriptor;
    finish.m_buildable = BuildsObjectsFromDefaults(descriptor);
    finish.m_defaults = descriptor->getDefaultBuffer();
    const uint8_t* validation = descriptor->getValidationBuffer();
    const uint8_t* writeMask = descriptor->getWriteMaskBuffer();
    finish.m_writeMask = writeMask;
    const uint32_t size = descriptor->m_size;
    if (size == 0)
    {
        return PE_NO_ERROR;
    }
    if (validation == nullptr || writeMask == nullptr)
    {
        finish.m_missingDefaults = true;
        return PE_NO_ERROR;
    }
    PResult result =
        CollectArrays(descriptor, descriptor->m_offsetToBaseInAllocatedBlock, 0, finish.m_arrays);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    auto rule = [&](uint32_t i) -> ByteRule
    {
        if (validation[i] != 0)
        {
            return BYTE_DEFAULT;
        }
        return writeMask[i] == 0xFF ? BYTE_KEEP : writeMask[i] == 0 ? BYTE_ZERO : BYTE_MASKED;
    };
    uint32_t i = 0;
    while (i < size)
    {
        const ByteRule kind = rule(i);
        uint32_t j = i + 1;
        while (j < size && rule(j) == kind)
        {
            ++j;
        }
        if (kind != BYTE_KEEP)
        {
            if (kind != BYTE_ZERO && finish.m_defaults == nullptr)
            {
                finish.m_missingDefaults = true;
            }
            if ((result = finish.m_runs.add(ByteRun{i, j - i, kind})) != PE_NO_ERROR)
            {
                return result;
            }
        }
        i = j;
    }
    return PE_NO_ERROR;
}

void ApplyObjectFinish(const ObjectFinish& finish, uint8_t* block, uint32_t count)
{
    const uint32_t size = finish.m_class->m_size;
    for (uint32_t object = 0; object < count; ++object, block += size)
    {
        for (const ByteRun& run : finish.m_runs)
        {
            uint8_t* at = block + run.m_start;
            const uint8_t* defaults = finish.m_defaults + run.m_start;
            switch (run.m_rule)
            {
                case BYTE_ZERO:
                    std::memset(at, 0, run.m_length);
                    break;
                case BYTE_DEFAULT:
                    std::memcpy(at, defaults, run.m_length);
                    break;
                case BYTE_MASKED:
                    for (uint32_t i = 0; i < run.m_length; ++i)
                    {
                        const uint8_t mask = finish.m_writeMask[run.m_start + i];
                        at[i] = uint8_t((at[i] & mask) | (defaults[i] & ~mask));
                    }
                    break;
                case BYTE_KEEP:
                    break;
            }
        }
    }
}

void EmptyOwningArrays(const ObjectFinish& finish, uint8_t* block, uint32_t count)
{
    const uint32_t size = finish.m_class->m_size;
    for (uint32_t object = 0; object < count; ++object, block += size)
    {
        for (const ArrayAt& at : finish.m_arrays)
        {
            PBase* holder = reinterpret_cast<PBase*>(block + at.m_holderFromBlock);
            if (at.m_array->ownsStorage(holder))
            {
                std::memset(at.m_array->getFieldAddress(holder), 0, at.m_array->getByteSize());
            }
        }
    }
}

// The runtime class of a type mapping or class mapping, or null.
PType* GetMappedType(const PTypeMapping* typeMapping, const PClassDescriptorMapping* classMapping)
{
    if (typeMapping != nullptr)
    {
        return typeMapping->type;
    }
    return classMapping != nullptr ? classMapping->m_runtimeClass : nullptr;
}

const char* GetMappedName(const PTypeMapping* typeMapping,
                          const PClassDescriptorMapping* classMapping)
{
    if (typeMapping != nullptr)
    {
        return typeMapping->name;
    }
    return classMapping != nullptr ? classMapping->m_name : nullptr;
}

// A class, derived from nothing the file says, that loading treats as a
// value: the class of the member's type when it is one.
PClassDescriptor* GetMemberValueClass(const PClassDataMember* member)
{
    if (member == nullptr || member->m_type == nullptr)
    {
        return nullptr;
    }
    const PClassDataMemberArray* array = member->asArray();
    PType* type = array != nullptr ? array->getElementType() : member->m_type;
    return type != nullptr ? type->asClassDescriptor() : nullptr;
}

// Whether an array's elements are pointers. Engine arrays and shared arrays
// say so through their container class's element member.
bool ElementsArePointers(const PClassDataMemberArray& array)
{
    if (array.elementsArePointers())
    {
        return true;
    }
    if (array.m_arrayKind != PARRAY_KIND_PLINTH_ARRAY &&
        array.m_arrayKind != PARRAY_KIND_PLINTH_SHARRAY)
    {
        return false;
    }
    const PClassDescriptor* container = array.m_type->asClassDescriptor();
    for (auto* e = container->m_dataMembers.first(); e != container->m_dataMembers.end();
         e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        if (member->asArray() != nullptr)
        {
            return member->isPointer();
        }
    }
    return false;
}

// The alignment of the values a member refers to through its pointer or
// holds in its array: what data handed to it must keep.
uint64_t GetElementAlignment(const PClassDataMember* member)
{
    if (member == nullptr || member->m_type == nullptr)
    {
        return 1;
    }
    const PClassDataMemberArray* array = member->asArray();
    if (array != nullptr && ElementsArePointers(*array))
    {
        return alignof(void*);
    }
    const PType* type = array != nullptr ? array->getElementType() : member->m_type;
    return type != nullptr && type->m_alignment != 0 ? type->m_alignment : 1;
}

bool IsAligned(const void* at, uint64_t alignment)
{
    return alignment <= 1 || reinterpret_cast<uintptr_t>(at) % alignment == 0;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
