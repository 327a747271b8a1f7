// Modifier-network dynamic meshes loaded from writer-made asset files and
// drawn through the renderer on Mesa's software renderer: a two-bone arm
// skinned by "SkinVertexLocal" (its upper bone turned by the instance's
// pose) and a square morphed half-way towards a diamond by "Morph23" with
// weights from its network instance. The render thread runs each network
// into the draw's dynamic vertex memory; files of both byte orders and
// pointer widths give the same frame, which matches a golden image.
//
// The golden images lie in tests/plinthengine/DynamicGeometry/golden/. To
// record them again after an intended change, run
//   OREVAULT_UPDATE_GOLDEN=1 ctest -R ModifierNetworkDrawGLTest
// and look at the new images (binary PPM) before committing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "DrawGLTestScene.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkDynamicMesh.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "Geometry/PlinthUtilityGeometry.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "Math/PlinthWorldMatrix.h"
#include "NarrowLayouts.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "support/GoldenImage.h"
#include "support/PrintCapture.h"
#include "support/ProgramsReady.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;
using namespace Plinth::PRendering;
using namespace PlinthTest::AssetFile;
using PlinthTest::DrawGLTestScene;
namespace Format = PSerialization::PBinary::PInternal;

namespace
{

constexpr uint32_t kYellow = 0xFF00FFFFu;

constexpr const char* kVertexSource = R"(
float4 main(float4 position : POSITION, uniform float4x4 model) : POSITION
{
    return mul(model, float4(position.xyz, 1.0));
}
)";

constexpr const char* kFragmentSource = R"(
float4 main() : COLOR
{
    return float4(1.0, 1.0, 0.0, 1.0);
}
)";

// Where the per-draw buffer binds the position stream and the node capture
// holds the model matrix.
constexpr uint16_t kPositionBinding = 8;
constexpr uint32_t kPerDrawSize = kPositionBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint16_t kModelOffset = 16;
constexpr uint32_t kNodeSize = kModelOffset + 64;

constexpr uint32_t kCaptureBytes = 65536;
constexpr uint32_t kCommandBytes = 16 * 72 * 8;
constexpr uint32_t kPreprocessBytes = 65536;

// Pointer widths of the files: this program's, and a 32-bit writer's.
const uint32_t kWidths[] = {uint32_t(sizeof(void*)), 4};

enum class Kind
{
    SKIN,
    MORPH,
};

// The lists of a file, in this order.
enum List : uint32_t
{
    STREAMS,
    SEGMENTS,
    BONES,
    MESHES,
    SEGMENT_DESCS,
    NETWORK_SEGMENTS,
    DYNAMIC_MESHES,
    MODIFIERS,
    INPUTS,
    BUFFERS,
    PACKETS,
    NETWORKS,
    MESH_INSTANCES,
    NETWORK_INSTANCES,
    WEIGHTS,
};

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// What a network computes: its modifier, its input streams (element sizes
// and bytes, in input order) and its one output of positions.
struct NetworkPlan
{
    const char* modifier;
    uint32_t vertices;
    std::vector<uint16_t> inputSizes;
    std::vector<std::vector<uint8_t>> inputs;
};

// A two-bone arm of three rows: the bottom row follows bone 0, the middle
// row both halves, the top row bone 1.
NetworkPlan SkinPlan()
{
    NetworkPlan plan{"SkinVertexLocal", 6, {12, 16, 4}, {}};
    std::vector<float> positions;
    std::vector<float> weights;
    std::vector<uint8_t> indices;
    const float rows[3] = {-0.8f, 0.0f, 0.8f};
    const float upper[3] = {0.0f, 0.5f, 1.0f};
    for (uint32_t row = 0; row < 3; ++row)
    {
        for (const float x : {-0.2f, 0.2f})
        {
            positions.insert(positions.end(), {x, rows[row], 0.0f});
            weights.insert(weights.end(), {1.0f - upper[row], upper[row], 0.0f, 0.0f});
            indices.insert(indices.end(), {0, 1, 0, 0});
        }
    }
    plan.inputs = {Bytes(positions), Bytes(weights), indices};
    return plan;
}

// A square and a diamond, blended by the instance's weights.
NetworkPlan MorphPlan()
{
    NetworkPlan plan{"Morph23", 4, {12, 12}, {}};
    const std::vector<float> square = {-0.6f, -0.6f, 0, 0.6f, -0.6f, 0,
                                       -0.6f, 0.6f,  0, 0.6f, 0.6f,  0};
    const std::vector<float> diamond = {0, -0.9f, 0, 0.9f, 0, 0, -0.9f, 0, 0, 0, 0.9f, 0};
    plan.inputs = {Bytes(square), Bytes(diamond)};
    return plan;
}

