// Mesh instances and their companions without GL: contexts and poses that
// follow the mesh, world matrices down the skeleton, the script helpers,
// dynamic meshes laying out their per-draw blocks, shapes, bounds, segment
// contexts and the defaults and member orders that asset files rely on.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "GeometryTestSupport.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"

using namespace Plinth;
using namespace Plinth::PGeometry;
using namespace Plinth::PRendering;
using PlinthTest::MemberNames;

namespace
{

// Builds a matrix with column 3 set to (x, y, z, 1). The tests read the other columns as identity:
// three chained poses of x = 1 give x = 1, 2 and 3.
PMatrix4 Translation(float x, float y, float z)
{
    PMatrix4 matrix;
    matrix.setCol(3, Vectormath::Scalar::Aos::Vector4(x, y, z, 1.0f));
    return matrix;
}

// A mesh of segments and a skeleton of parents, each pose translating by
// (1, 0, 0).
void BuildMesh(PMesh& mesh, uint32_t segments, const std::vector<int32_t>& parents)
{
    // ASSERT_EQ in a void helper returns from the helper only, not from the calling test, so the
    // test carries on with a partly built mesh.
    ASSERT_EQ(mesh.m_meshSegments.resize(segments), PE_NO_ERROR);
    // The pose and parent arrays are sized from the parent list, so an empty list gives a mesh
    // with no pose matrices at all.
    ASSERT_EQ(mesh.m_defaultPose.resize(uint32_t(parents.size())), PE_NO_ERROR);
    ASSERT_EQ(mesh.m_matrixParents.resize(uint32_t(parents.size())), PE_NO_ERROR);
    for (uint32_t i = 0; i < parents.size(); ++i)
    {
        mesh.m_defaultPose[i] = Translation(1.0f, 0.0f, 0.0f);
        // A parent of -1 roots the matrix at the world matrix in out[0]. Any other parent is a
        // pose index whose result sits at out[1 + parent].
        mesh.m_matrixParents[i] = parents[i];
    }
}

// Each test runs inside a GeometryModuleScope, so the module's registrations, such as the built-in
// render data types, live for exactly one test.
class MeshInstanceTest : public testing::Test
{
protected:
    PlinthTest::GeometryModuleScope m_module;
};

TEST_F(MeshInstanceTest, AnInstanceFollowsItsMeshesSegmentsPoseAndMaterials)
{
    PMesh plain;
    BuildMesh(plain, 1, {});
    PMeshInstance instance(&plain);
    EXPECT_EQ(instance.m_mesh, &plain);
    EXPECT_EQ(instance.m_materialSet, &plain.m_defaultMaterials);
    ASSERT_EQ(instance.m_segmentContext.getCount(), 1u);
    EXPECT_EQ(instance.m_segmentContext[0].m_cachedIndex, -1);
    EXPECT_EQ(instance.m_currentPose.getCount(), 0u);
    // The outputs are seeded with marker matrices so that the ones written can be told apart. With
    // no pose matrices, only out[0] is written, so out[1] keeps its x of 7.
    PMatrix4 out[2] = {Translation(9, 9, 9), Translation(7, 7, 7)};
    instance.computeWorldMatrices(out);
    EXPECT_EQ(out[0].getTranslation().getX(), 0.0f);  // identity without a world matrix
    EXPECT_EQ(out[1].getTranslation().getX(), 7.0f);  // untouched

    // Three segments after three keep the contexts; after two they are fresh.
    PMesh three;
    BuildMesh(three, 3, {-1});
    PMesh threeMore;
    BuildMesh(threeMore, 3, {});
    PMesh two;
    BuildMesh(two, 2, {});
    // Moving from one segment to three gives three fresh contexts. Index 2 is then marked so the
    // next two moves can show whether it was kept.
    ASSERT_EQ(instance.setMesh(&three), PE_NO_ERROR);
    instance.m_segmentContext[2].m_cachedIndex = 5;
    // The segment count is the same (3 to 3), so the contexts are kept and the marked index
    // survives.
    ASSERT_EQ(instance.setMesh(&threeMore), PE_NO_ERROR);
    EXPECT_EQ(instance.m_segmentContext[2].m_cachedIndex, 5);
    // Going from 3 to 2 and back to 3 rebuilds the contexts twice, so the mark is lost and index 2
    // is back to -1 with no bindings.
    ASSERT_EQ(instance.setMesh(&two), PE_NO_ERROR);
    ASSERT_EQ(instance.setMesh(&three), PE_NO_ERROR);
    EXPECT_EQ(instance.m_segmentContext[2].m_cachedIndex, -1);
    EXPECT_EQ(instance.m_segmentContext[2].m_streamBindings.getCount(), 0u);
    // The pose is reset to the default pose, and the materials to the mesh's.
    ASSERT_EQ(instance.m_currentPose.getCount(), 1u);
    EXPECT_EQ(instance.m_currentPose[0].getTranslation().getX(), 1.0f);
    EXPECT_EQ(instance.m_materialSet, &three.m_defaultMaterials);
}

TEST_F(MeshInstanceTest, WorldMatricesRunDownTheSkeletonFromTheWorldMatrix)
{
    PMesh mesh;
    BuildMesh(mesh, 1, {-1, 0, 1});
    PMeshInstance instance(&mesh);
    // There is one output for the world matrix plus one for each of the three pose matrices.
    PMatrix4 out[4];
    instance.computeWorldMatrices(out);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // This traces the parents {-1, 0, 1}. out[1] is identity times pose 0, so x = 1; out[2]
        // builds on out[1], so x = 2; out[3] builds on out[2], so x = 3.
        EXPECT_EQ(out[1 + i].getTranslation().getX(), float(i + 1));
        EXPECT_EQ(out[1 + i].getTranslation().getY(), 0.0f);
    }
    // A world matrix moves everything; a fourth row that is not affine in
    // the pose is ignored.
    PWorldMatrix world;
    world.setMatrix(Translation(0.0f, 10.0f, 0.0f));
    instance.m_localToWorldMatrix = &world;
    // Setting w = 5 in every column puts (5, 5, 5, 5) in the fourth row of pose 2. The checks
    // below show that row read as (0, 0, 0, 1).
    for (int column = 0; column < 4; ++column)
    {
        Vectormath::Scalar::Aos::Vector4 value = instance.m_currentPose[2].getCol(column);
        value.setW(5.0f);
        instance.m_currentPose[2].setCol(column, value);
    }
    instance.computeWorldMatrices(out);
    // The y = 10 of the world matrix reaches out[0] and every matrix below it, so out[3] ends at
    // (3, 10).
    EXPECT_EQ(out[0].getTranslation().getY(), 10.0f);
    EXPECT_EQ(out[3].getTranslation().getX(), 3.0f);
    EXPECT_EQ(out[3].getTranslation().getY(), 10.0f);
    EXPECT_EQ(out[3].getElem(3, 3), 1.0f);
    EXPECT_EQ(out[3].getElem(0, 3), 0.0f);

