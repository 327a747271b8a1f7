/*
 * Re-lays the class layouts of a cluster file for a narrower pointer width. Narrower copies every
 * original layout by name. narrow then builds each class on demand: it narrows the parent first,
 * and every class-valued member's type, so their new sizes are known, and it caches each result in
 * m_done. Members are re-placed one after another in their original offset order, each at its new
 * alignment. NarrowClassLayouts then overwrites the file's classes in order with the narrowed
 * layouts.
 */
#include "NarrowLayouts.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>
#include "PlinthAlign.h"

namespace PlinthTest
{

using PlinthAssetFile::ClassLayout;
using PlinthAssetFile::ClusterFile;
using PlinthAssetFile::MemberLayout;

namespace
{

// The member flag bit that marks a pointer member.
constexpr uint32_t kPointerFlag = 0x2;

using Plinth::AlignUp;

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

class Narrower
{
public:
    Narrower(const ClusterFile& file, uint32_t width, const std::set<std::string>& keepSize)
        : m_width(width), m_keepSize(keepSize)
    {
        for (const ClassLayout& layout : file.classes)
        {
            m_original.emplace(layout.name, layout);
        }
    }

    // Results are cached, so a class reached both as a parent and as a member type is narrowed
    // only once, and every user sees the same layout.
    const ClassLayout& narrow(const std::string& name)
    {
        if (auto found = m_done.find(name); found != m_done.end())
        {
            return found->second;
        }
        auto original = m_original.find(name);
        if (original == m_original.end())
        {
            throw std::invalid_argument("no class " + name);
        }
        ClassLayout layout = original->second;
        // Default images describe the wide layout, so they are dropped even for header classes.
        layout.defaultImage.clear();
        // The file's standard header classes are laid out without pointers.
        if (StartsWith(name, "PClusterHeader") || name == "PBase")
        {
            return m_done.emplace(name, layout).first->second;
        }
        uint32_t cursor = 0;
        uint32_t alignment = 1;
        uint32_t originalParentSize = 0;
        // A derived class starts its members at the narrowed parent's size and takes on its
        // alignment. The parent's wide size is kept to recognise a table word below.
        if (!layout.parent.empty())
        {
            const ClassLayout& parent = narrow(layout.parent);
            cursor = parent.size;
            alignment = std::max(alignment, parent.alignment);
            originalParentSize = m_original.at(layout.parent).size;
        }
        std::vector<MemberLayout*> members;
        for (MemberLayout& member : layout.members)
        {
            members.push_back(&member);
        }
        // Sorting by wide offset keeps the members in memory order, and the loop below packs them
        // in that order.
        std::sort(members.begin(), members.end(),
                  [](const MemberLayout* a, const MemberLayout* b)
                  { return a->offset < b->offset; });
        // A table word in front of the class's own members.
        if (!members.empty() && members.front()->offset == originalParentSize + sizeof(void*) &&
            originalParentSize == 0)
        {
            cursor = AlignUp<uint32_t>(cursor, m_width) + m_width;
            alignment = std::max(alignment, m_width);
        }
        for (MemberLayout* member : members)
        {
            uint32_t size = member->elementSize;
            // The default alignment is the element size, at least 1 and capped at 8: a 2-byte
            // member aligns to 2, a 16-byte member to 8.
            uint32_t memberAlignment = std::min<uint32_t>(std::max<uint32_t>(size, 1), 8);
            const bool arrayStorage = StartsWith(name, "PArray<") && member->name == "m_els";
            const bool stringText = name == "PString" && member->name == "m_buffer";
            // m_u holds either a pointer or the single element itself, so it takes the larger of
            // width and the element. For example, width 4 and an 8-byte non-class element give
            // size 8 and alignment 8, while a pointer flag gives size 4.
            if (StartsWith(name, "PSharray<") && member->name == "m_u")
            {
                // A pointer, or the single element held in its place.
                uint32_t element = m_width;
                uint32_t elementAlignment = m_width;
                if ((member->flags & kPointerFlag) == 0)
                {
                    if (member->typeIsClass)
                    {
                        const ClassLayout& value = narrow(member->type);
                        element = value.size;
                        elementAlignment = value.alignment;
                    }
                    else
                    {
                        element = member->elementSize;
                        elementAlignment = std::min<uint32_t>(element, 8);
                    }
                }
                size = std::max(m_width, element);
                memberAlignment = std::max(m_width, elementAlignment);
            }
            else if ((member->flags & kPointerFlag) != 0 || arrayStorage || stringText)
            {
                size = m_width;
                memberAlignment = m_width;
            }
            else if (member->typeIsClass)
            {
                const ClassLayout& value = narrow(member->type);
                size = value.size;
                memberAlignment = std::max<uint32_t>(value.alignment, 1);
            }
            // Each member starts at the cursor rounded up to its alignment: a cursor of 6 with
            // alignment 4 places the member at 8.
            cursor = AlignUp<uint32_t>(cursor, memberAlignment);
            member->offset = cursor;
            member->elementSize = size;
            // An elementCount of 0 counts as one element.
            cursor += size * std::max<uint32_t>(member->elementCount, 1);
            alignment = std::max(alignment, memberAlignment);
        }
        // Classes named in keepSize keep their wide size and alignment, but their members are
        // still re-placed.
        if (m_keepSize.count(name) == 0)
        {
            // Alignment the wide words asked for goes with them.
            const uint32_t declared =
                layout.alignment == sizeof(void*) ? m_width : layout.alignment;
            layout.alignment = std::max(declared, std::min(alignment, m_width));
            layout.size = AlignUp<uint32_t>(cursor, layout.alignment);
        }
        return m_done.emplace(name, layout).first->second;
    }

private:
    uint32_t m_width;
    // Held by reference, so the set passed in must outlive the Narrower.
    const std::set<std::string>& m_keepSize;
    // The wide layouts by name. They are the source of each copy and the place the parents'
    // original sizes are read from.
    std::map<std::string, ClassLayout> m_original;
    // Narrowed layouts by name. Entries are never replaced, so the references narrow returns stay
    // valid while more classes are added.
    std::map<std::string, ClassLayout> m_done;
};

}  // namespace

// The Narrower copied all the originals first, so overwriting file.classes here cannot change
// later lookups of parents or member types.
void NarrowClassLayouts(ClusterFile& file, uint32_t width, const std::set<std::string>& keepSize)
{
    Narrower narrower(file, width, keepSize);
    for (ClassLayout& layout : file.classes)
    {
        layout = narrower.narrow(layout.name);
    }
}

}  // namespace PlinthTest