// The info packet of a one-modifier network: header, code, instance, then
// the element sizes of the inputs and of the one output.
std::vector<uint8_t> PacketBytes(const NetworkPlan& plan)
{
    const uint32_t inputs = uint32_t(plan.inputSizes.size());
    const uint32_t bufferBytes = (inputs + 1) * 2;
    std::vector<uint8_t> bytes(96 + ((bufferBytes + 15) & ~15u));
    auto& header = *reinterpret_cast<PModifierNetworkInfoPacket*>(bytes.data());
    header.m_size = uint32_t(bytes.size());
    header.m_modifierCodeCount = 1;
    header.m_modifierInstanceCount = 1;
    header.m_inputCount = uint16_t(inputs);
    header.m_outputCount = 1;
    auto& code = *reinterpret_cast<PModifierNetworkInfoPacket_ModifierCode*>(bytes.data() + 32);
    code.m_inputCount = inputs;
    code.m_outputCount = 1;
    uint8_t* wiring =
        bytes.data() + 64 +
        PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierInstance, m_inputOutputIndices);
    for (uint32_t b = 0; b <= inputs; ++b)
    {
        wiring[b] = uint8_t(b);
    }
    std::vector<uint16_t> sizes = plan.inputSizes;
    sizes.push_back(12);
    std::memcpy(bytes.data() + 96, sizes.data(), sizes.size() * 2);
    return bytes;
}

// Appends matrices to a list's array data as objects of the file's PMatrix4,
// aligned for the program's matrices; their offset in the array data.
uint32_t AppendMatrices(ClusterFile& file, uint32_t list, const std::vector<PMatrix4>& matrices)
{
    const ClassLayout& matrixClass = *file.findClass("PMatrix4");
    InstanceList& holder = file.lists[list];
    const uint32_t offset = holder.appendArray(matrices.data(), uint32_t(matrices.size()),
                                               matrixClass.size, alignof(PMatrix4));
    holder.arrays.back().elementClass = matrixClass.name;
    return offset;
}

// A translation by (x, y, 0).
PMatrix4 Translation(float x, float y)
{
    return PMatrix4(PMatrix4::Vector3(1, 0, 0), PMatrix4::Vector3(0, 1, 0),
                    PMatrix4::Vector3(0, 0, 1), PMatrix4::Point3(x, y, 0));
}

