/*
 * Sets up the geometry module when the engine starts and tears part of it down when it stops.
 * initialize declares the class descriptors of the data blocks, meshes and dynamic meshes, then
 * those of the rendering module's mesh-instance classes. It registers the render data type with
 * its built-in types and installs the GL draw playback on the render thread. It also hands the GL
 * platform loader one table of classes that take shared buffers from a loaded file. terminate
 * removes the playback and the built-in types. The two attach callbacks pass a buffer name and
 * size on to a block's attachSharedBuffer, and a mesh segment passes them to the index block it
 * holds.
 */
#include "Geometry/PlinthUtilityGeometry.h"

#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthShaderStreamDefinition.h"
#include "rendering/gl/PlinthPlatformLoaderGL.h"

namespace Plinth::PGeometry
{

// The base PUtility is given the name "Geometry"; initialize and terminate are the two steps shown
// for it.
PUtilityGeometry::PUtilityGeometry() : PUtility("Geometry") {}

PResult PUtilityGeometry::initialize()
{
    using ClassGetter = PClassDescriptor* (*)();
    // A table of getters keeps the declaration order in one place, and declare() runs on each
    // entry in table order. Each base in the list, such as PDataBlockBase, comes before the GL
    // block classes derived from it.
    static constexpr ClassGetter kClasses[] = {
        &PDataBlockBase::GetClassDescriptor,
        &PDataBlockBufferGL::GetClassDescriptor,
        &PDataBlockGL::GetClassDescriptor,
        &PIndexDataBlockBase::GetClassDescriptor,
        &PIndexDataBlockBufferGL::GetClassDescriptor,
        &PIndexDataBlockGL::GetClassDescriptor,
        &PMaterialSet::GetClassDescriptor,
        &PSkeletonJointBounds::GetClassDescriptor,
        &PMesh::GetClassDescriptor,
        &PSkinBoneRemap::GetClassDescriptor,
        &PMeshSegmentBase::GetClassDescriptor,
        &PMeshSegmentGL::GetClassDescriptor,
        &PMeshSegment::GetClassDescriptor,
        &PVertexStream::GetClassDescriptor,
        &PRendering::PShaderStreamDefinition::GetClassDescriptor,
        &PRendering::PShaderProgramParamsAndStreams::GetClassDescriptor,
        &PDynamicDataBlock::GetClassDescriptor,
        &PShape::GetClassDescriptor,
        &PDynamicMesh::PDynamicSegmentDesc::GetClassDescriptor,
        &PDynamicMesh::GetClassDescriptor,
        // The mesh-instance classes of the rendering module, which stand on
        // the meshes declared here.
        &PRendering::PMeshSegmentContext::GetClassDescriptor,
        &PRendering::PMeshInstanceSegmentStreamBinding::GetClassDescriptor,
        &PRendering::PMeshInstanceSegmentContext::GetClassDescriptor,
        &PRendering::PDynamicMeshInstance::GetClassDescriptor,
        &PRendering::PMeshInstanceBounds::GetClassDescriptor,
        &PRendering::PMeshInstance::GetClassDescriptor,
        &PRendering::PMeshInstanceAttachPoint::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
    // The semantic descriptor is registered first, and RegisterBuiltInTypes then adds the built-in
    // render data types; terminate removes only the built-in ones.
    PTypeRegistry::getInstance().registerType(PRenderDataType::GetSemanticDescriptor());
    PRenderDataType::RegisterBuiltInTypes();
    // Draw commands reach GL through passes, streams and blocks from now on.
    PRendering::PRenderThread::setDrawPlayback(&PRendering::GetDrawPlaybackGL());
    // The classes that take an asset file's GL platform data live here and in
    // the rendering module (geometry links rendering, never the reverse), so
    // this module joins both sets of rows into the loader's table.
    static const PPlatform::PPlatformDataClassesGL s_platformDataClasses = []
    {
        // The lambda runs once, on the first initialize, and the table keeps static storage. It
        // has to, because the loader is given its address and keeps using it after this function
        // returns.
        PPlatform::PPlatformDataClassesGL classes;
        // The geometry rows go in first: index users 0 and 1 and vertex user 0; the rendering
        // module then adds its own rows to the same table.
        AddGeometryPlatformDataClassesGL(classes);
        PPlatform::AddRenderingPlatformDataClassesGL(classes);
        return classes;
    }();
    PPlatform::PPlatformLoaderGL::SetPlatformDataClasses(&s_platformDataClasses);
    return PE_NO_ERROR;
}

PResult PUtilityGeometry::terminate()
{
    // Undone in the reverse of initialize's order: the playback is cleared before the built-in
    // types go away. Class descriptors and the loader's table are left as they are.
    PRendering::PRenderThread::setDrawPlayback(nullptr);
    PRenderDataType::UnregisterBuiltInTypes();
    return PE_NO_ERROR;
}

void RegisterGeometryModule()
{
    // Function-local static: it is constructed on the first call only, later calls do nothing, and
    // it is destroyed at program exit.
    static PUtilityGeometry s_module;
}

namespace
{

// Converts the loader's PBase with PFromBase to the concrete block type, so one template serves
// both the vertex and the index block rows.
template <class Block>
PResult AttachBlock(PBase* object, uint32_t buffer, uint32_t bufferSize)
{
    return PFromBase<Block>(object)->attachSharedBuffer(buffer, bufferSize);
}

// A mesh segment has no buffer of its own; the file's index buffer goes to the index block it
// holds in m_indexData.
PResult AttachSegmentIndices(PBase* object, uint32_t buffer, uint32_t bufferSize)
{
    return PFromBase<PMeshSegmentGL>(object)->m_indexData.attachSharedBuffer(buffer, bufferSize);
}

}  // namespace

// Fills only the fixed slots shown: index users 0 and 1 and vertex user 0. Each pairs a class
// descriptor with the function the loader calls to hand an object of that class its GL buffer name
// and size.
void AddGeometryPlatformDataClassesGL(PPlatform::PPlatformDataClassesGL& classes)
{
    classes.m_indexBufferUsers[0] = {PIndexDataBlockGL::GetClassDescriptor(),
                                     &AttachBlock<PIndexDataBlockGL>};
    classes.m_indexBufferUsers[1] = {PMeshSegmentGL::GetClassDescriptor(), &AttachSegmentIndices};
    classes.m_vertexBufferUsers[0] = {PDataBlockGL::GetClassDescriptor(),
                                      &AttachBlock<PDataBlockGL>};
}

}  // namespace Plinth::PGeometry
