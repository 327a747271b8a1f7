// The visitor that a variably sized ("header") class's visitChildren calls back
// for each run of child objects it keeps after its own data.
#pragma once

#include <cstdint>

namespace Plinth
{

class PClassDescriptor;
class PType;

// Flags of a run of children.
enum PChildRunFlags : uint32_t
{
    // The run is not to be visited (its children are not the class's own).
    PCHILD_RUN_SKIP = 0x2,
};

// What a walk between two copies or layouts of an object knows of the other
// one: the object there that corresponds to an address inside the visited
// object.
class PIAddressMapping
{
public:
    virtual ~PIAddressMapping() = default;

    // The corresponding object, its class and its element count (1 for a
    // single object); null when nothing corresponds.
    virtual void* mapAddress(const void* address, PClassDescriptor** objectClass,
                             uint32_t* count) const = 0;
};

class PIChildClassVisitor
{
public:
    virtual ~PIChildClassVisitor() = default;

    // One run: count consecutive children of childType, the first starting at
    // firstChild (the start of its allocated block).
    virtual void visit(void* firstChild, uint32_t count, PType* childType, uint32_t flags) = 0;
    // The same run with the address it corresponds to in the walk's
    // destination; a visitor that has none takes the run alone.
    virtual void visitMapped(void* firstChild, uint32_t count, PType* childType, uint32_t flags,
                             void* /*destination*/)
    {
        visit(firstChild, count, childType, flags);
    }
    // A visitor that declines is told of no children at all.
    virtual bool declinesChildren() const { return false; }
    // How addresses inside the visited object map to another copy; null when
    // the walk has none.
    virtual const PIAddressMapping* getAddressMapping() const { return nullptr; }
};

}  // namespace Plinth