// The whole file: the static mesh (one strip segment; the skin's two bones,
// which name two pose matrices and two skeleton matrices), the dynamic mesh over it with its
// segment description, its one computed stream of positions and the network's input streams in its
// array data, the network with its modifier, inputs, buffers and info packet, and the dynamic mesh
// instance (with the morph's network instance and weights). Laid out for the running program, or
// with width 4 for a 32-bit writer.
ClusterFile NetworkMeshFile(Kind kind, ByteOrder order, uint32_t width)
{
    const NetworkPlan plan = kind == Kind::SKIN ? SkinPlan() : MorphPlan();
    const uint32_t inputCount = uint32_t(plan.inputSizes.size());
    ClusterFile file = NewFileOfRuntimeClasses(
        {PGeometry::PVertexStream::GetClassDescriptor(),
         PGeometry::PMeshSegment::GetClassDescriptor(),
         PGeometry::PSkinBoneRemap::GetClassDescriptor(), PGeometry::PMesh::GetClassDescriptor(),
         PGeometry::PDynamicMesh::PDynamicSegmentDesc::GetClassDescriptor(),
         PModifierNetworkDynamicMeshSegment::GetClassDescriptor(),
         PModifierNetworkDynamicMesh::GetClassDescriptor(),
         PModifierAndInputs::GetClassDescriptor(), PRenderStreamInput::GetClassDescriptor(),
         PModifierNetworkBuffer::GetClassDescriptor(),
         PModifierNetworkInfoPacket::GetClassDescriptor(),
         PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor(),
         PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor(),
         PModifierNetworkInfoPacket_Buffer::GetClassDescriptor(),
         PModifierNetwork::GetClassDescriptor(),
         PModifierNetworkDynamicMeshInstance::GetClassDescriptor(),
         PModifierNetworkInstance::GetClassDescriptor(),
         PMorphModifierWeightsUserDataObject::GetClassDescriptor()});
    file.findClass("PModifierNetworkInfoPacket")->flags |= Format::kPackedClassHeader;
    if (width != sizeof(void*))
    {
        PlinthTest::NarrowClassLayouts(file, width, {"PModifierNetworkInfoPacket_ModifierCode"});
    }
    file.byteOrder = order;
    const bool skin = kind == Kind::SKIN;
    file.addList("PVertexStream", 1);
    file.addList("PMeshSegment", 1);
    file.addList("PSkinBoneRemap", 2);
    file.addList("PMesh", 1);
    file.addList("PDynamicSegmentDesc", 1);
    file.addList("PModifierNetworkDynamicMeshSegment", 1);
    file.addList("PModifierNetworkDynamicMesh", 1);
    file.addList("PModifierAndInputs", 1);
    file.addList("PRenderStreamInput", inputCount);
    file.addList("PModifierNetworkBuffer", inputCount + 1);
    file.addList("PModifierNetworkInfoPacket", 1);
    file.addList("PModifierNetwork", 1);
    file.addList("PModifierNetworkDynamicMeshInstance", 1);
    if (!skin)
    {
        file.addList("PModifierNetworkInstance", 1);
        file.addList("PMorphModifierWeightsUserDataObject", 1);
    }

    const auto user = [&file](const char* type, const char* name)
    {
        file.userFixups.push_back({type, false, NameData(name), {}, {}});
        return uint32_t(file.userFixups.size() - 1);
    };
    const auto pointer = [&file](uint32_t list, const char* owner, const char* member,
                                 uint32_t object, uint32_t targetList, uint32_t target,
                                 uint32_t element = 0)
    {
        file.lists[list].pointerFixups.push_back({file.getMemberIndex(owner, member), object,
                                                  target, targetList, 0, element,
                                                  Format::kNoUserFixup});
    };
    const auto named = [&file](uint32_t list, const char* owner, const char* member,
                               uint32_t object, uint32_t userFixup)
    {
        file.lists[list].pointerFixups.push_back(
            {file.getMemberIndex(owner, member), object, 0, 0, 0, 0, userFixup});
    };

    // The computed stream: positions of three floats.
    file.set(STREAMS, 0, "m_type", uint8_t(PTYPEID_FLOAT3));
    file.set(STREAMS, 0, "m_streamSet", uint8_t(255));
    named(STREAMS, "PVertexStream", "m_renderDataType", 0, user("PRenderDataType", "Vertex"));

    // The static mesh: one strip segment drawn without indices; the skin's
    // bones name the two matrices of the pose and of the skeleton. Bone 0's
    // pose moves it by a translation that its skeleton matrix takes back
    // exactly, so the arm stands where the pose set in code alone puts it,
    // and only if both arrays load.
    file.set(SEGMENTS, 0, "m_primitiveType", int32_t(PGeometry::PRIMITIVE_TRIANGLE_STRIP));
    file.set(SEGMENTS, 0, "m_matrixIndex", int32_t(-1));
    if (skin)
    {
        for (uint16_t b = 0; b < 2; ++b)
        {
            file.set(BONES, b, "m_hierarchyMatrixIndex", b);
            file.set(BONES, b, "m_skeletonMatrixIndex", b);
        }
        pointer(SEGMENTS, "PMeshSegmentBase", "m_skinBones", 0, BONES, 0, 2);
        const uint32_t pose = AppendMatrices(file, MESHES, {Translation(0.25f, -0.5f), PMatrix4()});
        const uint32_t skeleton =
            AppendMatrices(file, MESHES, {Translation(-0.25f, 0.5f), PMatrix4()});
        file.lists[MESHES].arrayFixups.push_back(
            {file.getMemberIndex("PMesh", "m_defaultPose"), 0, 2, pose});
        file.lists[MESHES].arrayFixups.push_back(
            {file.getMemberIndex("PMesh", "m_skeletonMatrices"), 0, 2, skeleton});
    }
    pointer(MESHES, "PMesh", "m_meshSegments", 0, SEGMENTS, 0, 1);

    // The dynamic mesh: its segment computes plan.vertices positions by the
    // network; the inputs lie in its list's array data, the output goes to
    // the draw's block 0.
    file.set(SEGMENT_DESCS, 0, "m_streamCount", uint32_t(1));
    file.set(SEGMENT_DESCS, 0, "m_elementCount", plan.vertices);
    pointer(NETWORK_SEGMENTS, "PModifierNetworkDynamicMeshSegment", "m_modifierNetwork", 0,
            NETWORKS, 0);
    pointer(DYNAMIC_MESHES, "PDynamicMesh", "m_mesh", 0, MESHES, 0);
    pointer(DYNAMIC_MESHES, "PDynamicMesh", "m_dynamicStreams", 0, STREAMS, 0, 1);
    pointer(DYNAMIC_MESHES, "PDynamicMesh", "m_segments", 0, SEGMENT_DESCS, 0, 1);
    pointer(DYNAMIC_MESHES, "PModifierNetworkDynamicMesh", "m_segmentInputs", 0, NETWORK_SEGMENTS,
            0, 1);
    InstanceList& meshes = file.lists[DYNAMIC_MESHES];
    const uint32_t inputsMember =
        file.getMemberIndex("PModifierNetworkDynamicMesh", "m_modifierNetworkInputs");
    // Vertex data is in the GPU's byte order whatever the file's: bytes.
    std::vector<uint32_t> inputOffsets;
    for (const std::vector<uint8_t>& stream : plan.inputs)
    {
        inputOffsets.push_back(meshes.appendArray(stream.data(), uint32_t(stream.size()), 1, 16));
    }
    const int32_t outputs[1] = {0};
    const uint32_t outputsAt = meshes.appendArray(outputs, 1, 4, 4);
    meshes.arrayFixups.push_back(
        {file.getMemberIndex("PModifierNetworkDynamicMesh", "m_modifierNetworkOutputs"), 0, 1,
         outputsAt});
    meshes.pointerArrayFixups.push_back({inputsMember, 0, inputCount, 0});
    for (uint32_t i = 0; i < inputCount; ++i)
    {
        meshes.pointerFixups.push_back(
            {inputsMember, 0, 0, DYNAMIC_MESHES, inputOffsets[i], i, Format::kNoUserFixup});
    }

    // The network: one modifier fed by the input streams in order, the
    // morph's inputs weighed by weight slots 0 and 1.
    named(MODIFIERS, "PModifierAndInputs", "m_modifier", 0, user("PModifier", plan.modifier));
    pointer(MODIFIERS, "PModifierAndInputs", "m_inputs", 0, INPUTS, 0, inputCount);
    for (uint32_t i = 0; i < inputCount; ++i)
    {
        file.set(INPUTS, i, "m_source", int32_t(-1));
        file.set(INPUTS, i, "m_stream", int32_t(i));
        file.set(BUFFERS, i, "m_elementSize", uint32_t(plan.inputSizes[i]));
        file.set(BUFFERS, i, "m_info", i);
    }
    file.set(BUFFERS, inputCount, "m_elementSize", uint32_t(12));
    pointer(NETWORKS, "PModifierNetwork", "m_modifiers", 0, MODIFIERS, 0, 1);
    pointer(NETWORKS, "PModifierNetwork", "m_inputs", 0, BUFFERS, 0, inputCount);
    pointer(NETWORKS, "PModifierNetwork", "m_outputs", 0, BUFFERS, inputCount, 1);
    pointer(NETWORKS, "PModifierNetwork", "m_infoPacket", 0, PACKETS, 0);
    file.set(NETWORKS, 0, "m_totalInputCount", inputCount);
    file.set(NETWORKS, 0, "m_totalOutputElementSize", uint32_t(12));

    InstanceList& packets = file.lists[PACKETS];
    packets.objects = PacketBytes(plan);
    packets.children.push_back({"PModifierNetworkInfoPacket_ModifierCode", true, 32, 0, 1, {}});
    packets.children.push_back({"PModifierNetworkInfoPacket_ModifierInstance", true, 64, 0, 1, {}});
    packets.children.push_back(
        {"PModifierNetworkInfoPacket_Buffer", true, 96, 0, inputCount + 1, {}});
    const ClassLayout& code = *file.findClass("PModifierNetworkInfoPacket_ModifierCode");
    if (width != sizeof(void*))
    {
        // A 32-bit writer's code record: the counts follow a 4-byte pointer.
        const uint32_t counts[2] = {inputCount, 1};
        std::memset(packets.objects.data() + 32, 0, 32);
        std::memcpy(packets.objects.data() + 32 + code.findMember("m_inputCount")->offset, counts,
                    sizeof(counts));
    }
    packets.pointerFixups.push_back({OffsetForm(32 + code.findMember("m_modifier")->offset), 0, 0,
                                     0, 0, 0, user("PModifier", plan.modifier)});

    // The mesh instance's companion: the morph's network instance carries
    // the weights 0.5 and 0.5.
    pointer(MESH_INSTANCES, "PDynamicMeshInstance", "m_dynamicMesh", 0, DYNAMIC_MESHES, 0);
    if (!skin)
    {
        const uint32_t instances = file.getMemberIndex("PModifierNetworkDynamicMeshInstance",
                                                       "m_modifierNetworkInstances");
        file.lists[MESH_INSTANCES].pointerArrayFixups.push_back({instances, 0, 1, 0});
        pointer(MESH_INSTANCES, "PModifierNetworkDynamicMeshInstance", "m_modifierNetworkInstances",
                0, NETWORK_INSTANCES, 0, 0);
        pointer(NETWORK_INSTANCES, "PModifierNetworkInstance", "m_modifierNetwork", 0, NETWORKS, 0);
        const uint32_t userData =
            file.getMemberIndex("PModifierNetworkInstance", "m_modifierUserData");
        file.lists[NETWORK_INSTANCES].pointerArrayFixups.push_back({userData, 0, 1, 0});
        pointer(NETWORK_INSTANCES, "PModifierNetworkInstance", "m_modifierUserData", 0, WEIGHTS, 0,
                0);
        const float weights[2] = {0.5f, 0.5f};
        const uint32_t at = file.lists[WEIGHTS].appendArray(weights, 2, 4, 4);
        file.lists[WEIGHTS].arrayFixups.push_back(
            {file.getMemberIndex("PMorphModifierWeightsUserDataObject", "m_weights"), 0, 2, at});
    }
    return file;
}

