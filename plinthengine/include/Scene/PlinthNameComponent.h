// PNameComponent: a component that gives its entity a name. Every name
// component that exists, built or loaded, is in one process-wide list, newest
// first, through which FindFirstWithName finds a component by its name. The
// list has no lock: name components are made and found on one thread.
#pragma once

#include "PlinthString.h"
#include "Scene/PlinthComponent.h"

namespace Plinth
{

class PNameComponent : public PComponent
{
public:
    // No entity, its own class, no name; first in the process-wide list.
    PNameComponent();
    PNameComponent(const PNameComponent&) = delete;
    PNameComponent& operator=(const PNameComponent&) = delete;
    // Leaves the process-wide list, then its entity.
    ~PNameComponent();

    // The first component of the process-wide list whose name is exactly the
    // text (letter case counts; components without a name are passed over);
    // with no text, the first without a name (null or empty). Null when there
    // is none.
    static PNameComponent* FindFirstWithName(const char* name);

    // After loading: the component pass, then every component of the list, in
    // list order, goes first in the process-wide list; so the last of a file
    // is found first. 0.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

private:
    // The descriptor builds its default image unlisted (see there).
    struct PUnlisted
    {
    };
    explicit PNameComponent(PUnlisted);
    template <class T>
    friend class PNameComponentClassDescriptor;

    struct PListLink
    {
        PListLink* m_next;
        PListLink* m_previous;
    };

    static PListLink& GetListHead();
    static PNameComponent* FromLink(PListLink* link);
    void insertFirst();

    // Null links while the component is in no list (a loaded component before
    // its pass, the class's default image).
    PListLink m_listLink = {nullptr, nullptr};

public:
    PString m_name;
};

}  // namespace Plinth
