// The fixed orders of engine start-up: the engine's module objects and the
// core reflected classes.
#include <cstddef>

#include "Camera/PlinthCamera.h"
#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthCameraPerspective.h"
#include "DynamicGeometry/PlinthModifier.h"
#include "Engine/PlinthEngine.h"
#include "Gameplay/PlinthGameplayClasses.h"
#include "Geometry/PlinthUtilityGeometry.h"
#include "LOD/PlinthLODGroup.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "Scene/PlinthClusterDependencyList.h"
#include "Scene/PlinthComponent.h"
#include "Scene/PlinthEntity.h"
#include "Scene/PlinthInstancesComponent.h"
#include "Scene/PlinthNameComponent.h"
#include "Scene/PlinthRandomGenerator.h"
#include "Scene/PlinthUtilityScene.h"
#include "Scripting/PlinthUtilityScripting.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "audio/PlinthUtilityAudio.h"
#include "rendering/PlinthUtilityRendering.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "sprite/PlinthUtilitySprite.h"

namespace Plinth
{

void RegisterEngineModules()
{
    // Constructed last to first of the list order, each as a function-local
    // static so that it lives until exit and unlinks itself then; with equal
    // priorities the newest comes first. The full list runs "Scripting",
    // "DynamicGeometry", "LOD", "Rendering", "Geometry", "Serialization",
    // "Scene", "Sprite", "Audio", "Scaleform", then the game's modules
    // ("SaveSystem", "platform::windows::Utility"), which are constructed
    // before these.
    PScaleform::RegisterScaleformModule();
    PAudio::RegisterAudioModule();
    PSprite::RegisterSpriteModule();
    PScene::RegisterSceneModule();
    PSerialization::RegisterSerializationModule();
    PGeometry::RegisterGeometryModule();
    PRendering::RegisterRenderingModule();
    PLOD::RegisterLODModule();
    PDynamicGeometry::RegisterDynamicGeometryModule();
    PScripting::RegisterScriptingModule();
}

void DeclareCoreClasses()
{
    using ClassGetter = PClassDescriptor* (*)();
    // A class's members may refer to later classes' descriptors; declaring
    // resolves those on demand.
    static constexpr ClassGetter kCoreClasses[] = {
        &PNamespace::GetClassDescriptor,
        &PClassMember::GetClassDescriptor,
        &PClassDataMemberDynamic::GetClassDescriptor,
        &PClassDescriptor::GetClassDescriptor,
        &PClassDescriptorDynamic::GetClassDescriptor,
        &PCluster::GetClassDescriptor,
        &PEntity::GetClassDescriptor,
        &PComponent::GetClassDescriptor,
        &PWorldMatrix::GetClassDescriptor,
        &PCamera::GetClassDescriptor,
        &PCameraProjection::GetClassDescriptor,
        &PCameraPerspective::GetClassDescriptor,
        &PCameraOrthographic::GetClassDescriptor,
        &GetStringClassDescriptor,
        &PAssetReference::GetClassDescriptor,
        &PAssetReferenceImport::GetClassDescriptor,
        &PTypedObject::GetClassDescriptor,
        &PClusterDependencyList::GetClassDescriptor,
        &PInstancesComponent::GetClassDescriptor,
        &PNameComponent::GetClassDescriptor,
        &PRandom::PRandomGenerator::GetClassDescriptor,
    };
    PClassDescriptorBase::initialize();
    for (ClassGetter getClass : kCoreClasses)
    {
        getClass()->declare();
    }
    PGameplay::RegisterGameplayClasses();
}

}  // namespace Plinth
