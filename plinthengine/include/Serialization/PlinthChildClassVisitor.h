// The visitor that a variably sized ("header") class's visitChildren calls back
// for each run of child objects it keeps after its own data.
#pragma once

#include <cstdint>

namespace Plinth
{

class PType;

// Flags of a run of children.
enum PChildRunFlags : uint32_t
{
    // The run is not to be visited (its children are not the class's own).
    PCHILD_RUN_SKIP = 0x2,
};

class PIChildClassVisitor
{
public:
    virtual ~PIChildClassVisitor() = default;

    // One run: count consecutive children of childType, the first starting at
    // firstChild (the start of its allocated block).
    virtual void visit(void* firstChild, uint32_t count, PType* childType, uint32_t flags) = 0;
};

}  // namespace Plinth
