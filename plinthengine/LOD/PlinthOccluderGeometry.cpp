/*
 * Lays out occluder geometry as a header followed, in the same block, by plane groups, vertices
 * and edges, with each offset worked out from the counts in the header. The object class reports
 * its own size from those counts and walks the three arrays for visitors. After loading it refuses
 * any object whose computed size runs past its slot. The instance class holds a pointer to an
 * occluder and a world-matrix pointer, and can be built pointing at the occluder class's default
 * object; DeclareOccluderGeometryClasses declares both classes.
 */
#include "LOD/PlinthOccluderGeometry.h"

#include <new>

#include "ObjectModel/PlinthClassDescriptorHeader.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"

namespace Plinth::POccluderGeometry
{

namespace
{

constexpr const char* kUnit = "LOD\\PlinthOccluderGeometry";
// After the header come 64 bytes per plane group, 16 per vertex and 4 per edge. Example: 2 plane
// groups, 3 vertices and 5 edges put the vertices at header + 128, the edges at header + 176 and
// the end at header + 196.
constexpr uint64_t kHeaderBytes = sizeof(POccluderGeometryObject);
constexpr uint64_t kPlaneGroupBytes = 64;
constexpr uint64_t kVertexBytes = 16;
constexpr uint64_t kEdgeBytes = 4;

}  // namespace

uint64_t POccluderGeometryObject::getVertexOffset() const
{
    return kHeaderBytes + kPlaneGroupBytes * getPlaneGroupCount();
}

uint64_t POccluderGeometryObject::getEdgeOffset() const
{
    // The byte math is done in uint64_t, so 32-bit counts multiplied by the element sizes do not
    // wrap.
    return getVertexOffset() + kVertexBytes * m_vertexCount;
}

uint64_t POccluderGeometryObject::getByteSize() const
{
    return getEdgeOffset() + kEdgeBytes * m_edgeCount;
}

uint64_t POccluderGeometryObject::GetObjectSize(const POccluderGeometryObject* object)
{
    return object->getByteSize();
}

void POccluderGeometryObject::VisitChildren(POccluderGeometryObject* object,
                                            PIChildClassVisitor* visitor)
{
    // The children are plain values: the delete visitor is declined, so
    // destroying an object never walks counts that a hostile file set.
    if (dynamic_cast<PInternal::PDeleteChildrenVisitor*>(visitor) != nullptr)
    {
        return;
    }
    // Each array is visited at its offset from the object's start: plane groups as Matrix4 (64
    // bytes each), vertices as Point3 (16 each) and edges as raw bytes.
    uint8_t* start = reinterpret_cast<uint8_t*>(object);
    using Vectormath::Scalar::Aos::Matrix4;
    using Vectormath::Scalar::Aos::Point3;
    visitor->visit(start + kHeaderBytes, object->getPlaneGroupCount(), PGetType<Matrix4>(), 0);
    visitor->visit(start + object->getVertexOffset(), object->m_vertexCount, PGetType<Point3>(), 0);
    // Edges are passed as a byte count, 4 per edge, rather than as a count of elements.
    visitor->visit(start + object->getEdgeOffset(), uint32_t(kEdgeBytes * object->m_edgeCount),
                   PGetType<uint8_t>(), 0);
}

PResult POccluderGeometryObject::FixInstancesAfterLoading(PInstanceList* list)
{
    // The room each object has is its slot plus the per-instance extra bytes; the example layout
    // needs at least header + 196 of it.
    const uint64_t bytes = list->getSlotBytes() + list->m_extraBytes;
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        const PBase* object = list->getObject(i);
        // Null slots are skipped, and the first object that overruns stops the check and fails the
        // whole list.
        if (object != nullptr &&
            static_cast<const POccluderGeometryObject*>(object)->getByteSize() > bytes)
        {
            PLINTH_REPORT_ERROR(
                kUnit,
                "Plinth::POccluderGeometry::POccluderGeometryObject::FixInstancesAfterLoading",
                "Occluder refused: its planes, vertices and edges run past its block");
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* POccluderGeometryObject::GetClassDescriptor()
{
    return PRegisterClass<POccluderGeometryObject, PClassDescriptorHeader, PBase>(
        "POccluderGeometryObject", 16);
}

void POccluderGeometryObject::DeclareMembers()
{
    using Vectormath::Scalar::Aos::Vector3;
    using Object = POccluderGeometryObject;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_planes(descriptor, PGetType<uint32_t>(), "m_planeCount",
                                     PLINTH_OFFSET_OF(Object, m_planeCount), 0);
    static PClassDataMember s_vertices(descriptor, PGetType<uint32_t>(), "m_vertexCount",
                                       PLINTH_OFFSET_OF(Object, m_vertexCount), 0);
    static PClassDataMember s_edges(descriptor, PGetType<uint32_t>(), "m_edgeCount",
                                    PLINTH_OFFSET_OF(Object, m_edgeCount), 0);
    static PClassDataMember s_minBounds(descriptor, PGetType<Vector3>(), "m_minBounds",
                                        PLINTH_OFFSET_OF(Object, m_minBounds), 0);
    static PClassDataMember s_maxBounds(descriptor, PGetType<Vector3>(), "m_maxBounds",
                                        PLINTH_OFFSET_OF(Object, m_maxBounds), 0);
    descriptor->addToNamespace();
}

bool POccluderGeometryInstance::ConstructDefault(void* block)
{
    // Fails when the object class has no default object, leaving block unconstructed.
    const void* occluder = POccluderGeometryObject::GetClassDescriptor()->getDefaultObject();
    if (occluder == nullptr)
    {
        return false;
    }
    // Builds the instance in place in the caller's block, holding a non-const pointer to the
    // default occluder.
    new (block) POccluderGeometryInstance(const_cast<POccluderGeometryObject*>(
        static_cast<const POccluderGeometryObject*>(occluder)));
    return true;
}

PClassDescriptor* POccluderGeometryInstance::GetClassDescriptor()
{
    return PRegisterClass<POccluderGeometryInstance, PClassDescriptorConstructedByDefault, PBase>(
        "POccluderGeometryInstance", 4);
}

void POccluderGeometryInstance::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_occluder(
        descriptor, POccluderGeometryObject::GetClassDescriptor(), "m_occluder",
        PLINTH_OFFSET_OF(POccluderGeometryInstance, m_occluder), PMEMBER_FLAG_POINTER);
    static PClassDataMember s_matrix(
        descriptor, PWorldMatrix::GetClassDescriptor(), "m_localToWorldMatrix",
        PLINTH_OFFSET_OF(POccluderGeometryInstance, m_localToWorldMatrix), PMEMBER_FLAG_POINTER);
    static PClassCallableMember s_method(descriptor, "getLocalToWorldMatrix", 0,
                                         PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_caller(&POccluderGeometryInstance::getLocalToWorldMatrix);
    s_method.m_caller = &s_caller;
    descriptor->addToNamespace();
}

void DeclareOccluderGeometryClasses()
{
    // The instance class is declared before the object class it points to.
    POccluderGeometryInstance::GetClassDescriptor()->declare();
    POccluderGeometryObject::GetClassDescriptor()->declare();
}

}  // namespace Plinth::POccluderGeometry