template <class T>
T* Loaded(PCluster& cluster)
{
    PClusterObjectIterator it(cluster, T::GetClassDescriptor());
    return it.isDone() ? nullptr : PFromBase<T>(it.getObject());
}

class ModifierNetworkDrawGLTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_scene.isValid()) << m_scene.error();
        m_geometry.initialize();
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
        m_ringMemory.resize(kPreprocessBytes + 16);
        ASSERT_EQ(PPreprocessRingBuffer::getInstance().initialize(Aligned(m_ringMemory),
                                                                  kPreprocessBytes),
                  PE_NO_ERROR);
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        buildShader();
        PShaderPass& pass = m_variant.m_sceneRenderPasses[0].m_shaders[0].m_passes[0];
        ASSERT_TRUE(PlinthTest::DrawUntilProgramsMade(m_scene.quadFrame(&pass),
                                                      PlinthTest::PassBindings(pass)));
        m_memory.resize(PRendererBase::GetRingMemorySize(kCaptureBytes, kCommandBytes) + 16);
    }

    void TearDown() override
    {
        PRenderThread::getInstance().sync();
        {
            PRenderContextLock lock;
            delete m_vertex;
            delete m_fragment;
        }
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
        PPreprocessRingBuffer::getInstance().terminate();
        m_module.terminate();
        m_geometry.terminate();
    }

    static void* Aligned(std::vector<uint8_t>& memory)
    {
        return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) &
                                       ~uintptr_t(15));
    }

    // One pass of a program pair that draws the position stream, moved by
    // the node's model matrix, in yellow.
    void buildShader()
    {
        m_vertex = new PShaderVertexProgram;
        m_fragment = new PShaderFragmentProgram;
        m_vertexCode.set(kVertexSource);
        m_fragmentCode.set(kFragmentSource);
        m_vertex->m_source.m_code = &m_vertexCode;
        m_vertex->m_source.m_entry.set("main");
        m_fragment->m_source.m_code = &m_fragmentCode;
        m_fragment->m_source.m_entry.set("main");
        PString stream;
        stream.set("position");
        m_vertex->m_paramsAndStreams.m_streamDefinitions.add(stream);
        PShaderParameterDefinitionGL model;
        model.m_name.set("model");
        model.m_parameterType = NODE_MODEL;
        m_vertex->m_paramsAndStreams.m_parameterDefinitions.add(model);

        PShaderPass pass;
        pass.m_vertexProgram = m_vertex;
        pass.m_fragmentProgram = m_fragment;
        pass.m_streamLocations.add(PShaderParameterCaptureBufferLocation{kPositionBinding});
        PShaderPassParameterLocationTypes& table = pass.m_vertexParameterLocation;
        table.m_parameterStart[PARAMETERS_NODE] = 0;
        table.m_parameterCount[PARAMETERS_NODE] = 1;
        table.m_parameterLocations.add({kModelOffset, PTYPEID_MATRIX4X4});

        m_variant.m_sceneRenderPasses.resize(1);
        m_variant.m_sceneRenderPasses[0].m_passType = PSceneRenderPassType::Find("Opaque");
        m_variant.m_sceneRenderPasses[0].m_shaders.resize(1);
        PShader& shader = m_variant.m_sceneRenderPasses[0].m_shaders[0];
        shader.m_parameterBufferFrequenciesRequired = SHADER_CAPTURE_NODE | SHADER_CAPTURE_PER_DRAW;
        shader.m_passes.add(pass);
        shader.m_parameterBufferSize = kPerDrawSize;
        PShaderStreamDefinition requirement;
        requirement.m_renderType =
            PGeometry::PRenderDataType::GetBuiltIn(PGeometry::PRenderDataTypeId::Vertex);
        requirement.m_name.set("position");
        requirement.m_bufferLoc.m_offset = kPositionBinding;
        shader.m_streamDefinitionsForPasses.add(requirement);

        PShaderParameterDefinition modelCapture;
        modelCapture.m_parameterType = NODE_MODEL;
        modelCapture.m_dataType = PTYPEID_MATRIX4X4;
        modelCapture.m_bufferLoc.m_offset = kModelOffset;
        modelCapture.m_bufferLoc.m_size = 64;
        m_variant.m_untweakableShaderParameterDefinitions.add(modelCapture);
        m_variant.m_untweakableParameterBufferSize = kNodeSize;
        m_materials.m_materials.resize(1);
        m_materials.m_materials[0] = &m_material;
    }

    // Loads the file, draws its mesh through its dynamic mesh instance and
    // returns the frame.
    std::vector<uint32_t> drawFile(const ClusterFile& file)
    {
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("network.plinth");
        WriteClusterFile(file, path);
        PCluster* cluster = nullptr;
        {
            // The mesh's material set brings the rendering classes' layouts,
            // which this program does not register; the reader notes them.
            PlinthTest::PrintCapture capture;
            EXPECT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_NO_ERROR)
                << capture.all();
        }
        if (cluster == nullptr)
        {
            return {};
        }
        std::vector<uint32_t> frame;
        const PResult resolved = cluster->resolveAssetReferences();
        const PResult fixed =
            resolved == PE_NO_ERROR ? cluster->fixInstancesAfterLoading() : resolved;
        EXPECT_EQ(fixed, PE_NO_ERROR) << PError::GetLastError();
        auto* mesh = Loaded<PGeometry::PMesh>(*cluster);
        auto* hook = Loaded<PModifierNetworkDynamicMeshInstance>(*cluster);
        EXPECT_NE(mesh, nullptr);
        EXPECT_NE(hook, nullptr);
        if (fixed == PE_NO_ERROR && mesh != nullptr && hook != nullptr)
        {
            // The pose, as an animation sets it: bone 1 turned by 60 degrees
            // about z around the arm's middle; bone 0 keeps the file's.
            PMeshInstance instance(mesh);
            const float c = 0.5f;
            const float s = std::sqrt(3.0f) / 2;
            instance.setPoseTransform(
                1, PMatrix4(PMatrix4::Vector3(c, s, 0), PMatrix4::Vector3(-s, c, 0),
                            PMatrix4::Vector3(0, 0, 1), PMatrix4::Point3(0, 0, 0)));
            instance.m_materialSet = &m_materials;
            instance.m_dynamicMeshInstance = hook;
            PRendererBase renderer;
            EXPECT_EQ(renderer.setUpRings(Aligned(m_memory), kCaptureBytes, kCommandBytes),
                      PE_NO_ERROR);
            renderer.m_flags |= RENDERER_SCENE_OPEN;
            renderer.m_sceneRenderPassType = PSceneRenderPassType::Find("Opaque");
            // An identity camera: the node values are the world matrices.
            PCamera camera;
            renderer.m_currentCamera = &camera;
            EXPECT_EQ(RenderMeshInstance(renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR)
                << PError::GetLastError();
            const std::vector<PRenderCommand> commands(renderer.m_firstCommand,
                                                       renderer.m_endOfList);
            EXPECT_EQ(commands.size(), 1u);
            frame = m_scene.play(commands);
            PRenderThread::getInstance().sync();
        }
        cluster->destroy(kClusterDestroyFree);
        return frame;
    }

    DrawGLTestScene m_scene;
    PGeometry::PUtilityGeometry m_geometry;
    PUtilityDynamicGeometry m_module;
    std::vector<uint8_t> m_ringMemory;
    PString m_vertexCode;
    PString m_fragmentCode;
    PShaderVertexProgram* m_vertex = nullptr;
    PShaderFragmentProgram* m_fragment = nullptr;
    PEffectVariant m_variant;
    PMaterial m_material{&m_variant, nullptr};
    PGeometry::PMaterialSet m_materials;
    std::vector<uint8_t> m_memory;
};

