// PTrigger: a trigger volume of the gameplay module, with a trigger type, the
// receivers it notifies and its placement. The engine neither tests volumes
// nor calls receivers: asset files and scripts create and read triggers.
#pragma once

#include "Gameplay/PlinthTriggerType.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthSharray.h"

namespace Plinth
{

class PClassDescriptor;

namespace PGameplay
{

class PTriggerReceiverComponent;

class PTrigger : public PBase
{
public:
    // Of the type "UnsetTrigger", enabled, without receivers or placement.
    PTrigger();
    // The type, a copy of the receiver list, both matrices and the flag.
    PTrigger(const PTrigger&) = default;
    PTrigger& operator=(const PTrigger&) = default;

    // Whether the type's name is exactly the text; false for no text or a
    // type without a name.
    bool isTriggerType(const char* name) const;
    bool getEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    PWorldMatrix* getLocalToWorldMatrix() const { return m_localToWorldMatrix; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PTriggerType* m_type;
    PSharray<PTriggerReceiverComponent*> m_triggerReceivers;
    // The volume's placement, shared; not owned.
    PWorldMatrix* m_localToWorldMatrix = nullptr;
    // The placement at the previous update.
    PWorldMatrix m_previousLocalToWorldMatrix;
    bool m_enabled = true;
};

}  // namespace PGameplay
}  // namespace Plinth
