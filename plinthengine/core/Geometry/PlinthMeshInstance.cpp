/*
 * Registers the mesh-instance classes and implements PMeshInstance. An instance points to a mesh,
 * uses the mesh's default materials, copies its default pose, and keeps one segment context per
 * mesh segment. computeWorldMatrices turns the pose into world matrices, with slot 0 holding the
 * instance's own matrix and each bone following its parent. Classes without a default constructor
 * get default objects built from other classes' defaults, through PMeshInstanceClassDescriptor or
 * ConstructDefault. The type of m_lodLevel is the class named by SetLODLevelClass, or PBase until
 * then. Whichever of SetLODLevelClass and DeclareMembers runs first, the member ends up with the
 * named class.
 */
#include "Geometry/PlinthMeshInstance.h"

#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"

namespace Plinth::PRendering
{

namespace
{

// Builds an object of a class without default constructor from default
// objects of other classes; refuses when one is missing.
template <class T>
class PMeshInstanceClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    // For PMeshInstance, the object is built from the default mesh. Any other T, here
    // PMeshInstanceAttachPoint, is built from the default world matrix and the default mesh
    // instance. If a needed default object is missing, it returns false and leaves block
    // untouched.
    bool construct(void* block) override
    {
        // if constexpr compiles only one branch per T, so each instantiation needs only the
        // constructor it actually calls.
        if constexpr (std::is_same_v<T, PMeshInstance>)
        {
            auto* mesh = static_cast<PGeometry::PMesh*>(
                const_cast<void*>(PGeometry::PMesh::GetClassDescriptor()->getDefaultObject()));
            if (mesh == nullptr)
            {
                return false;
            }
            // block is storage supplied by the caller; the object is constructed in place, not
            // allocated here.
            new (block) T(mesh);
        }
        else
        {
            auto* matrix = static_cast<PWorldMatrix*>(
                const_cast<void*>(PWorldMatrix::GetClassDescriptor()->getDefaultObject()));
            auto* instance = static_cast<PMeshInstance*>(
                const_cast<void*>(PMeshInstance::GetClassDescriptor()->getDefaultObject()));
            if (matrix == nullptr || instance == nullptr)
            {
                return false;
            }
            new (block) T(matrix, instance);
        }
        return true;
    }
};

// The registry step shared by every DeclareMembers in this file.
void Register(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
}

// The class a mesh instance's m_lodLevel points to, once named.
PClassDescriptor*& LODLevelClass()
{
    // A function-local static, returned by reference so that SetLODLevelClass can assign it.
    static PClassDescriptor* s_class = nullptr;
    return s_class;
}

PType* LODLevelType()
{
    PClassDescriptor* levelClass = LODLevelClass();
    // Falls back to PBase so that the member has a type before any level class is named.
    return levelClass != nullptr ? levelClass : PBase::GetClassDescriptor();
}

}  // namespace

// ---------------------------------------------------------------------------
// PMeshSegmentContext

PClassDescriptor* PMeshSegmentContext::GetClassDescriptor()
{
    return PRegisterClass<PMeshSegmentContext, PClassDescriptorConcrete, PBase>(
        "PMeshSegmentContext");
}

void PMeshSegmentContext::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    // PMeshSegmentContext declares no data members of its own.
    Register(descriptor);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PMeshInstanceSegmentStreamBinding

PClassDescriptor* PMeshInstanceSegmentStreamBinding::GetClassDescriptor()
{
    return PRegisterClass<PMeshInstanceSegmentStreamBinding, PClassDescriptorConcrete, PBase>(
        "PMeshInstanceSegmentStreamBinding");
}

