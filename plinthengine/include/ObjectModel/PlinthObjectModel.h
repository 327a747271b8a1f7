// The reflection object model: types and the type registry, class descriptors,
// data members and default buffers, namespaces. It stands on engine memory,
// print and error report and the engine's containers.
#pragma once

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

// Builds the object model's own static objects in their fixed order: the
// descriptor of PClassDescriptor, the "WriteMask" annotation kind, then the
// descriptors of PString, PClassMember, PBase and PNamespace. Everything is a
// function-local static, so later uses find these built and exit-time
// destruction runs in the reverse order. Engine start-up calls it before any
// other registration; calling it again does nothing.
void RegisterObjectModelClasses();

}  // namespace Plinth
