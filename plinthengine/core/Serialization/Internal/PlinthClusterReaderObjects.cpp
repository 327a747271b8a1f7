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
    if (type != nullptr)
    {
        type->endianSwap(at, true);
    }
    else
    {
        SwapScalars(at, 1, size);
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

// Whether a type is one of the built-in numbers, whose swap reverses the
// bytes of each value and nothing else.
bool IsPlainScalar(const PType* type)
{
    static const PType* const s_numbers[] = {
        PGetType<int16_t>(), PGetType<uint16_t>(), PGetType<int32_t>(), PGetType<uint32_t>(),
        PGetType<int64_t>(), PGetType<uint64_t>(), PGetType<float>(),   PGetType<double>(),
    };
    for (const PType* number : s_numbers)
    {
        if (type == number)
        {
            return true;
        }
    }
    return false;
}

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
    // Plain values of one size laid end to end swap as one run: a member's
    // elements, or neighbours such as an id and a position.
    std::vector<SwapStep> runs;
    std::vector<uint32_t> runCounts;
    for (const SwapStep& step : steps)
    {
        const bool plain = step.m_type == nullptr && step.m_size <= 8;
        if (plain && !runs.empty() && runs.back().m_type == nullptr &&
            runs.back().m_size == step.m_size &&
            runs.back().m_offset + uint64_t(runCounts.back()) * step.m_size == step.m_offset)
        {
            ++runCounts.back();
            continue;
        }
        runs.push_back(step);
        runCounts.push_back(1);
    }
    for (uint32_t i = 1; i < count; ++i)
    {
        uint8_t* object = first + uint64_t(i) * size;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            const SwapStep& run = runs[r];
            if (run.m_type == nullptr)
            {
                SwapScalars(object + run.m_offset, runCounts[r], run.m_size);
            }
            else
            {
                SwapValue(object + run.m_offset, run.m_size, run.m_type);
            }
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
                const PResult result = arrays.add(ArrayAt{
                    array, baseFromBlock, baseFromBlock + array->m_offset - level->m_offsetToBase});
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
    // Runs of defaults or zeros this long are copied or cleared whole; the
    // bytes of shorter ones go into the word patches.
    constexpr uint32_t kLongRun = 64;
    PArray<uint8_t> inRun;
    if ((result = inRun.resize(size)) != PE_NO_ERROR)
    {
        return result;
    }
    std::memset(inRun.getElements(), 0, size);
    uint32_t i = 0;
    while (i < size)
    {
        const ByteRule kind = rule(i);
        uint32_t j = i + 1;
        while (j < size && rule(j) == kind)
        {
            ++j;
        }
        if (kind != BYTE_KEEP && kind != BYTE_ZERO && finish.m_defaults == nullptr)
        {
            finish.m_missingDefaults = true;
        }
        if ((kind == BYTE_DEFAULT || kind == BYTE_ZERO) && j - i >= kLongRun)
        {
            if ((result = finish.m_runs.add(ByteRun{i, j - i, kind})) != PE_NO_ERROR)
            {
                return result;
            }
            std::memset(inRun.getElements() + i, 1, j - i);
        }
        i = j;
    }
    if (finish.m_missingDefaults)
    {
        return PE_NO_ERROR;
    }
    for (uint32_t word = 0; word < size; word += 8)
    {
        const uint32_t width = std::min<uint32_t>(8, size - word);
        uint8_t keep[8] = {};
        uint8_t fill[8] = {};
        bool changes = false;
        for (uint32_t b = 0; b < width; ++b)
        {
            const uint32_t at = word + b;
            const ByteRule kind = inRun[at] != 0 ? BYTE_KEEP : rule(at);
            const uint8_t mask = kind == BYTE_KEEP     ? 0xFF
                                 : kind == BYTE_MASKED ? writeMask[at]
                                                       : uint8_t(0);
            keep[b] = mask;
            fill[b] = kind == BYTE_ZERO || kind == BYTE_KEEP
                          ? uint8_t(0)
                          : uint8_t(finish.m_defaults[at] & ~mask);
            changes |= mask != 0xFF;
        }
        if (!changes)
        {
            continue;
        }
        WordPatch patch{word, width, 0, 0};
        std::memcpy(&patch.m_keep, keep, sizeof(keep));
        std::memcpy(&patch.m_fill, fill, sizeof(fill));
        if ((result = finish.m_words.add(patch)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    if (size > kWholeObjectFinishBytes ||
        (finish.m_runs.getCount() == 0 && finish.m_words.getCount() == 0))
    {
        return PE_NO_ERROR;
    }
    // The whole object's words: kept bytes by default, then the runs and
    // the patches laid over them.
    const uint32_t wordCount = (size + 7) / 8;
    if ((result = finish.m_wholeKeep.resize(wordCount)) != PE_NO_ERROR ||
        (result = finish.m_wholeFill.resize(wordCount)) != PE_NO_ERROR)
    {
        return result;
    }
    uint8_t* keep = reinterpret_cast<uint8_t*>(finish.m_wholeKeep.getElements());
    uint8_t* fill = reinterpret_cast<uint8_t*>(finish.m_wholeFill.getElements());
    std::memset(keep, 0xFF, size_t(wordCount) * 8);
    std::memset(fill, 0, size_t(wordCount) * 8);
    for (const ByteRun& run : finish.m_runs)
    {
        std::memset(keep + run.m_start, 0, run.m_length);
        if (run.m_rule != BYTE_ZERO)
        {
            std::memcpy(fill + run.m_start, finish.m_defaults + run.m_start, run.m_length);
        }
    }
    for (const WordPatch& patch : finish.m_words)
    {
        std::memcpy(keep + patch.m_offset, &patch.m_keep, patch.m_size);
        std::memcpy(fill + patch.m_offset, &patch.m_fill, patch.m_size);
    }
    return PE_NO_ERROR;
}

namespace
{

// (word & keep) | fill over words 8-byte words from object.
[[gnu::always_inline]] inline void FinishWords(uint8_t* object, const uint64_t* keep,
                                               const uint64_t* fill, uint32_t words)
{
    for (uint32_t w = 0; w < words; ++w)
    {
        uint64_t value;
        std::memcpy(&value, object + w * 8, 8);
        value = (value & keep[w]) | fill[w];
        std::memcpy(object + w * 8, &value, 8);
    }
}

// The whole-object form over objects of words 8-byte words and tail more
// bytes; kWords fixes the word count where it is known, for objects of
// whole words (tail 0).
template <uint32_t kWords>
void ApplyWholeFinish(const uint64_t* keep, const uint64_t* fill, uint32_t words, uint32_t tail,
                      uint8_t* block, uint32_t count)
{
    if constexpr (kWords != 0)
    {
        // Copies, which the stores into the objects cannot change: the
        // masks stay in registers.
        uint64_t keepWords[kWords];
        uint64_t fillWords[kWords];
        std::memcpy(keepWords, keep, sizeof(keepWords));
        std::memcpy(fillWords, fill, sizeof(fillWords));
        for (uint32_t object = 0; object < count; ++object, block += kWords * 8)
        {
            FinishWords(block, keepWords, fillWords, kWords);
        }
        return;
    }
    const uint64_t size = uint64_t(words) * 8 + tail;
    for (uint32_t object = 0; object < count; ++object, block += size)
    {
        FinishWords(block, keep, fill, words);
        if (tail != 0)
        {
            uint64_t value = 0;
            std::memcpy(&value, block + words * 8, tail);
            value = (value & keep[words]) | fill[words];
            std::memcpy(block + words * 8, &value, tail);
        }
    }
}

}  // namespace

void ApplyObjectFinish(const ObjectFinish& finish, uint8_t* block, uint32_t count)
{
    const uint32_t size = finish.m_class->m_size;
    const ByteRun* runs = finish.m_runs.getElements();
    const uint32_t runCount = finish.m_runs.getCount();
    const WordPatch* words = finish.m_words.getElements();
    const uint32_t wordCount = finish.m_words.getCount();
    if (finish.m_wholeKeep.getCount() != 0)
    {
        const uint64_t* keep = finish.m_wholeKeep.getElements();
        const uint64_t* fill = finish.m_wholeFill.getElements();
        const uint32_t whole = size / 8;
        const uint32_t tail = size % 8;
        // Small objects with the word count fixed, which unrolls the pass.
        switch (tail == 0 ? whole : 0)
        {
            case 4:
                return ApplyWholeFinish<4>(keep, fill, whole, tail, block, count);
            case 6:
                return ApplyWholeFinish<6>(keep, fill, whole, tail, block, count);
            case 8:
                return ApplyWholeFinish<8>(keep, fill, whole, tail, block, count);
            case 12:
                return ApplyWholeFinish<12>(keep, fill, whole, tail, block, count);
            case 16:
                return ApplyWholeFinish<16>(keep, fill, whole, tail, block, count);
            default:
                return ApplyWholeFinish<0>(keep, fill, whole, tail, block, count);
        }
    }
    for (uint32_t object = 0; object < count; ++object, block += size)
    {
        for (uint32_t r = 0; r < runCount; ++r)
        {
            const ByteRun& run = runs[r];
            if (run.m_rule == BYTE_ZERO)
            {
                std::memset(block + run.m_start, 0, run.m_length);
            }
            else
            {
                std::memcpy(block + run.m_start, finish.m_defaults + run.m_start, run.m_length);
            }
        }
        for (uint32_t w = 0; w < wordCount; ++w)
        {
            const WordPatch& patch = words[w];
            uint8_t* at = block + patch.m_offset;
            uint64_t value = 0;
            if (patch.m_size == 8)
            {
                std::memcpy(&value, at, 8);
                value = (value & patch.m_keep) | patch.m_fill;
                std::memcpy(at, &value, 8);
                continue;
            }
            std::memcpy(&value, at, patch.m_size);
            value = (value & patch.m_keep) | patch.m_fill;
            std::memcpy(at, &value, patch.m_size);
        }
    }
}

namespace
{

// PClassDataMemberArray::ownsStorage for the field at field, by the array's
// plain form where it has one.
bool OwnsStorage(const ArrayAt& at, uint8_t* block)
{
    const PBorrowedArrayForm& form = at.m_array->m_borrowedForm;
    if (!form.m_plain)
    {
        return at.m_array->ownsStorage(reinterpret_cast<PBase*>(block + at.m_holderFromBlock));
    }
    const uint8_t* field = block + at.m_fieldFromBlock;
    if (form.m_countOffset != PBorrowedArrayForm::kNoCountWord)
    {
        uint32_t count = 0;
        std::memcpy(&count, field + form.m_countOffset, sizeof(count));
        return (count & form.m_countFlags) == 0 && count != 0;
    }
    uintptr_t storage = 0;
    std::memcpy(&storage, field + form.m_storageOffset, sizeof(storage));
    return (storage & form.m_storageTag) == 0 && storage != 0;
}

}  // namespace

void EmptyOwningArrays(const ObjectFinish& finish, uint8_t* block, uint32_t count, uint64_t skip)
{
    const uint32_t size = finish.m_class->m_size;
    // Arrays in their plain borrowed form, as offsets and masks gathered
    // once, so that the pass over the objects makes no call and follows no
    // member's pointers.
    struct PlainCheck
    {
        int64_t m_field;
        int64_t m_word;
        uint64_t m_flags;
        uint32_t m_byteSize;
        bool m_countWord;
    };
    constexpr uint32_t kMostPlainChecks = 8;
    PlainCheck checks[kMostPlainChecks];
    uint32_t checkCount = 0;
    uint32_t index = 0;
    for (const ArrayAt& at : finish.m_arrays)
    {
        if (index < 64 && ((skip >> index++) & 1) != 0)
        {
            continue;
        }
        const PBorrowedArrayForm& form = at.m_array->m_borrowedForm;
        if (!form.m_plain || checkCount == kMostPlainChecks)
        {
            checkCount = UINT32_MAX;
            break;
        }
        const bool countWord = form.m_countOffset != PBorrowedArrayForm::kNoCountWord;
        checks[checkCount++] = PlainCheck{
            at.m_fieldFromBlock,
            at.m_fieldFromBlock + (countWord ? form.m_countOffset : form.m_storageOffset),
            countWord ? uint64_t(form.m_countFlags) : uint64_t(form.m_storageTag),
            at.m_array->getByteSize(), countWord};
    }
    if (checkCount == 0)
    {
        return;
    }
    if (checkCount != UINT32_MAX)
    {
        for (uint32_t object = 0; object < count; ++object, block += size)
        {
            for (uint32_t c = 0; c < checkCount; ++c)
            {
                const PlainCheck& check = checks[c];
                uint64_t word = 0;
                if (check.m_countWord)
                {
                    uint32_t countWord = 0;
                    std::memcpy(&countWord, block + check.m_word, sizeof(countWord));
                    word = countWord;
                }
                else
                {
                    std::memcpy(&word, block + check.m_word, sizeof(uintptr_t));
                }
                if ((word & check.m_flags) == 0 && word != 0)
                {
                    std::memset(block + check.m_field, 0, check.m_byteSize);
                }
            }
        }
        return;
    }
    for (uint32_t object = 0; object < count; ++object, block += size)
    {
        for (uint32_t i = 0; i < finish.m_arrays.getCount(); ++i)
        {
            const ArrayAt& at = finish.m_arrays[i];
            if ((i >= 64 || ((skip >> i) & 1) == 0) && OwnsStorage(at, block))
            {
                std::memset(block + at.m_fieldFromBlock, 0, at.m_array->getByteSize());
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

}  // namespace Plinth::PSerialization::PBinary::PInternal
