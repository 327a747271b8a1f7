/*
 * Destroys each object in a run of children whose type is a class, stepping from the first child
 * by the class size.
 */
#include "ObjectModel/PlinthClassDescriptorHeader.h"

namespace Plinth::PInternal
{

void PDeleteChildrenVisitor::visit(void* firstChild, uint32_t count, PType* childType,
                                   uint32_t flags)
{
    // Null runs, skipped runs and non-class types are left alone; objects are only destructed,
    // their storage is not freed.
    if (firstChild == nullptr || childType == nullptr || (flags & PCHILD_RUN_SKIP) != 0)
    {
        return;
    }
    PClassDescriptor* childClass = childType->asClassDescriptor();
    if (childClass == nullptr)
    {
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(firstChild);
    for (uint32_t i = 0; i < count; ++i)
    {
        childClass->destruct(childClass->getBaseInBlock(block + uint64_t(i) * childClass->m_size));
    }
}

}  // namespace Plinth::PInternal
