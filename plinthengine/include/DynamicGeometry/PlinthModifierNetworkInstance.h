// One use of a modifier network: the network, one user-data object per
// modifier (morph weights) and the modifiers' persistent state; two reflected
// input records that files carry; and the morph modifiers' weights object.
// Instances come from asset files and scripts; the packet build reads them on
// the recording thread without a lock.
#pragma once

#include <cstdint>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "ObjectModel/PlinthType.h"

namespace Plinth::PDynamicGeometry
{

class PModifierNetworkInstance : public PBase
{
public:
    // The user data of modifier index; null (reported) for an index at or
    // past the count (compared unsigned), null for a null entry.
    PBase* getModifierUserData(uint32_t index) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PModifierNetwork* m_modifierNetwork = nullptr;
    // Not owned: the objects belong to their clusters.
    PArray<PBase*, 4> m_modifierUserData;
    // The network's m_totalPersistentStateSize bytes are in use.
    PArray<PQWord, 16> m_persistentState;
};

struct PModifierNetworkInstanceInput : public PRenderStreamInput
{
    // m_elementSize is left as the storage holds it.
    PModifierNetworkInstanceInput() {}

    uint32_t m_elementSize;
    PRenderStream m_renderStream;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PModifierNetworkInstancePacketInput : public PBase
{
    PModifierNetworkInstancePacketInput() {}

    uint32_t m_source;
    uint32_t m_list;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The weights of a morph modifier, indexed by the m_info of the network
// input stream that feeds each morph input.
struct PMorphModifierWeightsUserDataObject : public PBase
{
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<float, 4> m_weights;
};

}  // namespace Plinth::PDynamicGeometry
