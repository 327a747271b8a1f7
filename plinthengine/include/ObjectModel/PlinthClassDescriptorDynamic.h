// Dynamic class descriptors: classes that an asset file describes but the
// running program lacks. A dynamic class derives from its nearest known
// ancestor and lays its own members out after the ancestor's part, so its
// objects start with a complete parent object. It owns its name and its three
// buffers; the loader builds one for each class it cannot map, and a file may
// also store dynamic classes and their members as objects, which their
// post-load fixes turn into working classes.
//
// A dynamic class's member offsets count from the end of the parent part, and
// m_offsetFromParent is minus the parent's size; the object address that the
// class's operations take is therefore the start of its own part (base pointer
// - m_offsetToBase).
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassLayoutInterface.h"
#include "PlinthArray.h"
#include "PlinthString.h"

namespace Plinth
{

class PInstanceList;

// Whether a class still has objects that would lose their class if it were
// deleted. A caller that moves a list to another class afterwards need not
// count that list.
using PLiveInstanceQuery = bool (*)(PNamespace* ownerNamespace, const PClassDescriptor* descriptor);

namespace PInternal
{

// The live-object query of a cluster: a list of the class, or of a class
// derived from it, holds a live object. ownerNamespace is a PCluster.
bool ClusterHasLiveInstances(PNamespace* ownerNamespace, const PClassDescriptor* descriptor);

// Runs fix on every live object of a loaded list with the list's cluster;
// every object is fixed, and the first error is the result.
using PLoadedObjectFix = PResult (*)(PBase* object, PNamespace* cluster);
PResult FixLoadedObjects(PInstanceList* instanceList, PLoadedObjectFix fix);

}  // namespace PInternal

class PClassDescriptorDynamic : public PClassDescriptor
{
public:
    // Descriptor flag of a class loaded as an object: it lives in its
    // cluster's storage, and only the cluster destroys it.
    static constexpr uint32_t kFlagLoadedAsObject = 0x100;

    // A dynamic class of parent's size and alignment, with a copy of name (null
    // stays null). It joins no namespace here.
    PClassDescriptorDynamic(PNamespace* ownerNamespace, const char* name, PClassDescriptor* parent);
    // Deletes the member records it owns, then frees its name and buffers.
    ~PClassDescriptorDynamic() override;

    // A new member laid out after the members so far, or null: for a null
    // name or type, a name the class or an ancestor already has, or a class
    // held by value that is this class, derives from it, holds it by value,
    // is abstract or is a dynamic class whose object does not begin its block
    // (one over a parent with a size). layout, when given, answers sizes for
    // the file's platform.
    PClassDataMemberDynamic* createDataMember(const char* name, PType* type, uint32_t flags,
                                              const PClassLayoutInterface* layout = nullptr);

    // Writes source's bytes into the default object wherever a data member
    // lies (the validation buffer is 0), up to sourceSize bytes.
    void mergeDefaultValues(const uint8_t* source, uint32_t sourceSize);

    // Turns a class that was loaded as an object into a working class of
    // ownerNamespace: its lists emptied, its layout recomputed from its parent
    // (members are added by their own fixes), its name and buffers pointed at
    // its storages, a new class index. A same-named class there is replaced
    // when it is dynamic and nothing uses it any more (its default member
    // values are kept); otherwise this class is refused with PE_ALREADY_EXISTS. PE_CORRUPT_DATA for
    // a parent that is no class, a missing name or buffers smaller than the class.
    PResult fixAfterLoading(PNamespace* ownerNamespace, PLiveInstanceQuery hasLiveInstances);
    // Gives a loaded record that was never fixed empty links, so that it can
    // be destroyed (its stored links point into the default object's buffer).
    void resetLoadedState();

    bool endianSwap(void* object, bool forward) const override;
    void getValueFromScriptContext(lua_State* state, void* destination) const override;
    void putValueToScriptContext(lua_State* state, const void* source) const override;
    void getPointerFromScriptContext(lua_State* state, void* destination) const override;
    void putPointerToScriptContext(lua_State* state, const void* source) const override;
    // Ignores the default object's member; relays the class out first when the
    // counts differ. On success both counts grow and the buffers follow.
    PResult addDataMember(PClassDataMember* member, uint32_t byteSize) override;
    // Unlinks, then relays out the remaining members.
    void removeDataMember(PClassDataMember* member) override;
    bool construct(void* block) override;
    bool destruct(PBase* base) override;
    void DeclareMembers() override;
    int pushInstancesToScriptContext(void* object, lua_State* state,
                                     const char* className) override;
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override;

    static PClassDescriptor* GetClassDescriptor();

    uint16_t m_laidOutMemberCount = 0;
    uint16_t m_currentMemberCount = 0;
    // End of the last member laid out, before rounding to the alignment.
    uint32_t m_actualSize = 0;
    PArray<uint8_t, 1> m_defaultBufferStorage;
    PArray<uint8_t, 1> m_validationBufferStorage;
    PArray<uint8_t, 1> m_writeMaskBufferStorage;
    PString m_nameAsString;

private:
    friend class PClassDataMemberDynamic;

    // Places a member of this type and flags after the members so far and
    // gives its offset from the end of the parent part; false when the class
    // would outgrow 31 bits (nothing changes then).
    bool layOutMember(PType* type, uint32_t flags, const PClassLayoutInterface* layout,
                      int32_t& offset);
    // Lays every member out again from the parent's size.
    void relayOut();
    // Grows the storages to the class size, points the buffers at them and
    // rebuilds them; storages that cannot cover the class leave it without
    // buffers.
    void resizeBuffers();
    // Writes this descriptor into the default object's component type.
    void writeComponentType();
    // Whether a member of type may be held by value.
    bool canHoldByValue(PType* type) const;
    // Lays out and adds a member record loaded as an object.
    PResult addLoadedMember(PClassDataMemberDynamic* member);
};

// Builds the descriptors of PClassDataMemberDynamic and PClassDescriptorDynamic,
// in that order. Engine start-up calls it after the object model's own classes.
void RegisterDynamicClassDescriptors();

}  // namespace Plinth
