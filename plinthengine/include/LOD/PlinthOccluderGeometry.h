// Occluder geometry: occluder shapes as reflected data. An object is a 48-byte
// header followed in its block by its planes (in groups of four, one Matrix4
// each), vertices and edges; an instance places an object through a world
// matrix. Files and scripts carry them; nothing in the system culls with
// them. Main thread only.
#pragma once

#include <cstdint>

#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthResult.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{
class PClassDescriptor;
class PIChildClassVisitor;
class PInstanceList;
}  // namespace Plinth

namespace Plinth::POccluderGeometry
{

struct alignas(16) POccluderGeometryObject : public PBase
{
    uint32_t m_planeCount = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_edgeCount = 0;
    // At offset 16, as files lay it out.
    alignas(16) Vectormath::Scalar::Aos::Vector3 m_minBounds{0.0f, 0.0f, 0.0f};
    Vectormath::Scalar::Aos::Vector3 m_maxBounds{0.0f, 0.0f, 0.0f};

    // Plane groups: (planes + 3) / 4.
    uint32_t getPlaneGroupCount() const { return uint32_t((uint64_t(m_planeCount) + 3) / 4); }
    // Offsets of the child runs from the object's start, and the whole size,
    // in 64 bits.
    uint64_t getVertexOffset() const;
    uint64_t getEdgeOffset() const;
    uint64_t getByteSize() const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // Planes (Matrix4), vertices (Point3), edge bytes (PUInt8, four per edge).
    static void VisitChildren(POccluderGeometryObject* object, PIChildClassVisitor* visitor);
    static uint64_t GetObjectSize(const POccluderGeometryObject* object);
    // Refuses (PE_CORRUPT_DATA, reported) an object whose children run past its block.
    static PResult FixInstancesAfterLoading(PInstanceList* list);
};
static_assert(sizeof(POccluderGeometryObject) == 48);
static_assert(PLINTH_OFFSET_OF(POccluderGeometryObject, m_minBounds) == 16);

struct POccluderGeometryInstance : public PBase
{
    POccluderGeometryInstance(POccluderGeometryObject* occluder) : m_occluder(occluder) {}

    PWorldMatrix* getLocalToWorldMatrix() const { return m_localToWorldMatrix; }

    // Over the object class's shared default object; false without one.
    static bool ConstructDefault(void* block);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Neither owned.
    POccluderGeometryObject* m_occluder;
    PWorldMatrix* m_localToWorldMatrix = nullptr;
};

// Declares both classes (instance first, as their class indices say), so that
// files find them by name.
void DeclareOccluderGeometryClasses();

}  // namespace Plinth::POccluderGeometry
