#include "Serialization/Internal/PlinthNamespaceMapping.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

constexpr const char* kUnit = "Serialization\\Internal\\PlinthNamespacePacked";
constexpr const char* kInitializeFunction =
    "Plinth::PSerialization::PBinary::PInternal::PNamespaceMapping::initialize";
constexpr const char* kAllocateFunction =
    "Plinth::PSerialization::PBinary::PInternal::PNamespaceMapping::"
    "allocateMissingClassDescriptors";

// Where a dynamic class of the file stands while allocateMissingClassDescriptors
// creates them.
enum PDynamicState : uint8_t
{
    // Not created (yet).
    DYNAMIC_PENDING,
    // Cannot be created; the reason was printed.
    DYNAMIC_REFUSED,
    // Created, its members not given yet.
    DYNAMIC_CREATED,
    // Created with its members.
    DYNAMIC_COMPLETE,
};

// Looks a class up by name the way the mapping binds classes: the type
// registry first, then the namespace; either counts only for a class that
// belongs to that very namespace (so a class that exists only as another
// cluster's dynamic class is not taken).
PClassDescriptor* FindRuntimeClass(const char* name, PNamespace* space)
{
    PType* type = PTypeRegistry::getInstance().find(name);
    PClassDescriptor* descriptor = type != nullptr ? type->asClassDescriptor() : nullptr;
    if (descriptor != nullptr && descriptor->m_namespace == space)
    {
        return descriptor;
    }
    descriptor = space != nullptr ? space->findClass(name) : nullptr;
    return descriptor != nullptr && descriptor->m_namespace == space ? descriptor : nullptr;
}

}  // namespace

PNamespaceMapping::~PNamespaceMapping()
{
    // Member mappings first, then class mappings, then the type entries.
    m_memberMappings.clear();
    m_classMappings.clear();
    m_typeMappings.clear();
}

PResult PNamespaceMapping::initialize(const uint8_t* block, uint32_t blockSize, PNamespace* space,
                                      bool reportMissing, bool byteSwapped)
{
    if (!CheckNamespaceBlock(block, blockSize))
    {
        PLINTH_REPORT_ERROR(kUnit, kInitializeFunction,
                            "The packed namespace is corrupt: its marker or its size word is "
                            "wrong");
        return PE_CORRUPT_DATA;
    }
    // Parents and types outside the tables and cyclic parent chains are
    // refused here, before any chain is followed.
    PResult result = ValidateNamespaceBlock(block);
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    // A mapping initialised again starts from nothing.
    m_memberMappings.clear();
    m_classMappings.clear();
    m_typeMappings.clear();
    m_fileMembers.clear();
    m_fileClasses.clear();

    const PPackedNamespaceView view(block);
    m_block = block;
    m_byteSwapped = byteSwapped;
    m_conversionFlags = 0;
    if ((result = m_fileClasses.resize(view.getClassCount())) != PE_NO_ERROR ||
        (result = m_fileMembers.resize(view.getMemberCount())) != PE_NO_ERROR ||
        (result = m_typeMappings.resize(view.getTypeCount())) != PE_NO_ERROR ||
        (result = m_classMappings.resize(view.getClassCount())) != PE_NO_ERROR ||
        (result = m_memberMappings.resize(view.getMemberCount())) != PE_NO_ERROR)
    {
        return result;
    }
    for (uint32_t id = 1; id <= view.getClassCount(); ++id)
    {
        m_fileClasses[id - 1] = view.getClass(id);
    }
    for (uint32_t i = 0; i < view.getMemberCount(); ++i)
    {
        m_fileMembers[i] = view.getMember(i);
    }

    for (uint32_t i = 0; i < view.getTypeCount(); ++i)
    {
        PTypeMapping& type = m_typeMappings[i];
        type.nameOffset = view.getTypeNameOffset(i);
        type.name = view.getString(type.nameOffset);
        type.type = PTypeRegistry::getInstance().find(type.name);
        if (type.type == nullptr && reportMissing)
        {
            Print(PRINT_INFORMATION,
                  "Unable to find type '%s' on load. Has the type been registered?\n", type.name);
        }
    }
    mapClasses(space, reportMissing);
    mapMembers(reportMissing);
    compareLayouts(reportMissing, true, nullptr);
    return PE_NO_ERROR;
}