    // A parent that does not come before its child (a damaged file) reads
    // the instance's own matrix instead of a matrix not yet computed.
    mesh.m_matrixParents[0] = 2;
    // Pose 0 now reads out[0], the world matrix with y = 10, so out[1] is still x = 1.
    instance.computeWorldMatrices(out);
    EXPECT_EQ(out[1].getTranslation().getX(), 1.0f);
}

TEST_F(MeshInstanceTest, ScriptHelpersForBoundsAndPose)
{
    PMesh mesh;
    BuildMesh(mesh, 1, {-1, 0, 1, 2, 3});
    PMeshInstance instance(&mesh);
    using Vectormath::Scalar::Aos::Vector4;
    // An x of 0.5 links the bounds back to the instance. An x of 0, even with the other components
    // at 1, clears the link again.
    instance.setVisibilityFromAnimation(Vector4(1.0f, 0.0f, 0.0f, 0.0f));  // no bounds: nothing
    PMeshInstanceBounds bounds;
    instance.setBounds(&bounds);
    EXPECT_EQ(instance.getBounds(), &bounds);
    instance.setVisibilityFromAnimation(Vector4(0.5f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(bounds.m_meshInstance, &instance);
    instance.setVisibilityFromAnimation(Vector4(0.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(bounds.m_meshInstance, nullptr);

    // The pose has five matrices, so index 5 is one past the end and is ignored. Index 4 is the
    // last one that can be set.
    instance.setPoseTransform(5, Translation(8, 8, 8));  // past the pose: nothing
    instance.setPoseTransform(4, Translation(6, 0, 0));
    EXPECT_EQ(instance.getPoseTransform(4).getTranslation().getX(), 6.0f);
    // Only index 4 changed; the others keep the default pose's x of 1.
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(instance.getPoseTransform(i).getTranslation().getX(), 1.0f);
    }
}

TEST_F(MeshInstanceTest, TheClusterHelperAndTheDescriptorsBuildInstances)
{
    PMesh mesh;
    BuildMesh(mesh, 2, {});
    {
        PCluster cluster;
        // The helper registers the new instance in one of the cluster's instance lists and gives
        // it a context for each of the mesh's two segments. A null cluster yields null.
        PMeshInstance* instance = CreateMeshInstance(&cluster, &mesh);
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(cluster.findInstanceList(instance), nullptr);
        EXPECT_EQ(instance->m_segmentContext.getCount(), 2u);
        EXPECT_EQ(CreateMeshInstance(nullptr, &mesh), nullptr);
    }
    // Built in place over the mesh class's default object (empty), and an
    // attach point over the default matrix and instance.
    alignas(PMeshInstance) unsigned char storage[sizeof(PMeshInstance)];
    ASSERT_TRUE(PMeshInstance::GetClassDescriptor()->construct(storage));
    // std::launder is needed to reach the object created in the byte array through a pointer of
    // its own type.
    auto* built = std::launder(reinterpret_cast<PMeshInstance*>(storage));
    EXPECT_NE(built->m_mesh, nullptr);
    EXPECT_EQ(built->m_segmentContext.getCount(), 0u);
    // The storage does not own the object, so the destructor is called by hand before the bytes go
    // out of scope.
    built->~PMeshInstance();
    alignas(PMeshInstanceAttachPoint) unsigned char point[sizeof(PMeshInstanceAttachPoint)];
    ASSERT_TRUE(PMeshInstanceAttachPoint::GetClassDescriptor()->construct(point));
    auto* attach = std::launder(reinterpret_cast<PMeshInstanceAttachPoint*>(point));
    EXPECT_NE(attach->m_destination, nullptr);
    EXPECT_NE(attach->m_source, nullptr);
    EXPECT_EQ(attach->m_sourceMatrixIndex, 0u);

    // Without the dynamic-geometry module no default modifier-network
    // dynamic mesh exists to build a dynamic instance over: construction
    // fails and leaves the storage alone.
    alignas(PDynamicMeshInstance) unsigned char dynamic[sizeof(PDynamicMeshInstance)] = {};
    EXPECT_FALSE(PDynamicMeshInstance::GetClassDescriptor()->construct(dynamic));
    EXPECT_EQ(dynamic[0], 0);
    // A base dynamic instance over no mesh asks for no preprocess bytes, even with a null draw
    // context.
    PDynamicMeshInstance base(nullptr);
    EXPECT_EQ(base.getPreprocessDataSize(nullptr), 0u);
}

TEST_F(MeshInstanceTest, DefaultsAndMemberOrdersOfTheCompanions)
{
    PMeshSegmentContext context;
    EXPECT_EQ(context.m_lightCount, 0u);
    for (PLight* light : context.m_lights)
    {
        EXPECT_EQ(light, nullptr);
    }
    // A copy takes all four slots, also those past the count.
    context.m_lights[3] = reinterpret_cast<PLight*>(&context);
    context.m_lightCount = 1;
    const PMeshSegmentContext copy = context;
    EXPECT_EQ(copy.m_lights[3], context.m_lights[3]);
    // The expected size is four light pointers plus 8 more bytes on 64-bit targets (40 in all), or
    // 4 more on 32-bit targets (20 in all).
    EXPECT_EQ(sizeof(PMeshSegmentContext), 4 * sizeof(void*) + (sizeof(void*) == 8 ? 8 : 4));

    PMeshInstanceBounds bounds;
    EXPECT_EQ(bounds.m_min[0], 0.0f);
    EXPECT_EQ(bounds.m_worldMatrix, nullptr);
    EXPECT_EQ(bounds.m_meshInstance, nullptr);
    // In memory, m_min comes before m_worldMatrix, while the descriptor lists m_meshInstance,
    // m_worldMatrix, m_min and m_size. Memory order and file member order are checked separately.
    EXPECT_LT(offsetof(PMeshInstanceBounds, m_min), offsetof(PMeshInstanceBounds, m_worldMatrix));
    EXPECT_LT(offsetof(PMeshInstanceBounds, m_size), offsetof(PMeshInstanceBounds, m_meshInstance));

    PDynamicMesh::PDynamicSegmentDesc desc;
    // OR-ing the unsigned fields gives 0 only when every one of them is 0.
    EXPECT_EQ(desc.m_startStreamIndex | desc.m_streamCount | desc.m_elementCount, 0u);
    EXPECT_EQ(desc.m_indexCount, 0);
    PDynamicDataBlock dynamicBlock;
    EXPECT_EQ(dynamicBlock.m_stride | dynamicBlock.m_elementCount, 0u);
    EXPECT_EQ(dynamicBlock.m_data.getCount(), 0u);

    // Each case pairs a class descriptor with its member names in the order files list them.
    struct Case
    {
        PClassDescriptor* descriptor;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {PMeshInstance::GetClassDescriptor(),
         {"m_mesh", "m_localToWorldMatrix", "m_currentPose", "m_materialSet", "m_instanceSegment",
          "m_dynamicMeshInstance", "m_bounds", "m_lodLevel", "m_segmentContext"}},
        {PMeshInstanceSegmentStreamBinding::GetClassDescriptor(),
         {"m_renderDataType", "m_name", "m_nameHash", "m_index", "m_inputSet"}},
        {PMeshInstanceSegmentContext::GetClassDescriptor(), {"m_streamBindings"}},
        {PMeshSegmentContext::GetClassDescriptor(), {}},
        {PMeshInstanceBounds::GetClassDescriptor(),
         {"m_meshInstance", "m_worldMatrix", "m_min", "m_size"}},
        {PDynamicMeshInstance::GetClassDescriptor(), {"m_dynamicMesh"}},
        {PMeshInstanceAttachPoint::GetClassDescriptor(),
         {"m_destination", "m_source", "m_sourceMatrixIndex"}},
        {PDynamicMesh::PDynamicSegmentDesc::GetClassDescriptor(),
         {"m_startStreamIndex", "m_streamCount", "m_elementCount", "m_indexCount"}},
        {PDynamicMesh::GetClassDescriptor(), {"m_dynamicStreams", "m_segments", "m_mesh"}},
        {PDynamicDataBlock::GetClassDescriptor(),
         {"m_stride", "m_elementCount", "m_streams", "m_data"}},
        {PShape::GetClassDescriptor(),
         {"m_indices", "m_indexFormat", "m_indexCount", "m_vertexData", "m_vertexFormat",
          "m_vertexCount"}},
    };
    for (const Case& c : cases)
    {
        // The trace puts the class name on any mismatch in the loop.
        SCOPED_TRACE(c.descriptor->getPrintableName());
        EXPECT_EQ(MemberNames(c.descriptor), c.members);
    }
    // PDynamicMesh is abstract, so only subclasses such as the one below can be built.
    EXPECT_TRUE(PDynamicMesh::GetClassDescriptor()->isAbstract());
    // These are the methods scripts find by name on the mesh instance class.
    for (const char* method : {"setVisibilityFromAnimation", "getLocalToWorldMatrix", "getBounds",
                               "setBounds", "getMesh", "getPoseTransform", "setPoseTransform"})
    {
        EXPECT_NE(PMeshInstance::GetClassDescriptor()->findMethod(method), nullptr) << method;
    }
}

// A dynamic mesh for layout: production is not this class's concern.
// The level member points to any object until a class is named for it; a
// class named after declaration retypes it, and null takes the name back.
TEST_F(MeshInstanceTest, TheLevelMemberTakesTheClassNamedForIt)
{
    PClassDescriptor* descriptor = PMeshInstance::GetClassDescriptor();
    // The class is declared before the member is looked up, so its data members exist to be found.
    descriptor->declare();
    const PClassDataMember* member = descriptor->findDataMember("m_lodLevel");
    ASSERT_NE(member, nullptr);
    // Until a class is named, the level member is typed as PBase.
    EXPECT_EQ(member->m_type, PBase::GetClassDescriptor());
    // Any registered class descriptor will do here.
    PClassDescriptor* stand = PWorldMatrix::GetClassDescriptor();
    PMeshInstance::SetLODLevelClass(stand);
    EXPECT_EQ(member->m_type, stand);
    // Looking the member up again returns the same object, so retyping edits the member in place
    // rather than replacing it.
    EXPECT_EQ(descriptor->findDataMember("m_lodLevel"), member);
    PMeshInstance::SetLODLevelClass(nullptr);
    EXPECT_EQ(member->m_type, PBase::GetClassDescriptor());
}

// Every pure virtual is overridden with a no-op so the layout code inherited from PDynamicMesh can
// be tested on its own.
class LayoutOnlyDynamicMesh : public PDynamicMesh
{
public:
    PDynamicMeshInstance* createInstance(PCluster*, PDynamicMeshInstance* existing) override
    {
        return existing;
    }
    void* processSegment(uint32_t, void*, PDataBlockGL**, PIndexDataBlockGL*) override
    {
        return nullptr;
    }
    void processSegmentWithCounter(uint32_t, void*, PDataBlockGL**, PIndexDataBlockGL*,
                                   volatile int32_t*, int32_t) override
    {
    }
    void waitForSegment(void*) override {}
};

TEST_F(MeshInstanceTest, DynamicMeshesLayOutOneBlockPerStreamGroup)
{
    using Id = PRenderDataTypeId;
    struct StreamSpec
    {
        uint32_t offset;
        Id type;
        uint8_t elementType;
    };
    // Segment 0: Vertex+Normal interleaved, then ST alone. Segment 1: three
    // streams at offset 0.
    const StreamSpec specs[] = {
        {0, Id::Vertex, PTYPEID_FLOAT3}, {12, Id::Normal, PTYPEID_FLOAT3},
        {0, Id::ST, PTYPEID_FLOAT2},     {0, Id::Vertex, PTYPEID_FLOAT4},
        {0, Id::Color, PTYPEID_FLOAT4},  {0, Id::Tangent, PTYPEID_FLOAT3},
    };
    LayoutOnlyDynamicMesh mesh;
    // Streams 0 to 2 belong to segment 0 and streams 3 to 5 to segment 1. A stream at offset 0
    // starts a new block, and a later offset joins the block before it.
    ASSERT_EQ(mesh.m_dynamicStreams.resize(6), PE_NO_ERROR);
    for (uint32_t i = 0; i < 6; ++i)
    {
        mesh.m_dynamicStreams[i].m_offset = specs[i].offset;
        mesh.m_dynamicStreams[i].m_renderDataType = PRenderDataType::GetBuiltIn(specs[i].type);
        mesh.m_dynamicStreams[i].m_type = specs[i].elementType;
    }
    ASSERT_EQ(mesh.m_segments.resize(2), PE_NO_ERROR);
    // This resets segment 0 to its defaults, giving a start stream of 0.
    mesh.m_segments[0] = PDynamicMesh::PDynamicSegmentDesc();
    mesh.m_segments[0].m_streamCount = 3;
    mesh.m_segments[0].m_elementCount = 10;
    mesh.m_segments[1].m_startStreamIndex = 3;
    mesh.m_segments[1].m_streamCount = 3;
    mesh.m_segments[1].m_elementCount = 4;
    // Segment 0 groups as {Vertex, Normal at 12} and {ST}, which makes 2 blocks. All three of
    // segment 1's streams are at offset 0, which makes 3 blocks.
    EXPECT_EQ(mesh.getDataBlockCount(0), 2u);
    EXPECT_EQ(mesh.getDataBlockCount(1), 3u);
    // A segment past the records or a range past the streams lays out
    // nothing beyond the streams there are.
    EXPECT_EQ(mesh.getDataBlockCount(7), 0u);

    // The shader reads positions and normals only.
    const PDynamicMesh::PStreamUse reads = [](const PRenderDataType* type)
    {
        return type == PRenderDataType::GetBuiltIn(Id::Normal) ||
               type == PRenderDataType::GetBuiltIn(Id::Vertex);
    };
    // createDataBlocks constructs the blocks in this raw storage, which is why each one is
    // destroyed by hand below.
    alignas(PDataBlockGL) unsigned char storage[3 * sizeof(PDataBlockGL)];
    auto* blocks = reinterpret_cast<PDataBlockGL*>(storage);
    // The out pointers are zeroed so that groups the shader does not read stay null.
    PDataBlockGL* out[3] = {};
    ASSERT_EQ(mesh.createDataBlocks(reads, 0, blocks, out), 2u);
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);  // ST is not read: laid out, not handed out
    // The stride is float3 plus float3, 12 + 12 = 24 bytes, and the data size is 24 times 10
    // elements, 240 bytes.
    EXPECT_EQ(out[0]->m_stride, 24u);
    EXPECT_EQ(out[0]->m_elementCount, 10u);
    EXPECT_EQ(out[0]->m_dataSize, 240u);
    EXPECT_EQ(out[0]->m_lockState, DATABLOCK_LOCK_DYNAMIC);
    EXPECT_EQ(out[0]->m_memoryType, 2);
    EXPECT_EQ(out[0]->m_streams.getCount(), 2u);
    // The block's stream list borrows the mesh's array, starting at stream 0 of the segment,
    // rather than copying it.
    EXPECT_TRUE(out[0]->m_streams.isBorrowed());
    EXPECT_EQ(out[0]->m_streams.getElements(), &mesh.m_dynamicStreams[0]);
    for (uint32_t i = 0; i < 2; ++i)
    {
        blocks[i].~PDataBlockGL();
    }
    // Segment 1 lays out three blocks. Only the float4 Vertex is read, giving a stride of 16;
    // Color and Tangent are left out.
    ASSERT_EQ(mesh.createDataBlocks(reads, 1, blocks, out), 3u);
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[0]->m_stride, 16u);  // each lone stream's own element size
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(out[2], nullptr);
    for (uint32_t i = 0; i < 3; ++i)
    {
        blocks[i].~PDataBlockGL();
    }
    // The mesh still owns its streams.
    EXPECT_FALSE(mesh.m_dynamicStreams.isBorrowed());
}

TEST_F(MeshInstanceTest, ShapesStartEmptyAndCopiesOwnTheirBytes)
{
    PShape shape;
    EXPECT_EQ(shape.m_vertexFormat, PTYPEID_UNSET);
    EXPECT_EQ(shape.m_indexFormat, PTYPEID_UNSET);
    EXPECT_EQ(shape.m_indexCount | shape.m_vertexCount, 0u);
    EXPECT_EQ(shape.m_indices.getCount() + shape.m_vertexData.getCount(), 0u);

    alignas(4) uint8_t vertexBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(4) uint8_t indexBytes[4] = {0, 1, 2, 0};
    // The second argument packs the element count with kArrayNotOwned, so the arrays borrow the
    // stack bytes without taking ownership of them.
    shape.m_vertexData.setStorage(vertexBytes, 8 | kArrayNotOwned);
    shape.m_indices.setStorage(indexBytes, 4 | kArrayNotOwned);
    shape.m_vertexCount = 2;
    shape.m_indexCount = 2;
    shape.m_vertexFormat = PTYPEID_FLOAT1;
    shape.m_indexFormat = PTYPEID_INDEX16;
    PShape copy;
    // Copy assignment gives the copy its own heap bytes: it is not borrowed, its pointer differs,
    // and its contents and formats match.
    copy = shape;
    EXPECT_FALSE(copy.m_vertexData.isBorrowed());
    EXPECT_FALSE(copy.m_indices.isBorrowed());
    EXPECT_NE(copy.m_vertexData.getElements(), vertexBytes);
    ASSERT_EQ(copy.m_vertexData.getCount(), 8u);
    EXPECT_EQ(copy.m_vertexData[7], 8);
    EXPECT_EQ(copy.m_indices[1], 1);
    EXPECT_EQ(copy.m_vertexFormat, PTYPEID_FLOAT1);
    EXPECT_EQ(copy.m_indexCount, 2u);
    // Detaching the borrowed storage leaves the shape with nothing that points at the stack
    // buffers when it is destroyed.
    shape.m_vertexData.setStorage(nullptr, 0);
    shape.m_indices.setStorage(nullptr, 0);
}

}  // namespace