void PMeshInstanceSegmentStreamBinding::DeclareMembers()
{
    using Binding = PMeshInstanceSegmentStreamBinding;
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // Stored in a file as the type's name.
    static PClassDataMember s_renderDataType(
        descriptor, PGeometry::PRenderDataType::GetSemanticDescriptor(), "m_renderDataType",
        PLINTH_OFFSET_OF(Binding, m_renderDataType), PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(Binding, m_name), PMEMBER_FLAG_MARK_8);
    // The renderer matches a binding to a shader stream by render type, name hash and name first,
    // and by render type and m_index second. m_inputSet then picks the stream set of the vertex
    // block it binds.
    static PClassDataMember s_nameHash(descriptor, PGetType<uint16_t>(), "m_nameHash",
                                       PLINTH_OFFSET_OF(Binding, m_nameHash), PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_index(descriptor, PGetType<uint8_t>(), "m_index",
                                    PLINTH_OFFSET_OF(Binding, m_index), PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_inputSet(descriptor, PGetType<uint8_t>(), "m_inputSet",
                                       PLINTH_OFFSET_OF(Binding, m_inputSet), PMEMBER_FLAG_MARK_8);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PMeshInstanceSegmentContext

PClassDescriptor* PMeshInstanceSegmentContext::GetClassDescriptor()
{
    return PRegisterClass<PMeshInstanceSegmentContext, PClassDescriptorConcrete,
                          PMeshSegmentContext>("PMeshInstanceSegmentContext");
}

void PMeshInstanceSegmentContext::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // These bindings are resolved before the renderer falls back to the first block that has each
    // remaining stream type.
    static PClassDataMemberPlinthSharray<PMeshInstanceSegmentStreamBinding*> s_streamBindings(
        descriptor, "m_streamBindings",
        PLINTH_OFFSET_OF(PMeshInstanceSegmentContext, m_streamBindings), PMEMBER_FLAG_MARK_8,
        "PSharray<PMeshInstanceSegmentStreamBinding *>");
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PDynamicMeshInstance

uint32_t PDynamicMeshInstance::getPreprocessDataSize(const void*) const
{
    // Zero asks for no preprocess data, so FillPreprocessBlock allocates and fills nothing for
    // this class.
    return 0;
}

PResult PDynamicMeshInstance::writePreprocessData(void*, const void*) const
{
    return PE_NO_ERROR;
}

// Returns false, leaving block unbuilt, when no class has the name, when the class does not derive
// from PDynamicMesh, or when it has no default object.
bool PDynamicMeshInstance::ConstructDefault(void* block)
{
    // The default mesh belongs to the dynamic-geometry module, which stands
    // above this one: its class is found by name.
    PType* type = PTypeRegistry::getInstance().find("PModifierNetworkDynamicMesh");
    PClassDescriptor* meshClass = type != nullptr ? type->asClassDescriptor() : nullptr;
    if (meshClass == nullptr || !meshClass->isTypeOf(PGeometry::PDynamicMesh::GetClassDescriptor()))
    {
        return false;
    }
    const void* mesh = meshClass->getDefaultObject();
    if (mesh == nullptr)
    {
        return false;
    }
    // PDynamicMesh is the class's one base, at the object's start.
    new (block)
        PDynamicMeshInstance(static_cast<PGeometry::PDynamicMesh*>(const_cast<void*>(mesh)));
    return true;
}

PClassDescriptor* PDynamicMeshInstance::GetClassDescriptor()
{
    return PRegisterClass<PDynamicMeshInstance, PClassDescriptorConstructDefault, PBase>(
        "PDynamicMeshInstance");
}

void PDynamicMeshInstance::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The only reflected member: the dynamic mesh that supplies the instance's generated segments.
    PLINTH_POINTER_MEMBER(PDynamicMeshInstance, PGeometry::PDynamicMesh, m_dynamicMesh);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PMeshInstanceBounds

PClassDescriptor* PMeshInstanceBounds::GetClassDescriptor()
{
    return PRegisterClass<PMeshInstanceBounds, PClassDescriptorConcrete, PBase>(
        "PMeshInstanceBounds");
}

void PMeshInstanceBounds::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // Links the bounds to their instance and world matrix. The box is a three-float minimum corner
    // plus a three-float size.
    PLINTH_POINTER_MEMBER(PMeshInstanceBounds, PMeshInstance, m_meshInstance);
    PLINTH_POINTER_MEMBER(PMeshInstanceBounds, PWorldMatrix, m_worldMatrix);
    PLINTH_FIXED_MEMBER(PMeshInstanceBounds, float, m_min, 3);
    PLINTH_FIXED_MEMBER(PMeshInstanceBounds, float, m_size, 3);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PMeshInstance

PMeshInstance::PMeshInstance(PGeometry::PMesh* mesh)
{
    // A null mesh gives an instance without a mesh, a material set from it, a pose or segment
    // contexts.
    if (mesh != nullptr)
    {
        m_materialSet = &mesh->m_defaultMaterials;
    }
    m_mesh = mesh;
    // A failure leaves an instance without contexts; the renderer draws none
    // of its segments then.
    if (mesh != nullptr)
    {
        // m_mesh and m_materialSet are assigned before this call, so they hold even if setMesh
        // fails on memory. setMesh sets them again on success.
        setMesh(mesh);
    }
}

// mesh must not be null. It sizes the segment contexts and the current pose to the mesh, copies
// the default pose, and only then switches the mesh and materials. On PE_OUT_OF_MEMORY the mesh
// and materials are unchanged, but the contexts may already have been resized.
PResult PMeshInstance::setMesh(PGeometry::PMesh* mesh)
{
    const uint32_t segments = mesh->m_meshSegments.getCount();
    if (segments != m_segmentContext.getCount() && m_segmentContext.resize(segments) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    // The current pose starts as a copy of the default pose; setPoseTransform then overrides
    // single entries.
    const uint32_t poses = mesh->m_defaultPose.getCount();
    if (poses != m_currentPose.getCount() && m_currentPose.resize(poses) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < poses; ++i)
    {
        m_currentPose[i] = mesh->m_defaultPose[i];
    }
    m_mesh = mesh;
    m_materialSet = &mesh->m_defaultMaterials;
    return PE_NO_ERROR;
}

// out must hold 1 + the default-pose count matrices. Slot 0 is the instance's world matrix, or
// identity without one, and slot 1 + i is bone i's world matrix. For example, with parents {-1, 0,
// 1}: out[1] comes from out[0] and pose 0, out[2] from out[1] and pose 1, and out[3] from out[2]
// and pose 2.
void PMeshInstance::computeWorldMatrices(PMatrix4* out) const
{
    out[0] = m_localToWorldMatrix != nullptr
                 ? PMatrix4(m_localToWorldMatrix->getMatrix().getMatrix4())
                 : PMatrix4();
    if (m_mesh == nullptr)
    {
        return;
    }
    const uint32_t poses = m_mesh->m_defaultPose.getCount();
    const uint32_t parents = m_mesh->m_matrixParents.getCount();
    // Only bones present in both the mesh's default pose and this instance's current pose are
    // computed; any slots after them keep their earlier values.
    for (uint32_t i = 0; i < poses && i < m_currentPose.getCount(); ++i)
    {
        // A bone past the end of the parent array counts as a root.
        const int32_t parent = i < parents ? m_mesh->m_matrixParents[i] : -1;
        // A parent must come before its child; any other index (a damaged
        // file) falls back to the instance's own matrix.
        const PMatrix4& parentMatrix =
            parent >= 0 && uint32_t(parent) < i ? out[1 + parent] : out[0];
        parentMatrix.multiplyAffine(m_currentPose[i], out[1 + i]);
    }
}

// Animation drives visibility through the x component. Above 0, the bounds point back at this
// instance; otherwise they point at nothing. Without bounds, the call does nothing.
void PMeshInstance::setVisibilityFromAnimation(const Vectormath::Scalar::Aos::Vector4& value)
{
    if (m_bounds != nullptr)
    {
        m_bounds->m_meshInstance = value.getX() > 0.0f ? this : nullptr;
    }
}

// Indices past the current pose are ignored.
void PMeshInstance::setPoseTransform(uint32_t index, const PMatrix4& matrix)
{
    if (index < m_currentPose.getCount())
    {
        m_currentPose[index] = matrix;
    }
}

PClassDescriptor* PMeshInstance::GetClassDescriptor()
{
    // With this descriptor, the default object is built from PMesh's default object.
    return PRegisterClass<PMeshInstance, PMeshInstanceClassDescriptor, PBase>("PMeshInstance");
}

void PMeshInstance::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // Pointer members also carry the POINTER flag.
    constexpr uint32_t kPointer = PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_8;
    static PClassDataMember s_mesh(descriptor, PGetType<PGeometry::PMesh>(), "m_mesh",
                                   PLINTH_OFFSET_OF(PMeshInstance, m_mesh), kPointer);
    static PClassDataMember s_world(descriptor, PGetType<PWorldMatrix>(), "m_localToWorldMatrix",
                                    PLINTH_OFFSET_OF(PMeshInstance, m_localToWorldMatrix),
                                    kPointer);
    static PClassDataMemberPlinthArray<PMatrix4, 4> s_pose(
        descriptor, "m_currentPose", PLINTH_OFFSET_OF(PMeshInstance, m_currentPose),
        PMEMBER_FLAG_MARK_8, "PArray<PMatrix4>");
    static PClassDataMember s_materials(descriptor, PGetType<PGeometry::PMaterialSet>(),
                                        "m_materialSet",
                                        PLINTH_OFFSET_OF(PMeshInstance, m_materialSet), kPointer);
    // The renderer takes instance-data streams from this segment when a draw does not pass its
    // own.
    static PClassDataMember s_instanceSegment(
        descriptor, PGetType<PGeometry::PMeshSegment>(), "m_instanceSegment",
        PLINTH_OFFSET_OF(PMeshInstance, m_instanceSegment), kPointer);
    static PClassDataMember s_dynamic(
        descriptor, PGetType<PDynamicMeshInstance>(), "m_dynamicMeshInstance",
        PLINTH_OFFSET_OF(PMeshInstance, m_dynamicMeshInstance), kPointer);
    static PClassDataMember s_bounds(descriptor, PGetType<PMeshInstanceBounds>(), "m_bounds",
                                     PLINTH_OFFSET_OF(PMeshInstance, m_bounds), kPointer);
    // A PLODLevel. The LOD module stands above this one, which cannot name
    // its classes: the member points to any object until that module names
    // the level class (SetLODLevelClass), before or after this declaration.
    static PClassDataMember s_lod(descriptor, LODLevelType(), "m_lodLevel",
                                  PLINTH_OFFSET_OF(PMeshInstance, m_lodLevel), kPointer);
    // The static is initialized only on the first call, so this assignment is what makes a later
    // declaration pick up the current level class.
    s_lod.m_type = LODLevelType();
    static PClassDataMemberPlinthArray<PMeshInstanceSegmentContext, 4> s_contexts(
        descriptor, "m_segmentContext", PLINTH_OFFSET_OF(PMeshInstance, m_segmentContext),
        PMEMBER_FLAG_MARK_8, "PArray<PMeshInstanceSegmentContext>");
// Declares a script-callable member and its concrete caller for one PMeshInstance method, then
// wires them together. The macro is undefined after its last use.
#define PLINTH_INSTANCE_METHOD(name)                                                  \
    static PClassCallableMember s_##name(descriptor, #name, 0, PMEMBER_LIST_METHODS); \
    static PMethodCallerConcrete s_##name##Caller(&PMeshInstance::name);              \
    s_##name.m_caller = &s_##name##Caller
    PLINTH_INSTANCE_METHOD(setVisibilityFromAnimation);
    PLINTH_INSTANCE_METHOD(getLocalToWorldMatrix);
    PLINTH_INSTANCE_METHOD(getBounds);
    PLINTH_INSTANCE_METHOD(setBounds);
    PLINTH_INSTANCE_METHOD(getMesh);
    PLINTH_INSTANCE_METHOD(getPoseTransform);
    PLINTH_INSTANCE_METHOD(setPoseTransform);
#undef PLINTH_INSTANCE_METHOD
    descriptor->addToNamespace();
}

void PMeshInstance::SetLODLevelClass(PClassDescriptor* levelClass)
{
    LODLevelClass() = levelClass;
    // Before the class is declared the member does not exist yet: declaring
    // gives it the class named here.
    if (PClassDataMember* member = GetClassDescriptor()->findDataMember("m_lodLevel"))
    {
        member->m_type = LODLevelType();
    }
}

PMeshInstance* CreateMeshInstance(PCluster* cluster, PGeometry::PMesh* mesh)
{
    // Returns null for a null cluster or mesh, or when the cluster cannot allocate an instance
    // list.
    if (cluster == nullptr || mesh == nullptr)
    {
        return nullptr;
    }
    PInstanceList* list = cluster->allocateInstanceList(1, PMeshInstance::GetClassDescriptor(), 0);
    if (list == nullptr)
    {
        return nullptr;
    }
    // The instance is built in slot 0 of a one-slot list. A failure inside setMesh still returns
    // the instance, without contexts.
    return new (list->getSlot(0)) PMeshInstance(mesh);
}

// ---------------------------------------------------------------------------
// PMeshInstanceAttachPoint

PClassDescriptor* PMeshInstanceAttachPoint::GetClassDescriptor()
{
    // Shares PMeshInstance's descriptor template, so the default attach point is built from the
    // default world matrix and the default mesh instance.
    return PRegisterClass<PMeshInstanceAttachPoint, PMeshInstanceClassDescriptor, PBase>(
        "PMeshInstanceAttachPoint");
}

void PMeshInstanceAttachPoint::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_POINTER_MEMBER(PMeshInstanceAttachPoint, PWorldMatrix, m_destination);
    PLINTH_POINTER_MEMBER(PMeshInstanceAttachPoint, PMeshInstance, m_source);
    // The index of the matrix taken from the source instance.
    PLINTH_MEMBER(PMeshInstanceAttachPoint, uint32_t, m_sourceMatrixIndex);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