void PNamespaceMapping::mapClasses(PNamespace* space, bool reportMissing)
{
    const PPackedNamespaceView view(m_block);
    uint32_t firstMember = 0;
    for (uint32_t i = 0; i < m_classMappings.getCount(); ++i)
    {
        PClassDescriptorMapping& mapping = m_classMappings[i];
        const PPackedClass& record = m_fileClasses[i];
        mapping.m_fileClass = &record;
        mapping.m_name = view.getString(record.m_nameOffset);
        mapping.m_runtimeClass = FindRuntimeClass(mapping.m_name, space);
        if (mapping.m_runtimeClass == nullptr && reportMissing && !mapping.isDynamicInFile())
        {
            Print(PRINT_WARNING,
                  "File refers to compiled class '%s' which does not exist in the current "
                  "runtime\n",
                  mapping.m_name);
        }
        mapping.m_parent =
            record.m_parentID != 0 ? &m_classMappings[record.m_parentID - 1] : nullptr;
        mapping.m_defaultImage = record.m_defaultImageOffset != 0
                                     ? view.getDefaultData() + record.m_defaultImageOffset - 1
                                     : nullptr;
        mapping.m_memberCount = record.m_memberCount;
        mapping.m_members = record.m_memberCount != 0 ? &m_memberMappings[firstMember] : nullptr;
        firstMember += record.m_memberCount;
    }
}

void PNamespaceMapping::mapMembers(bool reportMissing)
{
    const PPackedNamespaceView view(m_block);
    const uint32_t typeCount = m_typeMappings.getCount();
    for (PClassDescriptorMapping& mapping : m_classMappings)
    {
        for (uint32_t i = 0; i < mapping.m_memberCount; ++i)
        {
            PDataMemberMapping& member = mapping.m_members[i];
            member.classMapping = &mapping;
            member.fileMember = &m_fileMembers[uint32_t(&member - m_memberMappings.getElements())];
            member.name = view.getString(member.fileMember->m_nameOffset);
            member.runtimeMember = mapping.m_runtimeClass != nullptr
                                       ? mapping.m_runtimeClass->findDataMember(member.name)
                                       : nullptr;
            const uint32_t typeIndex = member.fileMember->m_typeIndex;
            if (typeIndex < typeCount)
            {
                member.fileType = m_typeMappings[typeIndex].type;
            }
            else
            {
                // The block check leaves only class IDs here.
                member.nestedMapping = &m_classMappings[view.getClassIDOfType(typeIndex) - 1];
                member.fileType = member.nestedMapping->m_runtimeClass;
            }
            const bool dynamicClassType =
                member.nestedMapping != nullptr && member.nestedMapping->isDynamicInFile();
            if (member.fileType == nullptr && reportMissing && !dynamicClassType)
            {
                Print(PRINT_INFORMATION,
                      "Unable to find type for '%s::%s' on load. Has the type been registered?\n",
                      mapping.m_name, member.name);
            }
        }
    }
}

void PNamespaceMapping::compareLayouts(bool report, bool fromFile, const uint8_t* onlyStates)
{
    for (uint32_t i = 0; i < m_classMappings.getCount(); ++i)
    {
        PClassDescriptorMapping& mapping = m_classMappings[i];
        if (mapping.m_runtimeClass == nullptr ||
            (onlyStates != nullptr && onlyStates[i] != DYNAMIC_COMPLETE))
        {
            continue;
        }
        const uint32_t own = mapping.checkLayout(report);
        // A parent later in the table has no flags yet: writers put parents
        // first.
        mapping.m_differenceFlags =
            own | (mapping.m_parent != nullptr ? mapping.m_parent->m_differenceFlags : 0);
        if (own != 0)
        {
            mapping.selectConverters(fromFile);
        }
        m_conversionFlags |= own;
    }
}

// Dynamic classes

