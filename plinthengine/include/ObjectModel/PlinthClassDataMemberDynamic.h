// Data members of dynamic classes: member records that a dynamic class owns
// and lays out itself, each with its own copy of its name. Asset files may store
// them as objects; their post-load fix adds them to their class.
#pragma once

#include "ObjectModel/PlinthClassDataMember.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDataMemberDynamic : public PClassDataMember
{
public:
    // The name, given by this very address, of the class's default object: a
    // member that copies no name and that dynamic classes ignore.
    static const char kDefaultInstanceName[];

    // Copies the name (unless it is the default object's) into m_nameAsString
    // and adds itself to owner through addDataMember. flags keeps
    // PMEMBER_FLAG_OWNED_NAME: the owner deletes the record with itself. A
    // name that cannot be copied leaves the record unnamed and outside owner.
    PClassDataMemberDynamic(PClassDescriptor* owner, PType* type, const char* name, int32_t offset,
                            uint32_t flags);
    // Leaves the owner when still in it; the name goes with m_nameAsString.
    ~PClassDataMemberDynamic() override;

    // Turns a record that was loaded as an object into a working member: its
    // links emptied, its name pointed at m_nameAsString, and when its owner is
    // a dynamic class laid out and added there. 0, or PE_CORRUPT_DATA for a member that no
    // class could hold (its own class by value).
    PResult fixAfterLoading();
    // Gives a loaded record empty links (see fixAfterLoading).
    void resetLoadedState();

    static PClassDescriptor* GetClassDescriptor();

    PString m_nameAsString;
};

}  // namespace Plinth
