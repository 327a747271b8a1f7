// The root of every described class: an empty class through whose part the
// reflection object model addresses objects (the object's base pointer).
#pragma once

#include "PlinthMemory.h"

namespace Plinth
{

class PClassDescriptor;

class PBase : public PMemoryBase
{
public:
    // The descriptor of PBase itself ("PBase", size 0, no parent).
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers() {}
};

}  // namespace Plinth