// A 32-bit writer's file holds the network's classes in fewer bytes, so the
// reader rebuilds them member by member.
void ExpectLaidOutFor(const ClusterFile& file, uint32_t width)
{
    for (const PClassDescriptor* descriptor :
         {PModifierNetwork::GetClassDescriptor(), PModifierNetworkDynamicMesh::GetClassDescriptor(),
          PModifierNetworkDynamicMeshInstance::GetClassDescriptor()})
    {
        const ClassLayout* layout = file.findClass(descriptor->m_name);
        ASSERT_NE(layout, nullptr);
        if (width == sizeof(void*))
        {
            EXPECT_EQ(layout->size, descriptor->m_size) << descriptor->m_name;
        }
        else
        {
            EXPECT_LT(layout->size, descriptor->m_size) << descriptor->m_name;
        }
    }
}

uint32_t Pixel(const std::vector<uint32_t>& frame, int x, int y)
{
    return DrawGLTestScene::pixel(frame, x, y);
}

// The kind's file in every pointer width and byte order, drawn by draw: each
// frame goes to check, then against the golden image.
void DrawEveryFileKind(Kind kind, const char* golden,
                       const std::function<std::vector<uint32_t>(const ClusterFile&)>& draw,
                       const std::function<void(const std::vector<uint32_t>&)>& check)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (const uint32_t width : kWidths)
            {
                for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
                {
                    SCOPED_TRACE(std::string(order == ByteOrder::BIG ? "big" : "little") + " " +
                                 std::to_string(width));
                    const ClusterFile file = NetworkMeshFile(kind, order, width);
                    ExpectLaidOutFor(file, width);
                    const std::vector<uint32_t> frame = draw(file);
                    ASSERT_EQ(frame.size(),
                              size_t(DrawGLTestScene::kSize) * DrawGLTestScene::kSize);
                    check(frame);
                    PlinthTest::ExpectMatchesGolden(OREVAULT_GOLDEN_DIR, golden, frame,
                                                    DrawGLTestScene::kSize, DrawGLTestScene::kSize);
                }
            }
        },
        std::chrono::seconds(120));
}

