// Script methods that return a PTypedObject by value (a found component, an
// instance of a class): the callers take the typed object as a result type of
// its own. Pushed, it becomes its object typed by its class, or nil; a packed
// call stores nothing for it, as for any class value. Include this before any
// caller of such a method is built.
#pragma once

#include "ObjectModel/PlinthTypedObject.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PInternal::PCallerImplementation
{

template <>
inline PTypeWord GetTypeWord<PTypedObject>()
{
    return MakeTypeWord(PTypedObject::GetClassDescriptor(), false);
}

}  // namespace Plinth::PInternal::PCallerImplementation
