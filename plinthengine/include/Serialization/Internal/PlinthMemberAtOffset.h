// Finding the member that a file offset falls into, through super classes,
// nested class values and the children of header classes: a pointer in an
// asset file may point into the inside of an object, given as the object and
// a byte offset in the writer's layout. The searches themselves are
// PNamespaceMapping::findDataMemberAtOffset and findDataMemberAndWordIndex.
#pragma once

#include <cstdint>

#include "Serialization/Internal/PlinthNamespaceMapping.h"
#include "Serialization/PlinthChildClassVisitor.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

// Handed to a header class's visitChildren: finds the child run that holds
// the file offset sought and the member inside that child.
class PFindNestedClassVisitor final : public PIChildClassVisitor
{
public:
    PFindNestedClassVisitor(const PNamespaceMapping& mapping, int64_t offset,
                            uint8_t* containingObject, const PClassDescriptor* target,
                            uint32_t depth);

    void visit(void* firstChild, uint32_t count, PType* childType, uint32_t flags) override;

    const PNamespaceMapping* m_mapping;
    // From the containing object's base, in the file's layout.
    int64_t m_offset;
    // The containing object's runtime base pointer.
    uint8_t* m_containingObject;
    const PClassDescriptor* m_target;
    // What the visit found: the base pointer of the object holding the
    // member, the member, and the offset in that object's frame.
    uint8_t* m_foundAddress = nullptr;
    PDataMemberMapping* m_foundMember = nullptr;
    int64_t m_foundOffset = 0;

private:
    uint32_t m_depth;
};

}  // namespace Plinth::PSerialization::PBinary::PInternal
