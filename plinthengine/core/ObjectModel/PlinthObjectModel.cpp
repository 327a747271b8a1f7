/*
 * Calls each core object-model accessor once, only to build what it returns; every result is
 * discarded.
 */
#include "ObjectModel/PlinthObjectModel.h"

namespace Plinth
{

void RegisterObjectModelClasses()
{
    PClassDescriptor::GetClassDescriptor();
    GetWriteMaskAnnotationKind();
    GetStringClassDescriptor();
    PClassMember::GetClassDescriptor();
    PClassDescriptorBase::getInstance();
    PNamespace::GetClassDescriptor();
}

}  // namespace Plinth