TEST_F(ModifierNetworkDrawGLTest, ASkinnedArmFromAFileIsDrawnThroughItsNetwork)
{
    DrawEveryFileKind(
        Kind::SKIN, "skinned_arm.ppm", [&](const ClusterFile& file) { return drawFile(file); },
        [](const std::vector<uint32_t>& frame)
        {
            // The lower half stands upright (x 13 to 19 of 32);
            // the upper half leans left, off the upright's top.
            EXPECT_EQ(Pixel(frame, 16, 6), kYellow);
            EXPECT_EQ(Pixel(frame, 16, 14), kYellow);
            EXPECT_EQ(Pixel(frame, 22, 6), PlinthTest::kClearColor);
            EXPECT_EQ(Pixel(frame, 16, 28), PlinthTest::kClearColor);
            EXPECT_EQ(Pixel(frame, 8, 22), kYellow);
        });
}

TEST_F(ModifierNetworkDrawGLTest, AMorphedSquareFromAFileIsDrawnThroughItsNetwork)
{
    DrawEveryFileKind(
        Kind::MORPH, "morphed_square.ppm", [&](const ClusterFile& file) { return drawFile(file); },
        [](const std::vector<uint32_t>& frame)
        {
            // Half-way between the square and the diamond: a
            // square turned by about 23 degrees, past the
            // square's right side below the middle and short of
            // its corners.
            EXPECT_EQ(Pixel(frame, 16, 16), kYellow);
            EXPECT_EQ(Pixel(frame, 26, 11), kYellow);
            EXPECT_EQ(Pixel(frame, 24, 24), PlinthTest::kClearColor);
            EXPECT_EQ(Pixel(frame, 5, 5), PlinthTest::kClearColor);
        });
}

