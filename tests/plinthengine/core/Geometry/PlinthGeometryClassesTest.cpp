// The geometry classes without GL: defaults of new objects built through their
// descriptors, the reflected layouts that asset files rely on, stream layout,
// material sets and meshes (matrix names, clearing, copies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthRenderDataType.h"
#include "GeometryTestSupport.h"
#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PGeometry;
using PlinthTest::MemberNames;

namespace
{

// Builds an object through its class descriptor, as loading and scripts do.
template <class T>
struct BuiltObject
{
    // The object is made by the class descriptor's construct in raw storage, the same way loading
    // and scripts make it, so each default the tests read comes from that path. The destructor is
    // called by hand because the bytes hold no declared T, and get() goes through std::launder for
    // the same reason.
    BuiltObject() { EXPECT_TRUE(T::GetClassDescriptor()->construct(m_storage)); }
    ~BuiltObject() { get()->~T(); }
    T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }

    // Sized and aligned for T so that construct can place a whole T here.
    alignas(T) unsigned char m_storage[sizeof(T)];
};

// Each case names a descriptor, the name of its parent and its own members. The member names are
// compared as a vector, so adding, removing or reordering a reflected member fails here.
TEST(GeometryClassesTest, ReflectedLayoutsDeclareTheirMembersInOrder)
{
    PlinthTest::GeometryModuleScope module;
    struct Case
    {
        PClassDescriptor* descriptor;
        const char* parent;
        std::vector<std::string> members;
    };
    // Empty lists mean the class declares no members of its own; PMeshSegment adds nothing to
    // PMeshSegmentGL.
    const Case cases[] = {
        {PVertexStream::GetClassDescriptor(),
         "PBase",
         {"m_type", "m_offset", "m_renderDataType", "m_streamSet"}},
        {PDataBlockBase::GetClassDescriptor(),
         "PBase",
         {"m_memoryType", "m_stride", "m_elementCount", "m_streams"}},
        {PIndexDataBlockBase::GetClassDescriptor(),
         "PBase",
         {"m_memoryType", "m_elementCount", "m_type", "m_minimumIndex", "m_maximumIndex"}},
        {PDataBlockGL::GetClassDescriptor(),
         "PDataBlockBase",
         {"m_buffers", "m_dataSize", "m_offsetInVertexBuffer"}},
        {PIndexDataBlockGL::GetClassDescriptor(),
         "PIndexDataBlockBase",
         {"m_buffers", "m_dataSize", "m_offsetInIndexBuffer"}},
        {PDataBlockBufferGL::GetClassDescriptor(), "PBase", {}},
        {PSkinBoneRemap::GetClassDescriptor(),
         "PBase",
         {"m_hierarchyMatrixIndex", "m_skeletonMatrixIndex"}},
        {PMeshSegmentBase::GetClassDescriptor(),
         "PBase",
         {"m_materialIndex", "m_matrixIndex", "m_skinBones", "m_primitiveType"}},
        {PMeshSegmentGL::GetClassDescriptor(), "PMeshSegmentBase", {"m_vertexData", "m_indexData"}},
        {PMeshSegment::GetClassDescriptor(), "PMeshSegmentGL", {}},
        {PMaterialSet::GetClassDescriptor(), "PBase", {"m_materials"}},
        {PSkeletonJointBounds::GetClassDescriptor(),
         "PBase",
         {"m_min", "m_size", "m_hierarchyMatrixIndex", "m_pad"}},
        {PMesh::GetClassDescriptor(),
         "PBase",
         {"m_meshSegments", "m_skeletonMatrices", "m_skeletonBounds", "m_defaultPose",
          "m_matrixNames", "m_matrixParents", "m_defaultMaterials"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.descriptor->m_name);
        EXPECT_TRUE(c.descriptor->isDeclared());
        // ASSERT stops the test before a null parent is dereferenced on the next line.
        ASSERT_NE(c.descriptor->m_parent, nullptr);
        EXPECT_STREQ(c.descriptor->m_parent->m_name, c.parent);
        EXPECT_EQ(MemberNames(c.descriptor), c.members);
    }

    // The array classes files name.
    struct ArrayCase
    {
        PClassDescriptor* owner;
        const char* member;
        const char* arrayClass;
    };
    // The type names must match exactly, including PArray versus PSharray and the space in
    // "PMaterial *".
    const ArrayCase arrays[] = {
        {PDataBlockBase::GetClassDescriptor(), "m_streams", "PArray<PVertexStream>"},
        {PDataBlockGL::GetClassDescriptor(), "m_buffers", "PSharray<PDataBlockBufferGL>"},
        {PIndexDataBlockGL::GetClassDescriptor(), "m_buffers", "PSharray<PIndexDataBlockBufferGL>"},
        {PMeshSegmentBase::GetClassDescriptor(), "m_skinBones", "PArray<PSkinBoneRemap>"},
        {PMeshSegmentGL::GetClassDescriptor(), "m_vertexData", "PArray<PDataBlockGL>"},
        {PMaterialSet::GetClassDescriptor(), "m_materials", "PSharray<PMaterial *>"},
        {PMesh::GetClassDescriptor(), "m_meshSegments", "PArray<PMeshSegment>"},
        {PMesh::GetClassDescriptor(), "m_matrixNames", "PArray<PString>"},
    };
    for (const ArrayCase& c : arrays)
    {
        // findDataMember gives null for an unknown name, and the ASSERT stops the test before
        // m_type is read.
        const PClassDataMember* member = c.owner->findDataMember(c.member);
        ASSERT_NE(member, nullptr) << c.member;
        EXPECT_STREQ(member->m_type->m_name, c.arrayClass);
    }
    // A stream's type is stored by its name.
    EXPECT_EQ(PVertexStream::GetClassDescriptor()->findDataMember("m_renderDataType")->m_type,
              PRenderDataType::GetSemanticDescriptor());
}

// Every value here is what descriptor construction leaves, not what a test sets.
TEST(GeometryClassesTest, NewObjectsHoldTheirDefaults)
{
    PlinthTest::GeometryModuleScope module;

    BuiltObject<PVertexStream> stream;
    EXPECT_EQ(stream.get()->m_offset, 0u);
    EXPECT_EQ(stream.get()->m_renderDataType, nullptr);
    EXPECT_EQ(stream.get()->m_type, PTYPEID_UNSET);
    // 255 is also the value the initialize test expects in streams that initialize adds.
    EXPECT_EQ(stream.get()->m_streamSet, 255);

    BuiltObject<PDataBlockGL> block;
    EXPECT_EQ(block.get()->m_streams.getCount(), 0u);
    EXPECT_EQ(block.get()->m_memoryType, 0);
    EXPECT_EQ(block.get()->m_stride, 0u);
    // A new block already holds one buffer slot, with GL name 0, and is not yet allocated.
    EXPECT_EQ(block.get()->m_buffers.getCount(), 1u);
    EXPECT_EQ(block.get()->m_buffers[0].m_glBuffer, 0u);
    EXPECT_FALSE(block.get()->isAllocated());

    BuiltObject<PMeshSegment> segment;
    EXPECT_EQ(segment.get()->m_materialIndex, 0u);
    EXPECT_EQ(segment.get()->m_matrixIndex, -1);
    EXPECT_EQ(segment.get()->m_primitiveType, PRIMITIVE_UNSET);
    EXPECT_EQ(segment.get()->m_skinBones.getCount(), 0u);
    EXPECT_EQ(segment.get()->m_vertexData.getCount(), 0u);
    // The index data is held directly by the segment, not in an array, and it also starts with one
    // buffer slot.
    const PIndexDataBlockGL& indices = segment.get()->m_indexData;
    EXPECT_EQ(indices.m_type, PTYPEID_UNSET);
    EXPECT_EQ(indices.m_elementCount, 0u);
    EXPECT_EQ(indices.m_buffers.getCount(), 1u);
    // An unset index type has no size: draws read such indices as 16-bit.
    EXPECT_EQ(GetSizeOfPTypeID(indices.m_type), 0u);

    BuiltObject<PMesh> mesh;
    EXPECT_EQ(mesh.get()->m_meshSegments.getCount(), 0u);
    EXPECT_EQ(mesh.get()->m_defaultMaterials.m_materials.getCount(), 0u);
}

// The arguments are stride, element count and stream count: (8, 4, 1) then (20, 6, 3) gives stride
// 20 and count 6. Stream 0 keeps its offset 4, FLOAT2 type and set 1, while streams 1 and 2 get
// the defaults of a new stream.
TEST(GeometryClassesTest, InitializeKeepsExistingStreamsAndDefaultsNewOnes)
{
    PDataBlockBase block;
    ASSERT_EQ(block.initialize(8, 4, 1), PE_NO_ERROR);
    block.m_streams[0].m_offset = 4;
    block.m_streams[0].m_type = PTYPEID_FLOAT2;
    block.m_streams[0].m_streamSet = 1;

    ASSERT_EQ(block.initialize(20, 6, 3), PE_NO_ERROR);
    EXPECT_EQ(block.m_stride, 20u);
    EXPECT_EQ(block.m_elementCount, 6u);
    EXPECT_EQ(block.m_streams[0].m_offset, 4u);
    EXPECT_EQ(block.m_streams[0].m_type, PTYPEID_FLOAT2);
    EXPECT_EQ(block.m_streams[0].m_streamSet, 1);
    for (uint32_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(block.m_streams[i].m_offset, 0u);
        EXPECT_EQ(block.m_streams[i].m_renderDataType, nullptr);
        EXPECT_EQ(block.m_streams[i].m_type, PTYPEID_UNSET);
        EXPECT_EQ(block.m_streams[i].m_streamSet, 255);
    }

    // The same count leaves owned streams where they are.
    const PVertexStream* storage = block.m_streams.getElements();
    // Calling again with the stream count still 3 and only the element count changed to 7 keeps
    // the same storage pointer, so the streams are not reallocated.
    ASSERT_EQ(block.initialize(20, 7, 3), PE_NO_ERROR);
    EXPECT_EQ(block.m_streams.getElements(), storage);

    // A borrowed view becomes an owned copy, even at the same count.
    PVertexStream external[3];
    external[2].m_offset = 12;
    // OR-ing kArrayNotOwned into the count makes the array a borrowed view of external. initialize
    // then copies the view into storage it owns, which is why stream 2 still reads offset 12
    // afterwards.
    block.m_streams.setStorage(external, 3 | kArrayNotOwned);
    ASSERT_EQ(block.initialize(20, 7, 3), PE_NO_ERROR);
    EXPECT_FALSE(block.m_streams.isBorrowed());
    EXPECT_NE(block.m_streams.getElements(), external);
    EXPECT_EQ(block.m_streams[2].m_offset, 12u);
}

// A filter that returns false refuses every allocation. initialize still stores stride 12 and
// count 9, then returns PE_OUT_OF_MEMORY with no streams.
TEST(GeometryClassesTest, InitializeWithoutMemoryStillSetsStrideAndCount)
{
    PDataBlockBase block;
    SetAllocationFilter([](size_t, size_t) { return false; });
    const PResult result = block.initialize(12, 9, 2);
    // The filter is cleared straight after the call, so allocations made by the checks below are
    // not refused.
    SetAllocationFilter(nullptr);
    EXPECT_EQ(result, PE_OUT_OF_MEMORY);
    EXPECT_EQ(block.m_stride, 12u);
    EXPECT_EQ(block.m_elementCount, 9u);
    EXPECT_EQ(block.m_streams.getCount(), 0u);
}

// A set of one material holds it in the array's in-place slot. At two elements the array moves to
// the heap, and shrinking back to one returns it to the slot with its first pointer kept.
TEST(GeometryClassesTest, MaterialSetKeepsOneMaterialInPlace)
{
    // The set only points at materials; these are never destroyed by it.
    PRendering::PMaterial first(nullptr, nullptr);
    PRendering::PMaterial second(nullptr, nullptr);
    PMaterialSet set;
    ASSERT_EQ(set.m_materials.resizeWithPreserve(1), PE_NO_ERROR);
    set.m_materials[0] = &first;
    EXPECT_EQ(set.m_materials.getElements(), set.m_materials.getInPlaceSlot());

    ASSERT_EQ(set.m_materials.resizeWithPreserve(2), PE_NO_ERROR);
    EXPECT_NE(set.m_materials.getElements(), set.m_materials.getInPlaceSlot());
    EXPECT_EQ(set.m_materials[0], &first);
    // After growing with preserve, the new element is null until it is set.
    EXPECT_EQ(set.m_materials[1], nullptr);
#pragma GCC diagnostic push
    // -O3 cannot see that two elements left the in-place slot for the heap.
#pragma GCC diagnostic ignored "-Warray-bounds"
    set.m_materials[1] = &second;
#pragma GCC diagnostic pop

    ASSERT_EQ(set.m_materials.resizeWithPreserve(1), PE_NO_ERROR);
    EXPECT_EQ(set.m_materials.getElements(), set.m_materials.getInPlaceSlot());
    EXPECT_EQ(set.m_materials[0], &first);

    EXPECT_EQ(set.getMaterial(0), &first);
    // Index 1 is past the count of 1 after the shrink, and getMaterial returns null for it.
    EXPECT_EQ(set.getMaterial(1), nullptr);
}

// Each name goes to the matrix-name slot of the same index, so a test's expected indices follow
// the order of the list.
PMesh MeshWithNames(const std::vector<const char*>& names)
{
    PMesh mesh;
    EXPECT_EQ(mesh.m_matrixNames.resize(uint32_t(names.size())), PE_NO_ERROR);
    for (size_t i = 0; i < names.size(); ++i)
    {
        mesh.m_matrixNames[uint32_t(i)].set(names[i]);
    }
    return mesh;
}

TEST(GeometryClassesTest, FindMatrixReturnsTheFirstExactName)
{
    // "Hip" sits at both 1 and 3. The answer 1 shows the search runs upward and stops at the first
    // match.
    const PMesh mesh = MeshWithNames({nullptr, "Hip", "Knee", "Hip"});
    struct Case
    {
        const char* name;
        int32_t expected;
    };
    const Case cases[] = {
        {"Hip", 1},   // the first of two equal names
        {"Knee", 2},  //
        {"hip", -1},  // letter case counts
        {"", -1},     // a name without text is passed over, not matched
        {nullptr, -1}, {"Ankle", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(mesh.findMatrix(c.name), c.expected) << (c.name ? c.name : "(null)");
    }
    // A mesh with no names finds nothing.
    EXPECT_EQ(PMesh().findMatrix("Hip"), -1);
}

// Every array is filled first, two elements each and one material, so that clear visibly empties
// each one. Only m_skeletonBounds keeps its 2.
TEST(GeometryClassesTest, ClearKeepsOnlyTheSkeletonBounds)
{
    PMesh mesh = MeshWithNames({"Root", "Hip"});
    ASSERT_EQ(mesh.m_meshSegments.resize(2), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_skeletonMatrices.resize(2), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_skeletonBounds.resize(2), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_defaultPose.resize(2), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_matrixParents.resize(2), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_defaultMaterials.m_materials.resize(1), PE_NO_ERROR);

    mesh.clear();
    EXPECT_EQ(mesh.m_meshSegments.getCount(), 0u);
    EXPECT_EQ(mesh.m_skeletonMatrices.getCount(), 0u);
    EXPECT_EQ(mesh.m_defaultPose.getCount(), 0u);
    EXPECT_EQ(mesh.m_matrixNames.getCount(), 0u);
    EXPECT_EQ(mesh.m_matrixParents.getCount(), 0u);
    EXPECT_EQ(mesh.m_defaultMaterials.m_materials.getCount(), 0u);
    EXPECT_EQ(mesh.m_skeletonBounds.getCount(), 2u);
}

// Assignment gives the copy its own segment and bone arrays but the same GL buffer names, 42 and
// 43. The use counts in the copy start at 0 even though the source's are 5.
TEST(GeometryClassesTest, CopiedMeshOwnsItsSegmentsAndSharesTheirBuffers)
{
    PMesh source = MeshWithNames({"Root"});
    ASSERT_EQ(source.m_meshSegments.resize(1), PE_NO_ERROR);
    PMeshSegment& segment = source.m_meshSegments[0];
    segment.m_primitiveType = PRIMITIVE_TRIANGLE_STRIP;
    ASSERT_EQ(segment.m_skinBones.resize(2), PE_NO_ERROR);
    segment.m_skinBones[1].m_hierarchyMatrixIndex = 7;
    segment.m_skinBones[1].m_skeletonMatrixIndex = 3;
    ASSERT_EQ(segment.m_vertexData.resize(1), PE_NO_ERROR);
    // Two buffer slots are made so that slot 1 exists to carry GL name 42.
    ASSERT_EQ(segment.m_vertexData[0].setBufferCount(2), PE_NO_ERROR);
    segment.m_vertexData[0].m_buffers[1].m_glBuffer = 42;
    segment.m_vertexData[0].m_flags = kDataBlockAllocated;
    segment.m_indexData.m_buffers[0].m_glBuffer = 43;
    // Draws recorded on the source count on the source's slots.
    segment.m_vertexData[0].m_buffers[1].m_useCount = 5;
    segment.m_indexData.m_buffers[0].m_useCount = 5;

    PMesh copy;
    copy = source;
    ASSERT_EQ(copy.m_meshSegments.getCount(), 1u);
    EXPECT_NE(copy.m_meshSegments.getElements(), source.m_meshSegments.getElements());
    const PMeshSegment& copied = copy.m_meshSegments[0];
    EXPECT_EQ(copied.m_primitiveType, PRIMITIVE_TRIANGLE_STRIP);
    ASSERT_EQ(copied.m_skinBones.getCount(), 2u);
    EXPECT_NE(copied.m_skinBones.getElements(), segment.m_skinBones.getElements());
    EXPECT_EQ(copied.m_skinBones[1].m_hierarchyMatrixIndex, 7);
    EXPECT_EQ(copied.m_skinBones[1].m_skeletonMatrixIndex, 3);
    ASSERT_EQ(copied.m_vertexData.getCount(), 1u);
    EXPECT_EQ(copied.m_vertexData[0].getGLBuffer(1), 42u);
    // The 5 recorded on the source does not carry over to the copy.
    EXPECT_EQ(copied.m_vertexData[0].m_buffers[1].m_useCount, 0);
    EXPECT_EQ(copied.m_indexData.m_buffers[0].m_glBuffer, 43u);
    EXPECT_EQ(copied.m_indexData.m_buffers[0].m_useCount, 0);
    EXPECT_EQ(copy.findMatrix("Root"), 0);

    // The source's counts go back to 0 before source leaves scope.
    segment.m_vertexData[0].m_buffers[1].m_useCount = 0;
    segment.m_indexData.m_buffers[0].m_useCount = 0;
}

// resizeWithPreserve from 1 to 3 keeps bone 0's indices 4 and 9 and adds two more bones.
TEST(GeometryClassesTest, GrowingTheBoneArrayKeepsItsBones)
{
    PMeshSegmentBase segment;
    ASSERT_EQ(segment.m_skinBones.resizeWithPreserve(1), PE_NO_ERROR);
    segment.m_skinBones[0].m_hierarchyMatrixIndex = 4;
    segment.m_skinBones[0].m_skeletonMatrixIndex = 9;
    ASSERT_EQ(segment.m_skinBones.resizeWithPreserve(3), PE_NO_ERROR);
    EXPECT_EQ(segment.m_skinBones.getCount(), 3u);
    EXPECT_EQ(segment.m_skinBones[0].m_hierarchyMatrixIndex, 4);
    EXPECT_EQ(segment.m_skinBones[0].m_skeletonMatrixIndex, 9);
}

// The allocation size that the filter refuses; 0 refuses every allocation.
size_t s_refusedSize = 0;
// The filter returns false to refuse an allocation. With s_refusedSize 0 it refuses every size.
// With s_refusedSize set to sizeof(PMeshSegment) it refuses only an allocation of exactly that
// size and lets all others through. The second argument is ignored.
bool RefuseSize(size_t size, size_t)
{
    return s_refusedSize != 0 && size != s_refusedSize;
}

TEST(GeometryClassesTest, FullScreenMeshWithoutMemoryStopsWhereItRanOut)
{
    PlinthTest::GeometryModuleScope module;
    struct Case
    {
        const char* what;
        size_t refusedSize;
        PResult expected;
        bool meshMade;
        uint32_t segments;
        const char* report;
    };
    // Refusing everything fails before the mesh object exists, giving PE_RESOURCE_UNAVAILABLE.
    // Refusing one segment's size leaves a mesh with no segments. Refusing two blocks' size leaves
    // one segment that has triangles but no vertex data.
    const Case cases[] = {
        {"no mesh object", 0, PE_RESOURCE_UNAVAILABLE, false, 0,
         "Unable to create the full-screen mesh"},
        {"no segment storage", sizeof(PMeshSegment), PE_OUT_OF_MEMORY, true, 0,
         "Insufficient memory"},
        {"no block storage", 2 * sizeof(PDataBlockGL), PE_OUT_OF_MEMORY, true, 1,
         "Insufficient memory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh cluster and capture, so no report or mesh carries over from the
        // previous case.
        PCluster cluster;
        PMesh* mesh = nullptr;
        PlinthTest::PrintCapture capture;
        s_refusedSize = c.refusedSize;
        SetAllocationFilter(RefuseSize);
        const PResult result = CreateMeshSegmentArray(&cluster, &mesh);
        SetAllocationFilter(nullptr);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, c.report)) << capture.all();
        // The ASSERT stops the case before the mesh is read whenever its presence differs from
        // what is expected.
        ASSERT_EQ(mesh != nullptr, c.meshMade);
        if (mesh != nullptr)
        {
            // The mesh stays in the cluster as far as it got.
            ASSERT_EQ(mesh->m_meshSegments.getCount(), c.segments);
            if (c.segments != 0)
            {
                EXPECT_EQ(mesh->m_meshSegments[0].m_primitiveType, PRIMITIVE_TRIANGLES);
                EXPECT_EQ(mesh->m_meshSegments[0].m_vertexData.getCount(), 0u);
            }
        }
    }
}

}  // namespace
