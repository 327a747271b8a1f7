// The fixed orders of engine start-up: the engine's module objects and the
// core reflected classes.
#include <cstddef>

#include "Camera/PlinthCamera.h"
#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthCameraPerspective.h"
#include "Engine/PlinthEngine.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthNamespace.h"

namespace Plinth
{

void RegisterEngineModules()
{
    // Constructed last to first of the list order, each as a function-local
    // static so that it lives until exit and unlinks itself then. The game's
    // modules ("SaveSystem", "platform::windows::Utility") are constructed
    // before these and so come after them in the list.
    //
    // TODO(modules): each module's object joins here, in this order, as its
    // subsystem arrives: "Scaleform", "Audio", "Sprite", "Scene",
    // "Serialization", "Geometry", "Rendering", "LOD", "DynamicGeometry",
    // "Scripting".
}

void DeclareCoreClasses()
{
    using ClassGetter = PClassDescriptor* (*)();
    // A class's members may refer to later classes' descriptors; declaring
    // resolves those on demand.
    // TODO(classes): PEntity and PComponent after PCluster; PAssetReference,
    // PAssetReferenceImport, PTypedObject, PClusterDependencyList,
    // PInstancesComponent, PNameComponent and PRandomGenerator after it, as
    // their descriptors arrive.
    static constexpr ClassGetter kCoreClasses[] = {
        &PNamespace::GetClassDescriptor,
        &PClassMember::GetClassDescriptor,
        &PClassDataMemberDynamic::GetClassDescriptor,
        &PClassDescriptor::GetClassDescriptor,
        &PClassDescriptorDynamic::GetClassDescriptor,
        &PCluster::GetClassDescriptor,
        &PWorldMatrix::GetClassDescriptor,
        &PCamera::GetClassDescriptor,
        &PCameraProjection::GetClassDescriptor,
        &PCameraPerspective::GetClassDescriptor,
        &PCameraOrthographic::GetClassDescriptor,
        &GetStringClassDescriptor,
    };
    PClassDescriptorBase::initialize();
    for (ClassGetter getClass : kCoreClasses)
    {
        getClass()->declare();
    }
}

}  // namespace Plinth