// The mesh's matrix arrays are outside input: one that runs past the array
// data or lies off its values' alignment fails the load, in both byte orders
// and both pointer widths, and no matrix is read from beyond the file.
TEST_F(ModifierNetworkDrawGLTest, HostileMatrixArraysFailTheLoad)
{
    struct Row
    {
        const char* what;
        // Which of the mesh's two array fixups (pose, skeleton) and its edit.
        size_t fixup;
        std::function<void(PArrayFixup&)> edit;
    };
    const Row rows[] = {
        {"the pose's count runs past the array data", 0,
         [](PArrayFixup& fixup) { fixup.m_count = 1000; }},
        {"the skeleton's count runs past the array data by one matrix", 1,
         [](PArrayFixup& fixup) { fixup.m_count = 3; }},
        {"the skeleton starts off its values' alignment", 1,
         [](PArrayFixup& fixup) { fixup.m_offset += 2; }},
    };
    for (const Row& row : rows)
    {
        for (const uint32_t width : kWidths)
        {
            for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
            {
                SCOPED_TRACE(std::string(row.what) +
                             (order == ByteOrder::BIG ? " big " : " little ") +
                             std::to_string(width));
                ClusterFile file = NetworkMeshFile(Kind::SKIN, order, width);
                row.edit(file.lists[MESHES].arrayFixups.at(row.fixup));
                PlinthTest::TempFolder folder;
                const std::string path = folder.file("hostile.plinth");
                WriteClusterFile(file, path);
                PlinthTest::PrintCapture capture;
                PCluster* cluster = nullptr;
                EXPECT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_CORRUPT_DATA)
                    << capture.all();
                EXPECT_EQ(cluster, nullptr);
                EXPECT_TRUE(capture.contains(PRINT_ERROR, "array")) << capture.all();
                if (cluster != nullptr)
                {
                    cluster->destroy(kClusterDestroyFree);
                }
            }
        }
    }
}

