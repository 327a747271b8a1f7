// The input classes in their fixed order of declaration.
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "framework/PlinthInputMapper.h"

namespace Plinth::PFramework
{

// Registers the input type semantics first, then declares every input class in the order of the
// table below. Because of this order, the five semantic descriptors are already in the registry
// before any class is declared.
void DeclareInputClasses()
{
    // Sources name their kind's type semantic when they are built, default
    // objects included.
    RegisterInputSemantics();
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    // Each semantic descriptor is registered once per call, directly with the type registry
    // singleton, and before the class loop.
    registry.registerType(PInputKeySemantic::GetSemanticDescriptor());
    registry.registerType(PInputJoypadButtonSemantic::GetSemanticDescriptor());
    registry.registerType(PInputAxisSemantic::GetSemanticDescriptor());
    registry.registerType(PInputMouseButtonSemantic::GetSemanticDescriptor());
    registry.registerType(PInputTypeSemantic::GetSemanticDescriptor());

    using ClassGetter = PClassDescriptor* (*)();
    // The table holds getter functions rather than descriptors, so each descriptor is fetched only
    // when the loop reaches it. A new input class needs its getter added here, at the position its
    // declaration order requires.
    static constexpr ClassGetter kInputClasses[] = {
        &PInputMapper::GetClassDescriptor,
        &PInputAction::GetClassDescriptor,
        &PInputSource::GetClassDescriptor,
        &PInputSourceKey::GetClassDescriptor,
        &PInputSourceJoypadButton::GetClassDescriptor,
        &PInputSourceJoypadAxis::GetClassDescriptor,
        &PInputSourceMouseButton::GetClassDescriptor,
        &PInputSourceMouseDeltaX::GetClassDescriptor,
        &PInputSourceMouseDeltaY::GetClassDescriptor,
        &PInputSourceTouchDragX::GetClassDescriptor,
        &PInputSourceTouchDragY::GetClassDescriptor,
        &PInputSourceTouchTwoFingerDragX::GetClassDescriptor,
        &PInputSourceTouchTwoFingerDragY::GetClassDescriptor,
        &PInputSourceTouchPinch::GetClassDescriptor,
        &PInputSourceTouchRotate::GetClassDescriptor,
        &PInputSourceMotionQuatX::GetClassDescriptor,
        &PInputSourceMotionQuatY::GetClassDescriptor,
        &PInputSourceMotionQuatZ::GetClassDescriptor,
        &PInputSourceMotionQuatW::GetClassDescriptor,
        &PInputSourceMotionAngularVelocityX::GetClassDescriptor,
        &PInputSourceMotionAngularVelocityY::GetClassDescriptor,
        &PInputSourceMotionAngularVelocityZ::GetClassDescriptor,
        &PInputSourceMotionLinearAccelerationX::GetClassDescriptor,
        &PInputSourceMotionLinearAccelerationY::GetClassDescriptor,
        &PInputSourceMotionLinearAccelerationZ::GetClassDescriptor,
    };
    for (ClassGetter getClass : kInputClasses)
    {
        // The loop walks the table front to back, so the input mapper is declared first and the
        // last motion source is declared last.
        getClass()->declare();
    }
}

}  // namespace Plinth::PFramework