PResult PNamespaceMapping::allocateMissingClassDescriptors(PNamespace* space, bool fromFile,
                                                           bool report)
{
    const uint32_t classCount = m_classMappings.getCount();
    PArray<uint8_t, 1> states;
    if (states.resize(classCount) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    std::memset(states.getElements(), DYNAMIC_PENDING, classCount);

    // A class is created once its parent is complete, so that it is laid out
    // after the parent's final part, and it is given its members once the
    // classes it holds by value are complete. Passes repeat until one
    // changes nothing.
    // The order in which classes got their members: parents before their
    // subclasses, held classes before their holders.
    PArray<uint32_t> completed;
    if (completed.resize(classCount) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    uint32_t completedCount = 0;
    bool anyCreated = false;
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (uint32_t i = 0; i < classCount; ++i)
        {
            PClassDescriptorMapping& mapping = m_classMappings[i];
            if (states[i] == DYNAMIC_PENDING && mapping.m_runtimeClass == nullptr &&
                mapping.isDynamicInFile())
            {
                const PResult result = createDynamicClass(mapping, space, report, states);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
                if (states[i] == DYNAMIC_CREATED)
                {
                    anyCreated = progress = true;
                }
            }
            if (states[i] == DYNAMIC_CREATED && canGiveMembers(mapping, states.getElements()))
            {
                giveMembers(mapping, report);
                states[i] = DYNAMIC_COMPLETE;
                completed[completedCount++] = i;
                progress = true;
            }
        }
    }

    if (anyCreated)
    {
        for (uint32_t i = 0; i < classCount; ++i)
        {
            const PClassDescriptorMapping& mapping = m_classMappings[i];
            if (mapping.m_runtimeClass == nullptr && mapping.isDynamicInFile())
            {
                PLINTH_REPORT_ERROR(kUnit, kAllocateFunction, "Unable to create dynamic class '%s'",
                                    mapping.m_name);
                return PE_NOT_FOUND;
            }
        }
        // Classes that hold each other by value wait on each other; they get
        // their members now, and the class refuses what it cannot hold.
        for (uint32_t i = 0; i < classCount; ++i)
        {
            if (states[i] == DYNAMIC_CREATED)
            {
                giveMembers(m_classMappings[i], report);
                states[i] = DYNAMIC_COMPLETE;
                completed[completedCount++] = i;
            }
        }
        // Members of any class whose type is a class created here.
        for (PDataMemberMapping& member : m_memberMappings)
        {
            if (member.fileType == nullptr && member.nestedMapping != nullptr)
            {
                member.fileType = member.nestedMapping->m_runtimeClass;
            }
        }
        compareLayouts(report, fromFile, states.getElements());
        // Parents and held classes first, so that each class starts from
        // their final defaults.
        for (uint32_t i = 0; i < completedCount; ++i)
        {
            const PResult result = convertDefaultImage(m_classMappings[completed[i]]);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }

    if (m_conversionFlags != 0)
    {
        return computeRecursiveFlags();
    }
    return PE_NO_ERROR;
}

PResult PNamespaceMapping::createDynamicClass(PClassDescriptorMapping& mapping, PNamespace* space,
                                              bool report, PArray<uint8_t, 1>& states)
{
    const uint32_t index = uint32_t(&mapping - m_classMappings.getElements());
    const uint32_t classCount = m_classMappings.getCount();
    const uint32_t parentID = mapping.m_fileClass->m_parentID;
    if (parentID == 0 || parentID > classCount)
    {
        if (report)
        {
            Print(PRINT_WARNING,
                  "Unable to find super class %d (of %d) when creating dynamic class '%s'\n",
                  int(parentID) - 1, int(classCount), mapping.m_name);
        }
        states[index] = DYNAMIC_REFUSED;
        return PE_NO_ERROR;
    }
    const PClassDescriptorMapping& parentMapping = m_classMappings[parentID - 1];
    PClassDescriptor* parent = parentMapping.m_runtimeClass;
    if (parent == nullptr || states[parentID - 1] == DYNAMIC_CREATED)
    {
        // Waits for a later pass.
        return PE_NO_ERROR;
    }
    if ((parent->m_descriptorFlags & (PCLASS_FLAG_ABSTRACT | PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR)) !=
        0)
    {
        if (report)
        {
            Print(PRINT_WARNING, "Invalid super class '%s' when creating dynamic class '%s'\n",
                  parentMapping.m_name, mapping.m_name);
        }
        states[index] = DYNAMIC_REFUSED;
        return PE_NO_ERROR;
    }
    if (space->findClass(mapping.m_name) != nullptr)
    {
        if (report)
        {
            Print(PRINT_WARNING, "Namespace already includes the specified class: '%s'\n",
                  mapping.m_name);
        }
        states[index] = DYNAMIC_REFUSED;
        return PE_NO_ERROR;
    }
    auto* dynamic = new PClassDescriptorDynamic(space, mapping.m_name, parent);
    if (dynamic == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kAllocateFunction, "Unable to allocate the dynamic class '%s'",
                            mapping.m_name);
        return PE_OUT_OF_MEMORY;
    }
    dynamic->addToNamespace();
    mapping.m_runtimeClass = dynamic;
    mapping.m_differenceFlags = 0;
    states[index] = DYNAMIC_CREATED;
    return PE_NO_ERROR;
}

bool PNamespaceMapping::canGiveMembers(const PClassDescriptorMapping& mapping,
                                       const uint8_t* states) const
{
    for (uint32_t i = 0; i < mapping.m_memberCount; ++i)
    {
        const PDataMemberMapping& member = mapping.m_members[i];
        const PClassDescriptorMapping* held = member.nestedMapping;
        if (member.runtimeMember != nullptr || held == nullptr || held == &mapping ||
            (member.fileMember->m_flags & kPackedMemberPointer) != 0)
        {
            continue;
        }
        const uint8_t state = states[held - m_classMappings.getElements()];
        const bool willBeCreated =
            held->m_runtimeClass == nullptr && held->isDynamicInFile() && state == DYNAMIC_PENDING;
        // A class held by value must have its final size first.
        if (willBeCreated || state == DYNAMIC_CREATED)
        {
            return false;
        }
    }
    return true;
}

void PNamespaceMapping::giveMembers(PClassDescriptorMapping& mapping, bool report)
{
    auto* dynamic = static_cast<PClassDescriptorDynamic*>(mapping.m_runtimeClass);
    for (uint32_t i = 0; i < mapping.m_memberCount; ++i)
    {
        PDataMemberMapping& member = mapping.m_members[i];
        if (member.runtimeMember != nullptr)
        {
            continue;
        }
        const bool pointer = (member.fileMember->m_flags & kPackedMemberPointer) != 0;
        PType* type = member.nestedMapping != nullptr ? member.nestedMapping->m_runtimeClass
                                                      : member.fileType;
        if (type == nullptr && pointer && member.nestedMapping != nullptr &&
            member.nestedMapping->isDynamicInFile())
        {
            // A pointer's layout does not depend on its class, which may be
            // created after this one (a class that derives from this one);
            // the member points to PBase until the class exists.
            type = PBase::GetClassDescriptor();
        }
        if (type == nullptr)
        {
            if (report)
            {
                Print(PRINT_WARNING, "Type not found for \"%s::%s\"\n", mapping.m_name,
                      member.name);
            }
            continue;
        }
        member.runtimeMember = dynamic->createDataMember(
            member.name, type, pointer ? uint32_t(PMEMBER_FLAG_POINTER) : 0u);
    }
    // Pointers given their class in the meantime, by earlier classes too.
    for (PDataMemberMapping& member : m_memberMappings)
    {
        PClassDataMember* runtimeMember = member.runtimeMember;
        if (runtimeMember != nullptr && member.nestedMapping != nullptr &&
            member.nestedMapping->m_runtimeClass != nullptr && runtimeMember->isPointer() &&
            runtimeMember->m_classDescriptor->isDynamic() &&
            runtimeMember->m_type == PBase::GetClassDescriptor())
        {
            runtimeMember->m_type = member.nestedMapping->m_runtimeClass;
        }
    }
}

PResult PNamespaceMapping::convertDefaultImage(PClassDescriptorMapping& mapping)
{
    auto* runtime = static_cast<PClassDescriptorDynamic*>(mapping.m_runtimeClass);
    if (runtime->m_size == 0 || runtime->m_defaultBuffer == nullptr)
    {
        return PE_NO_ERROR;
    }
    // The defaults were built when the class got its members, before its
    // parent and the classes it holds took their file defaults: built again.
    runtime->m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_BUFFERS_BUILT);
    const uint8_t* defaults = runtime->getDefaultBuffer();
    if (defaults == nullptr)
    {
        return PE_NO_ERROR;
    }
    const uint32_t alignment = runtime->m_alignment > 16 ? runtime->m_alignment : 16;
    auto* copy = static_cast<uint8_t*>(AllocateAligned(runtime->m_size, alignment));
    if (copy == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kAllocateFunction,
                            "Unable to allocate %u bytes to convert the default object of dynamic "
                            "class '%s'",
                            runtime->m_size, mapping.m_name);
        return PE_OUT_OF_MEMORY;
    }
    std::memcpy(copy, defaults, runtime->m_size);
    if (mapping.m_defaultImage != nullptr)
    {
        const PMemberConversionInfo info = {1, mapping.getFileSize(), runtime->m_size, 1};
        mapping.convertObjects(
            info, mapping.m_defaultImage + mapping.getFileMemberOrigin(),
            copy + runtime->m_offsetToBaseInAllocatedBlock - runtime->m_offsetToBase);
        // The image is in the file's byte order, like the file's objects:
        // swapped after conversion, as the reader swaps objects.
        if (m_byteSwapped)
        {
            runtime->endianSwapMembers(runtime->getBaseInBlock(copy), true);
        }
    }
    // Without an image this only sets what merging sets besides the values
    // (a component class's own type).
    runtime->mergeDefaultValues(copy, runtime->m_size);
    Free(copy);
    return PE_NO_ERROR;
}

