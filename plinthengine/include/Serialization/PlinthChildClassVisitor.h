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

// The steps in which the reader lays out anew the header objects of a file
// whose layout of their class differs from the program's (a file written with
// 4-byte pointers), once the file's fixups have run: every such object moves
// its children into the program's layout (MOVE), then every one writes the
// description of its new layout (COMMIT), then every one checks that the
// description it holds is the one its children were moved by (CHECK). The
// steps are apart because objects may share their description.
enum class PChildRelayoutStep : uint32_t
{
    MOVE,
    COMMIT,
    CHECK,
};

// What a header class lays its children out anew with. In the MOVE step the
// class reports each run of children through visitMapped: the first child
// in the file's image of the object and the place its run takes in the
// object; the reader converts the run from the file's layout (byte order,
// pointer width, class layouts) and checks both places first. The object's
// own fields are already the program's when the steps begin.
class PIChildRelayout : public PIChildClassVisitor
{
public:
    virtual PChildRelayoutStep getStep() const = 0;
    // The object's bytes as the file laid them out, its own fields included.
    virtual const uint8_t* getFileImage() const = 0;
    // Bytes from the object's start that its new layout may take.
    virtual uint64_t getCapacity() const = 0;

    // Runs come only with the place they take.
    void visit(void*, uint32_t, PType*, uint32_t) override {}
};

}  // namespace Plinth
