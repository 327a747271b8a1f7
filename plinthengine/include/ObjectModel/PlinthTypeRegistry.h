// The global registry of named types: an intrusive red-black tree whose
// entries are the type objects themselves, ordered by a 32-bit hash of the
// name and then by the name. Registration runs on the main thread before other
// engine threads exist; afterwards the registry is only read, without a lock.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthType.h"
#include "PlinthRedBlackTree.h"

namespace Plinth
{

class PTypeRegistry
{
public:
    // The function-static registry, empty on first use, cleared at exit.
    static PTypeRegistry& getInstance();

    // The registry's name hash: start 1973, then hash * 33 + (c & 0x1F) for
    // each byte, wrapping. Only the low five bits of a character count, so
    // names that differ in letter case share a hash; the names tell them apart.
    static uint32_t ComputeHash(const char* name);

    // Enters a type under its own m_name. False for a null name or when the
    // name is taken (by this very type too); the type is then unchanged.
    bool registerType(PType* type);

    // The registered type of that name, or null (null for a null name).
    PType* find(const char* name) const;

    // "PType", the descriptor of PClassDescriptor, then the twelve scalar types.
    void registerBuiltInTypes();

    // Erases every entry, leaving each unlinked with its key kept.
    void clear();

    PTypeRegistry(const PTypeRegistry&) = delete;
    PTypeRegistry& operator=(const PTypeRegistry&) = delete;

private:
    friend class PType;

    PTypeRegistry() = default;
    // A type that dies while registered leaves the tree (see ~PType).
    void unregisterType(PType* type);

    ~PTypeRegistry();

    PRedBlackTree m_tree;
};

}  // namespace Plinth