// Files whose mesh would make a kernel read or write past a stream are
// refused with 6 once loaded, before any draw could run the network.
TEST_F(ModifierNetworkDrawGLTest, HostileMeshFilesAreRefusedOnceLoaded)
{
    struct Row
    {
        const char* what;
        std::function<void(ClusterFile&)> edit;
    };
    const Row rows[] = {
        {"a vertex names a bone past the segment's two",
         [](ClusterFile& file) { file.lists[DYNAMIC_MESHES].arrays[2].bytes[4 * 3 + 1] = 2; }},
        {"an input stream runs past the data it points into",
         [](ClusterFile& file)
         {
             InstanceList& meshes = file.lists[DYNAMIC_MESHES];
             // The positions (72 bytes) start at the last 4 bytes of it.
             const size_t positions = meshes.pointerFixups.size() - 3;
             meshes.pointerFixups[positions].m_destinationOffset = meshes.arrays[3].offset;
         }},
        {"the segment's input group runs past its array", [](ClusterFile& file)
         { file.set(NETWORK_SEGMENTS, 0, "m_segmentInputGroupStart", uint32_t(1)); }},
        {"more vertices than the file's data holds",
         [](ClusterFile& file) { file.set(SEGMENT_DESCS, 0, "m_elementCount", uint32_t(1000)); }},
        {"the network's modifier differs from its plan's",
         [](ClusterFile& file) { file.userFixups[1].data = NameData("SkinVertex"); }},
        {"the plan writes its output into an input stream",
         [](ClusterFile& file)
         {
             file.lists[PACKETS]
                 .objects[64 +
                          PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierInstance,
                                           m_inputOutputIndices) +
                          3] = 1;
         }},
    };
    for (const Row& row : rows)
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(row.what);
            ClusterFile file = NetworkMeshFile(Kind::SKIN, order, sizeof(void*));
            row.edit(file);
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("hostile.plinth");
            WriteClusterFile(file, path);
            PlinthTest::PrintCapture capture;
            PCluster* cluster = nullptr;
            PResult result = PCluster::LoadAssetFile(&cluster, path.c_str());
            if (result == PE_NO_ERROR)
            {
                result = cluster->resolveAssetReferences();
            }
            if (result == PE_NO_ERROR)
            {
                result = cluster->fixInstancesAfterLoading();
            }
            EXPECT_EQ(result, PE_CORRUPT_DATA) << capture.all();
            EXPECT_TRUE(capture.contains(PRINT_ERROR, "refused")) << capture.all();
            if (cluster != nullptr)
            {
                cluster->destroy(kClusterDestroyFree);
            }
        }
    }
}

}  // namespace
