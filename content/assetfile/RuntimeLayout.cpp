#include "content/assetfile/RuntimeLayout.h"

#include <algorithm>
#include <set>

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptor.h"

namespace PlinthAssetFile
{

using Plinth::PClassDataMember;
using Plinth::PClassDescriptor;

ClassLayout LayoutOf(const PClassDescriptor& descriptor)
{
    ClassLayout layout;
    layout.name = descriptor.m_name;
    layout.parent = descriptor.m_parent != nullptr ? descriptor.m_parent->m_name : "";
    layout.size = descriptor.m_size;
    layout.alignment = descriptor.m_alignment;
    layout.offsetFromParent = uint32_t(descriptor.m_offsetFromParent);
    layout.offsetToBase = uint32_t(descriptor.m_offsetToBase);
    layout.offsetToBaseInAllocatedBlock = uint32_t(descriptor.m_offsetToBaseInAllocatedBlock);
    for (auto* e = descriptor.m_dataMembers.first(); e != descriptor.m_dataMembers.end();
         e = e->next())
    {
        const auto* member = static_cast<const PClassDataMember*>(e->get());
        MemberLayout file;
        file.name = member->m_name;
        file.type = member->m_type->m_name;
        // A pointer to a class descriptor is stored as a type name.
        file.typeIsClass = member->m_type->asClassDescriptor() != nullptr &&
                           member->m_type != PClassDescriptor::GetClassDescriptor();
        file.offset = uint32_t(member->m_offset);
        file.elementSize = member->getByteSize();
        file.flags = member->m_flags & ~uint32_t(Plinth::PMEMBER_FLAG_OWNED_NAME);
        if (member->getArrayKind() == Plinth::PARRAY_KIND_FIXED_SIZE)
        {
            file.elementCount = member->getElementCountInObject();
        }
        layout.members.push_back(file);
    }
    return layout;
}

ClusterFile NewFileOfRuntimeClasses(const std::vector<PClassDescriptor*>& classes)
{
    ClusterFile file;
    AddStandardHeaderClasses(file);
    std::vector<PClassDescriptor*> found;
    std::set<PClassDescriptor*> seen;
    std::vector<PClassDescriptor*> pending(classes);
    while (!pending.empty())
    {
        PClassDescriptor* descriptor = pending.back();
        pending.pop_back();
        if (descriptor == nullptr || descriptor == PClassDescriptor::GetClassDescriptor() ||
            !seen.insert(descriptor).second)
        {
            continue;
        }
        // Building the defaults settles the class's layout.
        descriptor->getDefaultBuffer();
        found.push_back(descriptor);
        pending.push_back(descriptor->m_parent);
        for (auto* e = descriptor->m_dataMembers.first(); e != descriptor->m_dataMembers.end();
             e = e->next())
        {
            pending.push_back(
                static_cast<PClassDataMember*>(e->get())->m_type->asClassDescriptor());
        }
    }
    auto depth = [](const PClassDescriptor* descriptor)
    {
        int levels = 0;
        for (; descriptor != nullptr; descriptor = descriptor->m_parent)
        {
            ++levels;
        }
        return levels;
    };
    std::stable_sort(found.begin(), found.end(),
                     [&depth](const PClassDescriptor* a, const PClassDescriptor* b)
                     { return depth(a) < depth(b); });
    for (PClassDescriptor* descriptor : found)
    {
        if (file.findClass(descriptor->m_name) == nullptr)
        {
            file.classes.push_back(LayoutOf(*descriptor));
        }
    }
    return file;
}

}  // namespace PlinthAssetFile
