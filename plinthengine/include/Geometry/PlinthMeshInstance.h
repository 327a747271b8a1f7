// PMeshInstance: one drawable occurrence of a mesh, with its placement, its
// current pose, the materials it draws with and per-segment render state; and
// its companions: segment contexts with their stream bindings, the dynamic
// mesh instance hook, the instance's bounds and attach points.
#pragma once

#include <cstdint>

#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMesh.h"
#include "Math/PlinthMatrix4.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthSharray.h"
#include "PlinthString.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PGeometry
{
class PDynamicMesh;
class PRenderDataType;
}  // namespace Plinth::PGeometry

namespace Plinth::PLOD
{
class PLODLevel;
}

namespace Plinth::PRendering
{

class PLight;
class PMeshInstance;

// The lights chosen for one draw of a mesh segment; slot k feeds the shader's
// light k. Owns no light.
struct PMeshSegmentContext : public PBase
{
    PLight* m_lights[4] = {nullptr, nullptr, nullptr, nullptr};
    // Valid slots, 0 to 4.
    uint32_t m_lightCount = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Binds one vertex stream of a segment to a shader input.
struct PMeshInstanceSegmentStreamBinding : public PBase
{
    PGeometry::PRenderDataType* m_renderDataType = nullptr;
    // The shader input's name and its hash.
    PString m_name;
    uint16_t m_nameHash = 0;
    uint8_t m_index = 0;
    // The stream set of the mesh's stream that feeds the input.
    uint8_t m_inputSet = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The per-instance state of one segment of the mesh.
struct PMeshInstanceSegmentContext : public PMeshSegmentContext
{
    // The renderer's cache: an index and what it was computed for.
    int32_t m_cachedIndex = -1;
    const void* m_cachedFor = nullptr;
    PSharray<PMeshInstanceSegmentStreamBinding*> m_streamBindings;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A mesh instance's hook for geometry computed anew for each draw. The base
// adds nothing to any draw.
class PDynamicMeshInstance : public PBase
{
public:
    explicit PDynamicMeshInstance(PGeometry::PDynamicMesh* dynamicMesh) : m_dynamicMesh(dynamicMesh)
    {
    }
    PDynamicMeshInstance(const PDynamicMeshInstance&) = default;
    PDynamicMeshInstance& operator=(const PDynamicMeshInstance&) = default;
    virtual ~PDynamicMeshInstance() = default;

    // Bytes of preprocess data a draw needs; 0 adds no preprocess block.
    virtual uint32_t getPreprocessDataSize(const void* drawContext) const;
    // Writes the draw's preprocess data into block, the PPreprocessRingBufferBlock
    // reserved for it (the data after its header); 0.
    virtual PResult writePreprocessData(void* block, const void* drawContext) const;

    // Over the default modifier-network dynamic mesh; false when there is
    // none (the dynamic-geometry module is not registered), the storage left
    // untouched.
    static bool ConstructDefault(void* block);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Not owned.
    PGeometry::PDynamicMesh* m_dynamicMesh;
};

// The bounding box of a mesh instance, laid out min, matrix, size, instance.
struct PMeshInstanceBounds : public PBase
{
    float m_min[3] = {0.0f, 0.0f, 0.0f};
    PWorldMatrix* m_worldMatrix = nullptr;
    float m_size[3] = {0.0f, 0.0f, 0.0f};
    // The instance while it is attached (visible); null while detached.
    PMeshInstance* m_meshInstance = nullptr;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PMeshInstance : public PBase
{
public:
    // An instance of mesh drawn with the mesh's own materials (see setMesh).
    explicit PMeshInstance(PGeometry::PMesh* mesh);
    PMeshInstance(const PMeshInstance&) = default;
    PMeshInstance& operator=(const PMeshInstance&) = default;
    ~PMeshInstance() = default;

    // One context per segment of mesh (fresh ones when the count differs),
    // the pose reset to the mesh's default pose, the mesh's own materials. PE_OUT_OF_MEMORY
    // (reported) when the contexts or the pose cannot be had, with the mesh
    // and materials left as they were.
    PResult setMesh(PGeometry::PMesh* mesh);
    // out[0] = the world matrix (identity without one); out[1 + i] = the world
    // matrix of pose matrix i, its parent's times its own, as affine
    // transforms. out has room for 1 + the mesh's default pose count.
    void computeWorldMatrices(PMatrix4* out) const;

    // Script methods.
    void setVisibilityFromAnimation(const Vectormath::Scalar::Aos::Vector4& value);
    PWorldMatrix* getLocalToWorldMatrix() const { return m_localToWorldMatrix; }
    PMeshInstanceBounds* getBounds() const { return m_bounds; }
    void setBounds(PMeshInstanceBounds* bounds) { m_bounds = bounds; }
    PGeometry::PMesh* getMesh() const { return m_mesh; }
    // Index must be below the pose count.
    PMatrix4 getPoseTransform(uint32_t index) const { return m_currentPose[index]; }
    // Ignores an index at or past the pose count.
    void setPoseTransform(uint32_t index, const PMatrix4& matrix);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // The class m_lodLevel is reflected as pointing to, from now on and at
    // declaration if this class is declared later; null: any object (PBase).
    static void SetLODLevelClass(PClassDescriptor* levelClass);

    PGeometry::PMesh* m_mesh = nullptr;
    // Null: identity.
    PWorldMatrix* m_localToWorldMatrix = nullptr;
    // Each pose matrix relative to its parent.
    PArray<PMatrix4, 4> m_currentPose;
    PGeometry::PMaterialSet* m_materialSet = nullptr;
    // Per-instance vertex data for instanced drawing; null for an ordinary
    // instance.
    PGeometry::PMeshSegment* m_instanceSegment = nullptr;
    PDynamicMeshInstance* m_dynamicMeshInstance = nullptr;
    PMeshInstanceBounds* m_bounds = nullptr;
    PLOD::PLODLevel* m_lodLevel = nullptr;
    // One per segment of the mesh, in segment order.
    PArray<PMeshInstanceSegmentContext, 4> m_segmentContext;
};

// Ties a world matrix to one pose matrix of a mesh instance. Nothing here
// moves the matrix.
struct PMeshInstanceAttachPoint : public PBase
{
    PMeshInstanceAttachPoint(PWorldMatrix* destination, PMeshInstance* source)
        : m_destination(destination), m_source(source)
    {
    }

    PWorldMatrix* m_destination;
    PMeshInstance* m_source;
    uint32_t m_sourceMatrixIndex = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A new instance of mesh in a list of its own in the cluster (see the
// constructor); null when the list or its object cannot be had.
PMeshInstance* CreateMeshInstance(PCluster* cluster, PGeometry::PMesh* mesh);

}  // namespace Plinth::PRendering
