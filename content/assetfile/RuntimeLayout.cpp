/*
 * Turns the object model's class descriptors into the class layouts a cluster file records.
 * LayoutOf copies the running program's own sizes, offsets and member flags. LayoutOfWidth
 * rebuilds them for another pointer width by laying out the parent chain first and then placing
 * members in offset order with natural alignment. NewFileOfRuntimeClasses gathers every class
 * reachable from the given ones through parents and member types, then adds their layouts ordered
 * by inheritance depth so that parents come before their children.
 */
#include "content/assetfile/RuntimeLayout.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthAlign.h"

namespace PlinthAssetFile
{

using Plinth::PClassDataMember;
using Plinth::PClassDescriptor;

// Takes the descriptor's recorded layout as it stands, so it fits only a writer of this program's
// pointer width.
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
        // Only fixed-size arrays record an element count; other members keep MemberLayout's
        // default.
        if (member->getArrayKind() == Plinth::PARRAY_KIND_FIXED_SIZE)
        {
            file.elementCount = member->getElementCountInObject();
        }
        layout.members.push_back(file);
    }
    return layout;
}

namespace
{

using Plinth::AlignUp;

// Whether a member takes one pointer-sized word: a pointer, an array held
// through its element pointer, or a word the program keeps pointer-wide.
bool TakesPointerWord(const PClassDataMember& member)
{
    if (member.isHeldThroughPointer())
    {
        return true;
    }
    // A member with no value class whose stored size is a pointer but whose type is smaller is a
    // widened word, e.g. a 4-byte type held in 8 bytes on a 64-bit build.
    return member.getValueClass() == nullptr && member.getByteSize() == sizeof(void*) &&
           member.m_type->m_size != sizeof(void*);
}

}  // namespace

ClassLayout LayoutOfWidth(const PClassDescriptor& descriptor, uint32_t pointerWidth)
{
    // Matching the program's width reuses the descriptor's own layout, so only other widths are
    // recomputed.
    if (pointerWidth == sizeof(void*))
    {
        return LayoutOf(descriptor);
    }
    // A zero width is rejected before it can become a member's size and alignment.
    if (pointerWidth == 0)
    {
        throw std::invalid_argument("a pointer width of 0");
    }
    ClassLayout layout;
    layout.name = descriptor.m_name;
    layout.alignment = 1;
    uint32_t cursor = 0;
    if (descriptor.m_parent != nullptr)
    {
        layout.parent = descriptor.m_parent->m_name;
        // Members start after the parent's padded size at the target width, and the class is at
        // least as aligned as its parent.
        const ClassLayout parent = LayoutOfWidth(*descriptor.m_parent, pointerWidth);
        cursor = parent.size;
        layout.alignment = std::max(layout.alignment, parent.alignment);
    }
    std::vector<const PClassDataMember*> members;
    for (auto* e = descriptor.m_dataMembers.first(); e != descriptor.m_dataMembers.end();
         e = e->next())
    {
        members.push_back(static_cast<const PClassDataMember*>(e->get()));
    }
    // The descriptor's list order need not match memory order; sorting by runtime offset keeps the
    // members' sequence while their offsets are recomputed, and stability keeps list order for
    // equal offsets.
    std::stable_sort(members.begin(), members.end(),
                     [](const PClassDataMember* a, const PClassDataMember* b)
                     { return a->m_offset < b->m_offset; });
    for (const PClassDataMember* member : members)
    {
        MemberLayout file;
        file.name = member->m_name;
        file.type = member->m_type->m_name;
        file.typeIsClass = member->m_type->asClassDescriptor() != nullptr &&
                           member->m_type != PClassDescriptor::GetClassDescriptor();
        file.flags = member->m_flags & ~uint32_t(Plinth::PMEMBER_FLAG_OWNED_NAME);
        uint32_t size = member->m_type->m_size;
        uint32_t alignment = std::max(1u, member->m_type->m_alignment);
        // At width 4, a pointer that follows a 1-byte member is placed at offset 4 and takes 4
        // bytes.
        if (TakesPointerWord(*member))
        {
            size = pointerWidth;
            alignment = pointerWidth;
        }
        else if (const PClassDescriptor* value = member->getValueClass())
        {
            // An embedded class value is laid out recursively at the same width and brings its
            // padded size and alignment.
            const ClassLayout nested = LayoutOfWidth(*value, pointerWidth);
            size = nested.size;
            alignment = nested.alignment;
        }
        const uint32_t count = member->getArrayKind() == Plinth::PARRAY_KIND_FIXED_SIZE
                                   ? member->getElementCountInObject()
                                   : 0;
        file.elementCount = count;
        file.elementSize = size;
        file.offset = AlignUp<uint32_t>(cursor, alignment);
        // A fixed array of 3 elements of size 4 at offset 8 moves the cursor to 20; a member that
        // is not an array counts as one element.
        cursor = file.offset + size * std::max(count, 1u);
        layout.alignment = std::max(layout.alignment, alignment);
        layout.members.push_back(file);
    }
    // Trailing padding rounds the size up to the largest alignment, e.g. a cursor of 13 with
    // alignment 8 gives 16.
    layout.size = AlignUp<uint32_t>(cursor, layout.alignment);
    return layout;
}

ClusterFile NewFileOfRuntimeClasses(const std::vector<PClassDescriptor*>& classes,
                                    uint32_t pointerWidth)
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
        // Skips null parents and members that are not classes, the class-descriptor class itself,
        // and classes already visited, so cycles through member types end.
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
    // Counts the class and each of its ancestors, so a root class has depth 1.
    auto depth = [](const PClassDescriptor* descriptor)
    {
        int levels = 0;
        for (; descriptor != nullptr; descriptor = descriptor->m_parent)
        {
            ++levels;
        }
        return levels;
    };
    // A parent is always shallower than its child, so it is written first; among equal depths,
    // discovery order is kept.
    std::stable_sort(found.begin(), found.end(),
                     [&depth](const PClassDescriptor* a, const PClassDescriptor* b)
                     { return depth(a) < depth(b); });
    for (PClassDescriptor* descriptor : found)
    {
        // Classes that the standard header classes already supplied are not added a second time.
        if (file.findClass(descriptor->m_name) == nullptr)
        {
            file.classes.push_back(LayoutOfWidth(*descriptor, pointerWidth));
        }
    }
    return file;
}

}  // namespace PlinthAssetFile
