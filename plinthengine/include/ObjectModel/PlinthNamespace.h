// Namespaces: ordered lists of class descriptors searched by name. There is
// one global namespace, which every static class joins when it is declared,
// and one in every cluster for the dynamic classes of its file; a cluster's
// namespace joins the global one's children with its first class.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"

namespace Plinth
{

class PClassDescriptor;

enum PNamespaceState : uint32_t
{
    PNAMESPACE_NOT_INITIALIZED = 0,
    PNAMESPACE_INITIALIZING = 1,
    PNAMESPACE_INITIALIZED = 2,
};

class PNamespace : public PSimpleDoubleListElement<PNamespace>, public PBase
{
public:
    PNamespace() = default;
    PNamespace(const PNamespace&) = delete;
    PNamespace& operator=(const PNamespace&) = delete;
    // Leaves the parent's child list. The global namespace deletes its dynamic
    // classes first.
    ~PNamespace();

    // The function-static global namespace, built on first use.
    static PNamespace* GetGlobalNamespace();

    // This namespace's classes in list order, then each child namespace in
    // list order, depth first; exact, byte-for-byte names. Null for null.
    PClassDescriptor* findClass(const char* name) const;
    // Links the class after its parent when the parent is here, else first.
    void addClass(PClassDescriptor* descriptor);
    void removeClass(PClassDescriptor* descriptor);
    // Base offsets of every class, then every class's buffers, in list order.
    void initializeClasses();
    // Removes every class, each left undeclared; state 0.
    void clearClasses();
    // Destroys and frees every dynamic class of this namespace.
    void deleteDynamicClasses();

    bool isGlobal() const { return this == GetGlobalNamespace(); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSimpleDoubleList<PClassDescriptor> m_classes;
    uint32_t m_state = PNAMESPACE_NOT_INITIALIZED;
    PSimpleDoubleList<PNamespace> m_childNamespaces;
};

}  // namespace Plinth