// Recursive flags: a class's difference flags with those of its ancestors and
// of the classes it holds by value. Worked out depth first with an explicit
// stack (a file's chains can be long); a class met again while it is being
// worked out (classes holding each other) contributes what it has so far.
PResult PNamespaceMapping::computeRecursiveFlags()
{
    const uint32_t classCount = m_classMappings.getCount();
    PArray<uint32_t> stack;
    if (stack.resize(classCount + m_memberMappings.getCount() + 1) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    PClassDescriptorMapping* mappings = m_classMappings.getElements();
    auto forEachHeld = [](PClassDescriptorMapping& mapping, auto&& visit)
    {
        if (mapping.m_parent != nullptr)
        {
            visit(*mapping.m_parent);
        }
        for (uint32_t i = 0; i < mapping.m_memberCount; ++i)
        {
            const PDataMemberMapping& member = mapping.m_members[i];
            if (member.nestedMapping != nullptr && member.runtimeMember != nullptr &&
                !member.runtimeMember->isPointer())
            {
                visit(*member.nestedMapping);
            }
        }
    };
    for (uint32_t root = 0; root < classCount; ++root)
    {
        uint32_t top = 0;
        stack[top++] = root;
        while (top != 0)
        {
            PClassDescriptorMapping& mapping = mappings[stack[top - 1]];
            if (mapping.m_recursiveState == 2)
            {
                --top;
            }
            else if (mapping.m_recursiveState == 0)
            {
                mapping.m_recursiveState = 1;
                mapping.m_recursiveFlags = mapping.m_differenceFlags;
                forEachHeld(mapping,
                            [&](PClassDescriptorMapping& held)
                            {
                                if (held.m_recursiveState == 0)
                                {
                                    stack[top++] = uint32_t(&held - mappings);
                                }
                            });
            }
            else
            {
                forEachHeld(mapping, [&mapping](PClassDescriptorMapping& held)
                            { mapping.m_recursiveFlags |= held.m_recursiveFlags; });
                mapping.m_recursiveState = 2;
                --top;
            }
        }
    }
    return PE_NO_ERROR;
}

// Lookups

bool PNamespaceMapping::findType(uint32_t typeID, const PTypeMapping** typeMapping,
                                 PClassDescriptorMapping** classMapping) const
{
    const uint32_t typeCount = m_typeMappings.getCount();
    const PTypeMapping* type = typeID < typeCount ? &m_typeMappings[typeID] : nullptr;
    PClassDescriptorMapping* mapping = nullptr;
    if (typeID > typeCount && uint64_t(typeID) - typeCount <= m_classMappings.getCount())
    {
        mapping = const_cast<PClassDescriptorMapping*>(&m_classMappings[typeID - typeCount - 1]);
    }
    if (typeMapping != nullptr)
    {
        *typeMapping = type;
    }
    if (classMapping != nullptr)
    {
        *classMapping = mapping;
    }
    return type != nullptr || mapping != nullptr;
}

PClassDescriptorMapping* PNamespaceMapping::findClassMapping(
    const PClassDescriptor* runtimeClass) const
{
    for (const PClassDescriptorMapping& mapping : m_classMappings)
    {
        if (runtimeClass != nullptr && mapping.m_runtimeClass == runtimeClass)
        {
            return const_cast<PClassDescriptorMapping*>(&mapping);
        }
    }
    return nullptr;
}

PClassDescriptorMapping* PNamespaceMapping::getClassMapping(uint32_t classID) const
{
    return classID != 0 && classID <= m_classMappings.getCount()
               ? const_cast<PClassDescriptorMapping*>(&m_classMappings[classID - 1])
               : nullptr;
}

PDataMemberMapping* PNamespaceMapping::getMemberMapping(uint32_t index) const
{
    return index < m_memberMappings.getCount()
               ? const_cast<PDataMemberMapping*>(&m_memberMappings[index])
               : nullptr;
}

PDataMemberMapping* PClassDescriptorMapping::findMemberAtFileOffset(int64_t offset) const
{
    const int64_t position = offset + getFileOffsetToBase();
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        const PPackedMember& file = *m_members[i].fileMember;
        const int64_t start = file.m_offset;
        const int64_t end =
            start + int64_t(m_members[i].getFileElementCount()) * file.m_elementSize;
        if (start <= position && position < end)
        {
            return &m_members[i];
        }
    }
    return nullptr;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
