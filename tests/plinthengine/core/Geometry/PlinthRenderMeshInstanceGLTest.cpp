// Mesh instances recorded by the renderer and played by the render thread on
// Mesa's software renderer: the recorded draws carry the node capture with
// the instance's world matrix and the stream bindings the shader asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "DrawGLTestScene.h"
#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "Geometry/gl/PlinthDrawPlaybackGLDynamic.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthCluster.h"
#include "Vectormath/Vectormath.h"
#include "rendering/PlinthContextSwitch.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthLight.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthNodeContext.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthSceneContext.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthShaderUsageStatistics.h"
#include "rendering/PlinthTexture2D.h"
#include "support/PrintCapture.h"
#include "support/ProgramsReady.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using Plinth::PMatrix4;
using Plinth::PGeometry::PDataBlockMapping;
using Plinth::PGeometry::PMesh;
using Plinth::PGeometry::PRenderDataType;
using Plinth::PGeometry::PRenderDataTypeId;
using PlinthTest::DrawGLTestScene;
using PlinthTest::kClearColor;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

constexpr uint32_t kYellow = 0xFF00FFFFu;

constexpr const char* kVertexSource = R"(
float4 main(float4 position : POSITION, uniform float4x4 model) : POSITION
{
    return mul(model, float4(position.xy, 0.0, 1.0));
}
)";

constexpr const char* kInstancedVertexSource = R"(
float4 main(float4 position : POSITION, float4 offset : TEXCOORD3, uniform float4x4 model) : POSITION
{
    return mul(model, float4(position.xy, 0.0, 1.0)) + float4(offset.xy, 0.0, 0.0);
}
)";

constexpr const char* kTintedFragmentSource = R"(
float4 main(uniform float4 tint) : COLOR
{
    return tint;
}
)";

constexpr const char* kFragmentSource = R"(
float4 main() : COLOR
{
    return float4(1.0, 1.0, 0.0, 1.0);
}
)";

// Where the shader's stream binding and the node capture's matrix lie.
constexpr uint16_t kPositionBinding = 8;
constexpr uint16_t kOffsetBinding = kPositionBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint32_t kPerDrawSize = kOffsetBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint16_t kModelOffset = 16;
constexpr uint32_t kNodeSize = kModelOffset + 64;

constexpr uint32_t kCaptureBytes = 65536;
constexpr uint32_t kCommandBytes = 16 * 72 * 8;

class RenderMeshInstanceGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.isValid()) << m_scene.error();
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        buildShader();
        ASSERT_TRUE(buildMesh());
        m_memory.resize(PRendererBase::GetRingMemorySize(kCaptureBytes, kCommandBytes) + 16);
        void* aligned = reinterpret_cast<void*>(
            (reinterpret_cast<uintptr_t>(m_memory.data()) + 15) & ~uintptr_t(15));
        ASSERT_EQ(m_renderer.setUpRings(aligned, kCaptureBytes, kCommandBytes), PE_NO_ERROR);
        m_renderer.m_flags |= RENDERER_SCENE_OPEN;
        m_renderer.m_sceneRenderPassType = m_opaque;
        // An identity camera: the node capture's model matrix is the world
        // matrix alone.
        m_renderer.m_currentCamera = &m_camera;
    }
    void TearDown() override
    {
        PRenderThread::getInstance().sync();
        {
            PRenderContextLock lock;
            m_mesh.m_meshSegments[0].m_vertexData[0].releaseBuffers();
            for (Plinth::PGeometry::PDataBlockGL& block : m_instances.m_vertexData)
            {
                block.releaseBuffers();
            }
            delete m_vertex;
            delete m_fragment;
        }
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }

    // Makes the shader draw each pass twice over an instance stream: two
    // passes of a program that adds a per-instance offset.
    void useInstancedShader()
    {
        m_vertexCode.set(kInstancedVertexSource);
        Plinth::PString stream;
        stream.set("offset");
        m_vertex->m_paramsAndStreams.m_streamDefinitions.add(stream);
        m_pass.m_streamLocations.add(PShaderParameterCaptureBufferLocation{kOffsetBinding});
        shader().m_passes[0] = m_pass;
        shader().m_passes.add(m_pass);
        PShaderStreamDefinition offsets;
        offsets.m_renderType = PRenderDataType::GetBuiltIn(PRenderDataTypeId::InstanceTransform0);
        offsets.m_name.set("offset");
        offsets.m_bufferLoc.m_offset = kOffsetBinding;
        shader().m_streamDefinitionsForPasses.add(offsets);
    }

    // The instanced shader over an instance segment of two offsets, (-0.5,
    // -0.5) and (0.5, 0.5), with the plain material; false when the segment's
    // block could not be filled.
    bool useTwoInstances()
    {
        useInstancedShader();
        m_materials.m_materials[0] = &m_material;
        return m_instances.m_vertexData.add(Plinth::PGeometry::PDataBlockGL()) == PE_NO_ERROR &&
               Fill(m_instances.m_vertexData[0], 16, PRenderDataTypeId::InstanceTransform0, 3,
                    {-0.5f, -0.5f, 0, 0, 0.5f, 0.5f, 0, 0});
    }

    // Makes the fragment program return its tint, a material parameter: the
    // material gets a parameter buffer in the cluster with the tint set.
    // The tint's offset in the material's buffer.
    uint16_t useTintedMaterial(const float (&tint)[4])
    {
        m_fragmentCode.set(kTintedFragmentSource);
        PShaderParameterDefinitionGL fragmentTint;
        fragmentTint.m_name.set("tint");
        m_fragment->m_paramsAndStreams.m_parameterDefinitions.add(fragmentTint);

        PShaderParameterDefinition definition;
        definition.m_name.set("tint");
        definition.m_parameterType = 64;
        definition.m_dataType = Plinth::PTYPEID_FLOAT4;
        m_variant.m_tweakableShaderParameterDefinitions.add(definition);
        uint32_t total = 0;
        EXPECT_EQ(
            LayoutShaderParameters(kParameterBufferFixedSize,
                                   m_variant.m_tweakableShaderParameterDefinitions.getElements(), 1,
                                   &total, nullptr),
            PE_NO_ERROR);
        m_variant.m_tweakableParameterBufferSize = uint16_t((total + 15) / 16 * 16);
        m_material.m_parameterBuffer = PParameterBuffer::Create(m_cluster, m_variant);
        EXPECT_NE(m_material.m_parameterBuffer, nullptr);
        if (m_material.m_parameterBuffer != nullptr)
        {
            EXPECT_EQ(m_material.m_parameterBuffer->setParameterDataByName("tint", tint),
                      PE_NO_ERROR);
        }
        const uint16_t offset =
            m_variant.m_tweakableShaderParameterDefinitions[0].m_bufferLoc.m_offset;
        PShaderPassParameterLocationTypes& table = m_pass.m_fragmentParameterLocation;
        table.m_parameterStart[PARAMETERS_MATERIAL] = 0;
        table.m_parameterCount[PARAMETERS_MATERIAL] = 1;
        table.m_parameterLocations.add({offset, Plinth::PTYPEID_FLOAT4});
        // The shader holds copies of the pass.
        for (PShaderPass& pass : shader().m_passes)
        {
            pass = m_pass;
        }
        shader().m_parameterBufferFrequenciesRequired |= SHADER_CAPTURE_MATERIAL;
        return offset;
    }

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
        Plinth::PString stream;
        stream.set("position");
        m_vertex->m_paramsAndStreams.m_streamDefinitions.add(stream);
        PShaderParameterDefinitionGL model;
        model.m_name.set("model");
        model.m_parameterType = NODE_MODEL;
        m_vertex->m_paramsAndStreams.m_parameterDefinitions.add(model);

        m_pass.m_vertexProgram = m_vertex;
        m_pass.m_fragmentProgram = m_fragment;
        m_pass.m_streamLocations.add(PShaderParameterCaptureBufferLocation{kPositionBinding});
        PShaderPassParameterLocationTypes& table = m_pass.m_vertexParameterLocation;
        table.m_parameterStart[PARAMETERS_NODE] = 0;
        table.m_parameterCount[PARAMETERS_NODE] = 1;
        table.m_parameterLocations.add({kModelOffset, Plinth::PTYPEID_MATRIX4X4});

        // The variant's one pass of the opaque type with its one shader.
        m_variant.m_sceneRenderPasses.resize(1);
        m_variant.m_sceneRenderPasses[0].m_passType = m_opaque;
        m_variant.m_sceneRenderPasses[0].m_shaders.resize(1);
        shader().m_parameterBufferFrequenciesRequired =
            SHADER_CAPTURE_NODE | SHADER_CAPTURE_PER_DRAW;
        shader().m_passes.add(m_pass);
        shader().m_parameterBufferSize = kPerDrawSize;
        PShaderStreamDefinition requirement;
        requirement.m_renderType = PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex);
        requirement.m_name.set("position");
        requirement.m_bufferLoc.m_offset = kPositionBinding;
        shader().m_streamDefinitionsForPasses.add(requirement);

        PShaderParameterDefinition modelCapture;
        modelCapture.m_parameterType = NODE_MODEL;
        modelCapture.m_dataType = Plinth::PTYPEID_MATRIX4X4;
        modelCapture.m_bufferLoc.m_offset = kModelOffset;
        modelCapture.m_bufferLoc.m_size = 64;
        m_variant.m_untweakableShaderParameterDefinitions.add(modelCapture);
        m_variant.m_untweakableParameterBufferSize = kNodeSize;
    }

    // One segment: a quad over (-1, -1) to (1, 1) as a strip of 4 vertices.
    bool buildMesh()
    {
        if (m_mesh.m_meshSegments.add(Plinth::PGeometry::PMeshSegment()) != PE_NO_ERROR)
        {
            return false;
        }
        Plinth::PGeometry::PMeshSegment& segment = m_mesh.m_meshSegments[0];
        segment.m_primitiveType = Plinth::PGeometry::PRIMITIVE_TRIANGLE_STRIP;
        if (segment.m_vertexData.add(Plinth::PGeometry::PDataBlockGL()) != PE_NO_ERROR)
        {
            return false;
        }
        return Fill(segment.m_vertexData[0], 8, PRenderDataTypeId::Vertex, 1,
                    {-1, -1, 1, -1, -1, 1, 1, 1}) &&
               m_materials.m_materials.resize(1) == PE_NO_ERROR;
    }

    // block as one stream of type at offset 0, element type element.
    static bool Fill(Plinth::PGeometry::PDataBlockGL& block, uint32_t stride,
                     PRenderDataTypeId type, uint8_t element, const std::vector<float>& data)
    {
        const uint32_t bytes = uint32_t(data.size() * sizeof(float));
        block.initialize(stride, bytes / stride, 1);
        block.m_streams[0].m_offset = 0;
        block.m_streams[0].m_renderDataType = PRenderDataType::GetBuiltIn(type);
        block.m_streams[0].m_type = element;
        block.setDataSize(bytes);
        PRenderContextLock lock;
        PDataBlockMapping mapping;
        if (block.mapNextBuffer(&mapping) != PE_NO_ERROR)
        {
            return false;
        }
        std::memcpy(mapping.m_data, data.data(), bytes);
        return block.unmapNextBuffer(&mapping) == PE_NO_ERROR;
    }

    // Draws the fixture's mesh with its material, frame after frame, until
    // its programs are compiled and loaded, however long a loaded machine
    // takes: the frames after it draw with them.
    void drawUntilProgramsAreReady()
    {
        m_materials.m_materials[0] = &m_material;
        PMeshInstance instance(&m_mesh);
        instance.m_materialSet = &m_materials;
        while (m_vertex->m_binding.getProgram() == nullptr ||
               m_fragment->m_binding.getProgram() == nullptr)
        {
            const size_t earlier = recorded().size();
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            const std::vector<PRenderCommand> all = recorded();
            m_scene.play(std::vector<PRenderCommand>(all.begin() + earlier, all.end()));
            ASSERT_FALSE(m_vertex->m_binding.hasFailed() || m_fragment->m_binding.hasFailed());
        }
    }

    static int32_t UseCount(Plinth::PGeometry::PDataBlockGL& block)
    {
        return *block.bufferUseCount(block.m_currentBufferIndex);
    }

    // What playback does to the counters of the draws it plays.
    static void ReleaseCounters(const std::vector<PRenderCommand>& commands)
    {
        for (const PRenderCommand& command : commands)
        {
            const uintptr_t* list = command.getStateRecord().m_inUseList;
            for (uintptr_t i = 0; i < list[0]; ++i)
            {
                --*reinterpret_cast<int32_t*>(list[1 + i]);
            }
        }
    }

    // Plays the commands once the pass's programs are made: frames of the
    // scene's quad with the pass come first, since on a loaded machine the
    // programs may still be compiling when a first frame is played. The
    // commands themselves are played once (playback lowers their counters),
    // and after the test has set its programs up.
    std::vector<uint32_t> playWhenReady(const std::vector<PRenderCommand>& commands)
    {
        EXPECT_TRUE(PlinthTest::DrawUntilProgramsMade(m_scene.quadFrame(&m_pass),
                                                      PlinthTest::PassBindings(m_pass)));
        return m_scene.play(commands);
    }

    // The draws the renderer has recorded, in order.
    std::vector<PRenderCommand> recorded() const
    {
        return std::vector<PRenderCommand>(m_renderer.m_firstCommand, m_renderer.m_endOfList);
    }

    DrawGLTestScene m_scene;
    Plinth::PString m_vertexCode;
    Plinth::PString m_fragmentCode;
    PShaderVertexProgram* m_vertex = nullptr;
    PShaderFragmentProgram* m_fragment = nullptr;
    PShader& shader() { return m_variant.m_sceneRenderPasses[0].m_shaders[0]; }

    PShaderPass m_pass;
    PSceneRenderPassType* m_opaque = PSceneRenderPassType::Find("Opaque");
    PEffectVariant m_variant;
    // The material's parameter buffer borrows the variant's definitions: the
    // cluster goes first.
    Plinth::PCluster m_cluster;
    PMaterial m_material{&m_variant, nullptr};
    Plinth::PGeometry::PMaterialSet m_materials;
    PMesh m_mesh;
    Plinth::PGeometry::PMeshSegment m_instances;
    std::vector<uint8_t> m_memory;
    Plinth::PCamera m_camera;
    PRendererBase m_renderer;
};

TEST_F(RenderMeshInstanceGLTest, AMeshInstanceDrawsWhereItsWorldMatrixPutsIt)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            m_materials.m_materials[0] = &m_material;
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;
            // A quarter-size quad moved into the window's top right quarter.
            Plinth::PWorldMatrix world;
            world.setMatrix(PMatrix4(Matrix4(Vector4(0.5f, 0, 0, 0), Vector4(0, 0.5f, 0, 0),
                                             Vector4(0, 0, 1, 0), Vector4(0.5f, 0.5f, 0, 1))));
            instance.m_localToWorldMatrix = &world;
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            const std::vector<PRenderCommand> commands = recorded();
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].getID(), uint32_t(RENDERCOMMAND_DRAW));
            EXPECT_EQ(commands[0].getStateRecord().m_elementCount, 4u);
            // The vertex block's counter was raised for the one pass.
            EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 1);

            const std::vector<uint32_t> frame = playWhenReady(commands);
            ASSERT_EQ(frame.size(), 32u * 32u);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 24), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 17, 17), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 8), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 24), kClearColor);
            EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 0);
        },
        PlinthTest::kProgramsReadyLimit);
}

TEST_F(RenderMeshInstanceGLTest, AnInstanceSegmentDrawsEveryPassInstancedWithSharedCaptures)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            ASSERT_TRUE(useTwoInstances());
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;
            instance.m_instanceSegment = &m_instances;
            // Quads of a quarter of the window's width around each offset.
            Plinth::PWorldMatrix world;
            world.setMatrix(PMatrix4(Matrix4(Vector4(0.25f, 0, 0, 0), Vector4(0, 0.25f, 0, 0),
                                             Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1))));
            instance.m_localToWorldMatrix = &world;
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            const std::vector<PRenderCommand> commands = recorded();
            ASSERT_EQ(commands.size(), 2u);
            for (const PRenderCommand& command : commands)
            {
                EXPECT_EQ(command.getID(), uint32_t(RENDERCOMMAND_DRAW_INSTANCED));
                EXPECT_EQ(command.getInstanceCount(), 2u);
                EXPECT_EQ(command.getStateRecord().m_inUseList,
                          commands[0].getStateRecord().m_inUseList);
                EXPECT_EQ(command.getStateRecord().m_parameterBuffers[PARAMETERS_NODE],
                          commands[0].getStateRecord().m_parameterBuffers[PARAMETERS_NODE]);
            }
            EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 2);
            EXPECT_EQ(UseCount(m_instances.m_vertexData[0]), 2);

            const std::vector<uint32_t> frame = playWhenReady(commands);
            ASSERT_EQ(frame.size(), 32u * 32u);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 24), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 8), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 24), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 16, 16), kClearColor);
            EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 0);
            EXPECT_EQ(UseCount(m_instances.m_vertexData[0]), 0);
        },
        PlinthTest::kProgramsReadyLimit);
}

// A draw of two passes where the list's segment has room for one more record
// hands the list over first: its records never run past the segment's end,
// where the next list starts while the render thread may still play this one.
TEST_F(RenderMeshInstanceGLTest, ADrawWhosePassesDoNotAllFitStartsTheNextSegment)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // All but one record of the segment taken by calls that do nothing.
            const uint32_t perSegment =
                m_renderer.m_commandRing.getSegmentSize() / uint32_t(sizeof(PRenderCommand));
            ASSERT_GE(perSegment, 2u);
            for (uint32_t i = 0; i + 1 < perSegment; ++i)
            {
                ASSERT_EQ(m_renderer.recordFunctionCall([](PRenderCallArguments*) {}, 0, nullptr),
                          PE_NO_ERROR);
            }
            ASSERT_TRUE(useTwoInstances());
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;
            instance.m_instanceSegment = &m_instances;
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            EXPECT_EQ(m_renderer.m_endOfList - m_renderer.m_firstCommand, 2);
            EXPECT_LE(reinterpret_cast<uint8_t*>(m_renderer.m_endOfList),
                      m_renderer.m_commandRing.getLimitMark());
            std::vector<PRenderCommand> draws;
            for (const PRenderCommand& command : recorded())
            {
                if (command.getID() == uint32_t(RENDERCOMMAND_DRAW_INSTANCED))
                {
                    draws.push_back(command);
                }
            }
            EXPECT_EQ(draws.size(), 2u);
            ASSERT_EQ(m_renderer.flushAndSyncRenderThread(), PE_NO_ERROR);
            const std::vector<uint32_t> frame = playWhenReady(draws);
            ASSERT_EQ(frame.size(), 32u * 32u);
            EXPECT_EQ(UseCount(m_instances.m_vertexData[0]), 0);
        },
        PlinthTest::kProgramsReadyLimit);
}

// The parameters a draw captures (the node's model matrix, the material's
// tint) give the pixels of the same draw with its parameter buffers written
// by hand.
TEST_F(RenderMeshInstanceGLTest, ADrawWithCapturedParametersGivesThePixelsOfHandSetOnes)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // Byte-exact on 8 bits: 1, 51/255, 153/255.
            const float tint[4] = {1.0f, 0.2f, 0.6f, 1.0f};
            const uint16_t tintOffset = useTintedMaterial(tint);
            ASSERT_NE(m_material.m_parameterBuffer, nullptr);
            m_materials.m_materials[0] = &m_material;
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;
            // A half-size quad in the window's bottom left quarter.
            const Matrix4 model(Vector4(0.5f, 0, 0, 0), Vector4(0, 0.5f, 0, 0), Vector4(0, 0, 1, 0),
                                Vector4(-0.5f, -0.5f, 0, 1));
            Plinth::PWorldMatrix world;
            world.setMatrix(PMatrix4(model));
            instance.m_localToWorldMatrix = &world;
            // Recorded twice: one draw plays as captured, the other with its
            // buffers replaced (each recorded draw is played once).
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            std::vector<PRenderCommand> commands = recorded();
            ASSERT_EQ(commands.size(), 2u);
            const PRenderStateRecord& captured = commands[0].getStateRecord();
            ASSERT_NE(captured.m_parameterBuffers[PARAMETERS_NODE], nullptr);
            ASSERT_NE(captured.m_parameterBuffers[PARAMETERS_MATERIAL], nullptr);

            // The hand-set buffers: the matrix by its columns, the tint.
            alignas(16) uint8_t node[kNodeSize] = {};
            for (int column = 0; column < 4; ++column)
            {
                for (int row = 0; row < 4; ++row)
                {
                    const float value = model.getElem(column, row);
                    std::memcpy(node + kModelOffset + (column * 4 + row) * sizeof(float), &value,
                                sizeof(float));
                }
            }
            std::vector<uint8_t> materialBytes(m_material.m_parameterBuffer->m_parameterBufferSize +
                                               16);
            uint8_t* material = reinterpret_cast<uint8_t*>(
                (reinterpret_cast<uintptr_t>(materialBytes.data()) + 15) & ~uintptr_t(15));
            std::memcpy(material + tintOffset, tint, sizeof(tint));
            // What was captured is those bytes.
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(
                                      captured.m_parameterBuffers[PARAMETERS_NODE]) +
                                      kModelOffset,
                                  node + kModelOffset, 64),
                      0);
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(
                                      captured.m_parameterBuffers[PARAMETERS_MATERIAL]) +
                                      tintOffset,
                                  tint, sizeof(tint)),
                      0);
            PRenderStateRecord& byHand = commands[1].getStateRecord();
            byHand.m_parameterBuffers[PARAMETERS_NODE] = node;
            byHand.m_parameterBuffers[PARAMETERS_MATERIAL] = material;

            const std::vector<uint32_t> capturedFrame = playWhenReady({commands[0]});
            const std::vector<uint32_t> handFrame = m_scene.play({commands[1]});
            ASSERT_EQ(capturedFrame.size(), 32u * 32u);
            EXPECT_EQ(capturedFrame, handFrame);
            constexpr uint32_t kTint = 0xFF9933FFu;
            EXPECT_EQ(DrawGLTestScene::pixel(capturedFrame, 8, 8), kTint);
            EXPECT_EQ(DrawGLTestScene::pixel(capturedFrame, 15, 15), kTint);
            EXPECT_EQ(DrawGLTestScene::pixel(capturedFrame, 24, 24), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(capturedFrame, 8, 24), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(capturedFrame, 24, 8), kClearColor);
        },
        PlinthTest::kProgramsReadyLimit);
}

TEST_F(RenderMeshInstanceGLTest, RecordingFailsCleanlyOutsideAScopeOrWithoutWhatItNeeds)
{
    m_materials.m_materials[0] = &m_material;
    PMeshInstance instance(&m_mesh);
    instance.m_materialSet = &m_materials;
    PlinthTest::PrintCapture capture;

    m_renderer.m_sceneRenderPassType = nullptr;
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0),
              Plinth::PE_NOT_INITIALIZED);
    m_renderer.m_flags &= ~RENDERER_SCENE_OPEN;
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), Plinth::PE_SET_ONCE);
    m_renderer.m_flags |= RENDERER_SCENE_OPEN;
    m_renderer.m_sceneRenderPassType = m_opaque;

    // A material without a shader for the pass type records nothing.
    PSceneRenderPassType other("Other", 0);
    m_renderer.m_sceneRenderPassType = &other;
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
    EXPECT_TRUE(recorded().empty());
    m_renderer.m_sceneRenderPassType = m_opaque;

    // A stream the mesh lacks stops the call with a warning naming it.
    PShaderStreamDefinition colour;
    colour.m_renderType = PRenderDataType::GetBuiltIn(PRenderDataTypeId::Color);
    colour.m_bufferLoc.m_offset = kOffsetBinding;
    shader().m_streamDefinitionsForPasses.add(colour);
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), Plinth::PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING,
                                 "Failed to find data block/vertex stream to satisfy RDT Color "
                                 "for stream 1"));
    EXPECT_TRUE(recorded().empty());

    // A binding offset reaching past the per-draw buffer is refused.
    shader().m_streamDefinitionsForPasses[1].m_bufferLoc.m_offset = uint16_t(kPerDrawSize - 8);
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0),
              Plinth::PE_CORRUPT_DATA);
    EXPECT_TRUE(recorded().empty());

    m_materials.m_materials[0] = nullptr;
    EXPECT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0),
              Plinth::PE_INSUFFICIENT_INFORMATION);
}

// Node values are the camera's: without a current camera the draw is
// recorded without them, and says why.
TEST_F(RenderMeshInstanceGLTest, ADrawReadingNodeValuesWithoutACameraHasNoNodeCapture)
{
    m_materials.m_materials[0] = &m_material;
    PMeshInstance instance(&m_mesh);
    instance.m_materialSet = &m_materials;
    m_renderer.m_currentCamera = nullptr;
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR,
                                 "No current camera whilst rendering a mesh instance."));
    std::vector<PRenderCommand> commands = recorded();
    ASSERT_EQ(commands.size(), 1u);
    const PRenderStateRecord& record = commands[0].getStateRecord();
    EXPECT_EQ(record.m_parameterBuffers[PARAMETERS_NODE], nullptr);
    EXPECT_NE(record.m_parameterBuffers[PARAMETERS_SEGMENT], nullptr);
    ReleaseCounters(commands);

    // With a camera the same draw captures them, and nothing is said.
    m_renderer.m_currentCamera = &m_camera;
    PlinthTest::PrintCapture quiet;
    ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
    EXPECT_FALSE(quiet.contains(Plinth::PRINT_ERROR, "No current camera"));
    commands = recorded();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[1].getStateRecord().m_parameterBuffers[PARAMETERS_NODE], nullptr);
    ReleaseCounters({commands[1]});
}

// Geometry made anew for each draw: the test mesh produces nothing itself,
// so the recorded draws are checked, not played.
class TestDynamicMesh : public Plinth::PGeometry::PDynamicMesh
{
public:
    PDynamicMeshInstance* createInstance(Plinth::PCluster*, PDynamicMeshInstance* existing) override
    {
        return existing;
    }
    void* processSegment(uint32_t, void*, Plinth::PGeometry::PDataBlockGL**,
                         Plinth::PGeometry::PIndexDataBlockGL*) override
    {
        return nullptr;
    }
    void processSegmentWithCounter(uint32_t, void*, Plinth::PGeometry::PDataBlockGL**,
                                   Plinth::PGeometry::PIndexDataBlockGL*, volatile int32_t*,
                                   int32_t) override
    {
    }
    void waitForSegment(void*) override {}
};

// Asks each draw for 32 bytes of preprocess data and marks them.
class MarkingDynamicInstance : public PDynamicMeshInstance
{
public:
    using PDynamicMeshInstance::PDynamicMeshInstance;
    uint32_t getPreprocessDataSize(const void* drawContext) const override
    {
        m_seen = *static_cast<const PMeshDrawContext*>(drawContext);
        return 32;
    }
    Plinth::PResult writePreprocessData(void* block, const void*) const override
    {
        std::memset(static_cast<PPreprocessRingBufferBlock*>(block)->getData(), 0xAB, 32);
        return PE_NO_ERROR;
    }
    mutable PMeshDrawContext m_seen;
};

TEST_F(RenderMeshInstanceGLTest, ADynamicMeshFeedsTheStreamsItProducesWithAPreprocessBlock)
{
    std::vector<uint8_t> ringMemory(65536 + 16);
    void* ring = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(ringMemory.data()) + 15) &
                                         ~uintptr_t(15));
    PPreprocessRingBuffer& preprocess = PPreprocessRingBuffer::getInstance();
    ASSERT_EQ(preprocess.initialize(ring, 65536), PE_NO_ERROR);

    useInstancedShader();
    // Three groups: positions, instance offsets, and colours the shader
    // does not read; six 16-bit indices.
    TestDynamicMesh dynamic;
    dynamic.m_mesh = &m_mesh;
    const std::pair<PRenderDataTypeId, uint8_t> streams[3] = {
        {PRenderDataTypeId::Vertex, 1},
        {PRenderDataTypeId::InstanceTransform0, 3},
        {PRenderDataTypeId::Color, 3}};
    for (const auto& [type, element] : streams)
    {
        Plinth::PGeometry::PVertexStream stream;
        stream.m_offset = 0;
        stream.m_renderDataType = PRenderDataType::GetBuiltIn(type);
        stream.m_type = element;
        ASSERT_EQ(dynamic.m_dynamicStreams.add(stream), PE_NO_ERROR);
    }
    Plinth::PGeometry::PDynamicMesh::PDynamicSegmentDesc record;
    record.m_streamCount = 3;
    record.m_elementCount = 5;
    record.m_indexCount = -6;
    ASSERT_EQ(dynamic.m_segments.add(record), PE_NO_ERROR);
    MarkingDynamicInstance hook(&dynamic);

    m_materials.m_materials[0] = &m_material;
    PMeshInstance instance(&m_mesh);
    instance.m_materialSet = &m_materials;
    instance.m_dynamicMeshInstance = &hook;
    ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
    const std::vector<PRenderCommand> commands = recorded();
    ASSERT_EQ(commands.size(), 2u);
    const PRenderStateRecord& first = commands[0].getStateRecord();
    for (const PRenderCommand& command : commands)
    {
        const PRenderStateRecord& draw = command.getStateRecord();
        EXPECT_EQ(command.getID(), uint32_t(RENDERCOMMAND_DRAW_INSTANCED));
        EXPECT_EQ(command.getInstanceCount(), kInstanceCountFromGeometry);
        EXPECT_EQ(draw.m_dynamicMesh, &dynamic);
        EXPECT_EQ(draw.m_streams, first.m_streams);
        EXPECT_EQ(draw.m_preprocessBlock, first.m_preprocessBlock);
        EXPECT_EQ(draw.m_indexData, first.m_indexData);
        EXPECT_EQ(draw.m_elementCount, 6u);
    }
    // The blocks describe what the mesh produces; the colours get none.
    ASSERT_NE(first.m_streams, nullptr);
    EXPECT_EQ(first.m_streams[0].m_stride, 8u);
    EXPECT_EQ(first.m_streams[0].m_elementCount, 5u);
    EXPECT_EQ(first.m_streams[0].m_lockState, Plinth::PGeometry::DATABLOCK_LOCK_DYNAMIC);
    EXPECT_EQ(first.m_streams[1].m_stride, 16u);
    EXPECT_EQ(first.m_streams[2].m_stride, 0u);
    const auto* perDraw = static_cast<const uint8_t*>(first.m_parameterBuffers[PARAMETERS_SEGMENT]);
    PShaderParameterCaptureBufferStream position;
    PShaderParameterCaptureBufferStream offset;
    std::memcpy(&position, perDraw + kPositionBinding, sizeof(position));
    std::memcpy(&offset, perDraw + kOffsetBinding, sizeof(offset));
    EXPECT_EQ(position.m_dataBlock, &first.m_streams[0]);
    EXPECT_EQ(offset.m_dataBlock, &first.m_streams[1]);
    EXPECT_EQ(offset.m_bufferIndex, 0u);
    // Dynamic indices: -6 asks for six of 16 bits.
    ASSERT_NE(first.m_indexData, nullptr);
    EXPECT_NE(first.m_indexData, &m_mesh.m_meshSegments[0].m_indexData);
    EXPECT_EQ(first.m_indexData->m_type, Plinth::PTYPEID_INDEX16);
    EXPECT_EQ(first.m_indexData->m_elementCount, 6u);
    EXPECT_EQ(first.m_indexData->m_dataSize, 12u);
    // Nothing of the mesh's own blocks is read, so no counter rose.
    EXPECT_EQ(first.m_inUseList[0], 0u);
    EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 0);
    // The instance wrote its data for this draw and saw what it draws.
    PPreprocessRingBufferBlock* block = first.m_preprocessBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->m_busy.load(), 0u);
    EXPECT_EQ(static_cast<const uint8_t*>(block->getData())[31], 0xAB);
    EXPECT_EQ(hook.m_seen.m_meshInstance, &instance);
    EXPECT_EQ(hook.m_seen.m_shader, &shader());
    EXPECT_EQ(hook.m_seen.m_effectVariant, &m_variant);
    EXPECT_EQ(hook.m_seen.m_segment, &m_mesh.m_meshSegments[0]);

    block->release();
    EXPECT_EQ(preprocess.terminate(), PE_NO_ERROR);
}

// Fills the draw's blocks where the render thread put them: a strip over
// (-1, -1) to (1, 1) into the positions and two offsets, twice, into the
// instance block; it counts its fills and waits.
class FillingDynamicMesh : public TestDynamicMesh
{
public:
    void* processSegment(uint32_t segment, void* block, Plinth::PGeometry::PDataBlockGL** blocks,
                         Plinth::PGeometry::PIndexDataBlockGL* indices) override
    {
        ++m_fills;
        m_segment = segment;
        m_indices = indices;
        m_needed = {blocks[0] != nullptr, blocks[1] != nullptr, blocks[2] != nullptr};
        const float positions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        const float offsets[16] = {-0.5f, -0.5f, 0, 0, 0.5f, 0.5f, 0, 0,
                                   -0.5f, -0.5f, 0, 0, 0.5f, 0.5f, 0, 0};
        if (uint8_t* address = GetMappedDynamicDataAddress(blocks[0]))
        {
            std::memcpy(address, positions, sizeof(positions));
        }
        if (uint8_t* address = GetMappedDynamicDataAddress(blocks[1]))
        {
            std::memcpy(address, offsets, sizeof(offsets));
        }
        return block;
    }
    void waitForSegment(void* handle) override
    {
        m_waited.push_back(handle);
        static_cast<PPreprocessRingBufferBlock*>(handle)->release();
    }

    uint32_t m_fills = 0;
    uint32_t m_segment = 99;
    Plinth::PGeometry::PIndexDataBlockGL* m_indices = nullptr;
    std::vector<bool> m_needed;
    std::vector<void*> m_waited;
};

// Playback gives the blocks the shader reads room in a dynamic buffer pair
// and has the mesh fill them once for all the draw's passes; the instance
// count comes from the filled instance block, and the preprocess block is
// released after the wait.
TEST_F(RenderMeshInstanceGLTest, ADynamicMeshIsFilledOnceAtPlaybackAndEveryPassDrawsIt)
{
    std::vector<uint8_t> ringMemory(65536 + 16);
    void* ring = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(ringMemory.data()) + 15) &
                                         ~uintptr_t(15));
    PPreprocessRingBuffer& preprocess = PPreprocessRingBuffer::getInstance();
    ASSERT_EQ(preprocess.initialize(ring, 65536), PE_NO_ERROR);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            useInstancedShader();
            FillingDynamicMesh dynamic;
            dynamic.m_mesh = &m_mesh;
            const std::pair<PRenderDataTypeId, uint8_t> streams[3] = {
                {PRenderDataTypeId::Vertex, 1},
                {PRenderDataTypeId::InstanceTransform0, 3},
                {PRenderDataTypeId::Color, 3}};
            for (const auto& [type, element] : streams)
            {
                Plinth::PGeometry::PVertexStream stream;
                stream.m_renderDataType = PRenderDataType::GetBuiltIn(type);
                stream.m_type = element;
                ASSERT_EQ(dynamic.m_dynamicStreams.add(stream), PE_NO_ERROR);
            }
            Plinth::PGeometry::PDynamicMesh::PDynamicSegmentDesc record;
            record.m_streamCount = 3;
            record.m_elementCount = 4;
            ASSERT_EQ(dynamic.m_segments.add(record), PE_NO_ERROR);
            MarkingDynamicInstance hook(&dynamic);
            m_materials.m_materials[0] = &m_material;
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;
            instance.m_dynamicMeshInstance = &hook;
            Plinth::PWorldMatrix world;
            world.setMatrix(PMatrix4(Matrix4(Vector4(0.25f, 0, 0, 0), Vector4(0, 0.25f, 0, 0),
                                             Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1))));
            instance.m_localToWorldMatrix = &world;
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            const std::vector<PRenderCommand> commands = recorded();
            ASSERT_EQ(commands.size(), 2u);
            PPreprocessRingBufferBlock* block = commands[0].getStateRecord().m_preprocessBlock;
            ASSERT_NE(block, nullptr);

            const std::vector<uint32_t> frame = playWhenReady(commands);
            ASSERT_EQ(frame.size(), 32u * 32u);
            EXPECT_EQ(dynamic.m_fills, 1u);
            EXPECT_EQ(dynamic.m_segment, 0u);
            EXPECT_EQ(dynamic.m_indices, nullptr);
            EXPECT_EQ(dynamic.m_needed, (std::vector<bool>{true, true, false}));
            EXPECT_EQ(dynamic.m_waited, std::vector<void*>{block});
            EXPECT_EQ(block->m_busy.load(), 0u);
            // Quarter-width quads around the two offsets, each drawn twice.
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 24), kYellow);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 8), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 16, 16), kClearColor);
        },
        PlinthTest::kProgramsReadyLimit);
    EXPECT_EQ(preprocess.terminate(), PE_NO_ERROR);
}

// A level's blend weight per view, as the LOD module would give it.
struct FakeLODLevel
{
    float weights[2];
};

bool FakeBlendWeight(const Plinth::PLOD::PLODLevel* level, uint32_t view, float* weight)
{
    if (view >= 2)
    {
        return false;
    }
    *weight = reinterpret_cast<const FakeLODLevel*>(level)->weights[view];
    return true;
}

// "lodBlendValue" captures the weight of the instance's LOD level in the
// scene's current view, in all four components; 1.0 without a level or a
// state for the view.
TEST_F(RenderMeshInstanceGLTest, TheLODBlendValueIsTheLevelsWeightInTheCurrentView)
{
    constexpr uint16_t kBlendOffset = 48;
    PShaderParameterDefinition blend;
    blend.m_parameterType = DRAW_LOD_BLEND_VALUE;
    blend.m_dataType = Plinth::PTYPEID_FLOAT4;
    blend.m_bufferLoc.m_offset = kBlendOffset;
    blend.m_bufferLoc.m_size = 16;
    shader().m_parameterDefinitionsForPasses.add(blend);
    shader().m_parameterBufferSize = kBlendOffset + 16;
    PContextSwitch::SetLODQueries({nullptr, &FakeBlendWeight});
    FakeLODLevel level{{0.25f, 0.75f}};
    PSceneContext scene;
    m_renderer.m_sceneContext = &scene;
    m_materials.m_materials[0] = &m_material;
    PMeshInstance instance(&m_mesh);
    instance.m_materialSet = &m_materials;
    const struct
    {
        bool hasLevel;
        uint32_t view;
        float expected;
    } rows[] = {{false, 0, 1.0f}, {true, 0, 0.25f}, {true, 1, 0.75f}, {true, 2, 1.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.view);
        instance.m_lodLevel =
            row.hasLevel ? reinterpret_cast<Plinth::PLOD::PLODLevel*>(&level) : nullptr;
        scene.m_currentViewIndex = row.view;
        ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
        const std::vector<PRenderCommand> commands = {recorded().back()};
        const auto* perDraw = static_cast<const uint8_t*>(
            commands[0].getStateRecord().m_parameterBuffers[PARAMETERS_SEGMENT]);
        float value[4];
        std::memcpy(value, perDraw + kBlendOffset, sizeof(value));
        for (const float component : value)
        {
            EXPECT_EQ(component, row.expected);
        }
        ReleaseCounters(commands);
    }
    PContextSwitch::SetLODQueries({});
    m_renderer.m_sceneContext = nullptr;
}

// The resource list counts the scene-wide slot, every stream block, every
// texture the captures bind and the index buffer, in that order, each raised
// by the pass count; it is sized by the shader's and material's texture
// parameters and stream requirements whatever the counters found.
TEST_F(RenderMeshInstanceGLTest, TheResourceListCountsEverythingTheDrawReads)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // A material with a texture and a colour.
            ASSERT_EQ(m_variant.m_tweakableShaderParameterDefinitions.resize(2), PE_NO_ERROR);
            auto& definitions = m_variant.m_tweakableShaderParameterDefinitions;
            definitions[0].m_parameterType = PARAMETER_TYPE_TEXTURE;
            definitions[0].m_name.set("Diffuse");
            definitions[1].m_parameterType = 64;
            definitions[1].m_dataType = 3;
            definitions[1].m_name.set("Tint");
            uint32_t total = 0;
            ASSERT_EQ(LayoutShaderParameters(kParameterBufferFixedSize, definitions.getElements(),
                                             2, &total, nullptr),
                      PE_NO_ERROR);
            m_variant.m_tweakableParameterBufferSize = uint16_t(total);
            Plinth::PCluster cluster;
            PParameterBuffer* parameters = PParameterBuffer::Create(cluster, m_variant);
            ASSERT_NE(parameters, nullptr);
            PTexture2D texture;
            const PShaderParameterCaptureBufferTexture2D diffuse(PARAMETER_TYPE_TEXTURE, 0, nullptr,
                                                                 &texture);
            ASSERT_EQ(parameters->setParameterByName("Diffuse", &diffuse), PE_NO_ERROR);
            m_material.m_parameterBuffer = parameters;

            // Four indices over the strip.
            Plinth::PGeometry::PIndexDataBlockGL& indices = m_mesh.m_meshSegments[0].m_indexData;
            indices.m_elementCount = 4;
            indices.m_maximumIndex = 3;
            indices.m_type = Plinth::PTYPEID_INDEX16;
            indices.setDataSize(8);
            {
                PRenderContextLock lock;
                PDataBlockMapping mapping;
                ASSERT_EQ(indices.mapNextBuffer(&mapping), PE_NO_ERROR);
                const uint16_t values[4] = {0, 1, 2, 3};
                std::memcpy(mapping.m_data, values, sizeof(values));
                ASSERT_EQ(indices.unmapNextBuffer(&mapping), PE_NO_ERROR);
            }

            alignas(16) uint8_t slot[256] = {};
            m_renderer.m_sceneWideCapture = slot;
            shader().m_parameterBufferFrequenciesRequired |=
                SHADER_CAPTURE_SCENE_WIDE | SHADER_CAPTURE_MATERIAL;
            m_materials.m_materials[0] = &m_material;
            PMeshInstance instance(&m_mesh);
            instance.m_materialSet = &m_materials;

            PShaderUsageStatistics statistics;
            ASSERT_EQ(statistics.initialize(4), PE_NO_ERROR);
            PShaderUsageStatistics::Install(&statistics);
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            ASSERT_EQ(RenderMeshInstance(m_renderer, &instance, nullptr, nullptr, 0), PE_NO_ERROR);
            PShaderUsageStatistics::Install(nullptr);
            EXPECT_EQ(statistics.getUseCount(&shader()), 2u);
            EXPECT_EQ(statistics.getDroppedCount(), 0u);

            const std::vector<PRenderCommand> commands = recorded();
            ASSERT_EQ(commands.size(), 2u);
            const uintptr_t* list = commands[0].getStateRecord().m_inUseList;
            ASSERT_EQ(list[0], 4u);
            auto* vertices = &m_mesh.m_meshSegments[0].m_vertexData[0];
            EXPECT_EQ(list[1], reinterpret_cast<uintptr_t>(slot + 4));
            EXPECT_EQ(list[2], reinterpret_cast<uintptr_t>(
                                   vertices->bufferUseCount(vertices->m_currentBufferIndex)));
            EXPECT_EQ(list[3], reinterpret_cast<uintptr_t>(&texture.m_buffers[0].m_useCount));
            EXPECT_EQ(list[4], reinterpret_cast<uintptr_t>(
                                   indices.bufferUseCount(indices.m_currentBufferIndex)));
            EXPECT_EQ(texture.m_buffers[0].getUseCount(), 2);
            uint32_t busy = 0;
            std::memcpy(&busy, slot + 4, 4);
            EXPECT_EQ(busy, 2u);
            // A count word and room for one material texture, no shader
            // texture, one stream, the slot and the index buffer: 48 bytes,
            // after which the next draw's material capture begins.
            EXPECT_EQ(static_cast<const uint8_t*>(
                          commands[1].getStateRecord().m_parameterBuffers[PARAMETERS_MATERIAL]) -
                          reinterpret_cast<const uint8_t*>(list),
                      48);
            EXPECT_EQ(commands[0].getStateRecord().m_indexData, &indices);
            EXPECT_EQ(commands[0].getStateRecord().m_elementCount, 4u);

            ReleaseCounters(commands);
            EXPECT_EQ(texture.m_buffers[0].getUseCount(), 0);
            EXPECT_EQ(*indices.bufferUseCount(indices.m_currentBufferIndex), 0);
            m_renderer.m_sceneWideCapture = nullptr;
            PRenderContextLock lock;
            indices.releaseBuffers();
        });
}

// The effect's context switches pick the shader of each draw: here whether
// the draw has instance data. The index is kept in the instance's segment
// context and reused while the context was evaluated for the same effect
// variant, and the per-draw capture reads the lights that context holds.
TEST_F(RenderMeshInstanceGLTest, TheEffectsContextSwitchesPickTheShaderOfEachDraw)
{
    PContextSwitch::RegisterBuiltInSwitches();
    PEffect effect;
    ASSERT_EQ(effect.m_contextSwitches.add(PContextSwitch::FindObject("INSTANCING_ENABLED")),
              PE_NO_ERROR);
    for (const uint32_t value : {0u, 1u})
    {
        PNodeContext entry;
        ASSERT_EQ(entry.m_packedSwitches.resize(1), PE_NO_ERROR);
        entry.m_packedSwitches[0] = value;
        ASSERT_EQ(effect.m_contextVariantSwitches.add(entry), PE_NO_ERROR);
    }
    m_variant.m_effect = &effect;
    // Variant 1 also reads a per-instance offset; both capture light 0's
    // colour after their stream bindings.
    PSceneRenderPass& pass = m_variant.m_sceneRenderPasses[0];
    ASSERT_EQ(pass.m_shaders.resizeWithPreserve(2), PE_NO_ERROR);
    PShaderParameterDefinition colour;
    colour.m_parameterType = DRAW_LIGHT_COLOR;
    colour.m_dataType = Plinth::PTYPEID_FLOAT4;
    colour.m_bufferLoc.m_offset = uint16_t(kPerDrawSize);
    colour.m_bufferLoc.m_size = 16;
    shader().m_parameterDefinitionsForPasses.add(colour);
    shader().m_parameterBufferSize = kPerDrawSize + 16;
    pass.m_shaders[1] = shader();
    PShaderStreamDefinition offsets;
    offsets.m_renderType = PRenderDataType::GetBuiltIn(PRenderDataTypeId::InstanceTransform0);
    offsets.m_name.set("offset");
    offsets.m_bufferLoc.m_offset = kOffsetBinding;
    pass.m_shaders[1].m_streamDefinitionsForPasses.add(offsets);
    ASSERT_EQ(m_instances.m_vertexData.add(Plinth::PGeometry::PDataBlockGL()), PE_NO_ERROR);
    ASSERT_TRUE(Fill(m_instances.m_vertexData[0], 16, PRenderDataTypeId::InstanceTransform0, 3,
                     {0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1, 0, 0}));

    m_materials.m_materials[0] = &m_material;
    PMeshInstance plain(&m_mesh);
    plain.m_materialSet = &m_materials;
    PMeshInstance instanced(&m_mesh);
    instanced.m_materialSet = &m_materials;
    instanced.m_instanceSegment = &m_instances;
    PLight light;
    light.setColorRGBA(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(instanced.m_segmentContext.getCount(), 1u);
    instanced.m_segmentContext[0].m_lights[0] = &light;
    instanced.m_segmentContext[0].m_lightCount = 1;

    ASSERT_EQ(RenderMeshInstance(m_renderer, &plain, nullptr, nullptr, 0), PE_NO_ERROR);
    ASSERT_EQ(RenderMeshInstance(m_renderer, &instanced, nullptr, nullptr, 0), PE_NO_ERROR);
    // Evaluated once: the plain instance keeps variant 0 while its context
    // holds it for this effect variant, even once it has instance data.
    plain.m_instanceSegment = &m_instances;
    ASSERT_EQ(RenderMeshInstance(m_renderer, &plain, nullptr, nullptr, 0), PE_NO_ERROR);
    const std::vector<PRenderCommand> commands = recorded();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].getID(), uint32_t(RENDERCOMMAND_DRAW));
    EXPECT_EQ(commands[1].getID(), uint32_t(RENDERCOMMAND_DRAW_INSTANCED));
    EXPECT_EQ(commands[1].getInstanceCount(), 3u);
    EXPECT_EQ(commands[2].getID(), uint32_t(RENDERCOMMAND_DRAW));
    EXPECT_EQ(plain.m_segmentContext[0].m_cachedIndex, 0);
    EXPECT_EQ(instanced.m_segmentContext[0].m_cachedIndex, 1);
    EXPECT_EQ(instanced.m_segmentContext[0].m_cachedFor, &m_variant);

    auto lightColour = [](const PRenderCommand& command)
    {
        std::vector<float> values(4);
        std::memcpy(values.data(),
                    static_cast<const uint8_t*>(
                        command.getStateRecord().m_parameterBuffers[PARAMETERS_SEGMENT]) +
                        kPerDrawSize,
                    16);
        return values;
    };
    EXPECT_EQ(lightColour(commands[1]), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // No light: the capture's default.
    EXPECT_NE(lightColour(commands[0]), lightColour(commands[1]));

    ReleaseCounters(commands);
    EXPECT_EQ(UseCount(m_instances.m_vertexData[0]), 0);
    m_variant.m_effect = nullptr;
}

// A shader reading more vertex streams than a draw takes (effect content past
// the engine's limit) records nothing for its segment, and the call returns
// success: the instance's other segments and the frame's other meshes draw,
// and the refusal is reported once however many frames meet the shader.
TEST_F(RenderMeshInstanceGLTest, AShaderOfMoreStreamsThanADrawTakesIsRefusedAndTheFrameGoesOn)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            ForgetRefusedShadersForTests();
            ASSERT_NO_FATAL_FAILURE(drawUntilProgramsAreReady());
            // The fixture's shader with 33 streams: its position stream and
            // 32 more of the same.
            PEffectVariant wide;
            ASSERT_EQ(wide.m_sceneRenderPasses.resize(1), PE_NO_ERROR);
            wide.m_sceneRenderPasses[0].m_passType = m_opaque;
            ASSERT_EQ(wide.m_sceneRenderPasses[0].m_shaders.resize(1), PE_NO_ERROR);
            PShader& wideShader = wide.m_sceneRenderPasses[0].m_shaders[0];
            wideShader = shader();
            for (int i = 0; i < 32; ++i)
            {
                ASSERT_EQ(wideShader.m_streamDefinitionsForPasses.add(
                              shader().m_streamDefinitionsForPasses[0]),
                          PE_NO_ERROR);
            }
            ASSERT_EQ(wideShader.m_streamDefinitionsForPasses.getCount(), 33u);
            wide.m_untweakableShaderParameterDefinitions =
                m_variant.m_untweakableShaderParameterDefinitions;
            wide.m_untweakableParameterBufferSize = m_variant.m_untweakableParameterBufferSize;
            PMaterial wideMaterial{&wide, nullptr};

            // The fixture's mesh over the whole window with the wide shader
            // alone; a mesh of two segments, the first over the whole window
            // with the wide shader, the second over the right half with the
            // fixture's.
            Plinth::PGeometry::PMaterialSet wideOnly;
            ASSERT_EQ(wideOnly.m_materials.resize(1), PE_NO_ERROR);
            wideOnly.m_materials[0] = &wideMaterial;
            PMeshInstance refused(&m_mesh);
            refused.m_materialSet = &wideOnly;
            PMesh twoSegments;
            ASSERT_EQ(twoSegments.m_meshSegments.resize(2), PE_NO_ERROR);
            for (Plinth::PGeometry::PMeshSegment& segment : twoSegments.m_meshSegments)
            {
                segment.m_primitiveType = Plinth::PGeometry::PRIMITIVE_TRIANGLE_STRIP;
                ASSERT_EQ(segment.m_vertexData.add(Plinth::PGeometry::PDataBlockGL()), PE_NO_ERROR);
            }
            twoSegments.m_meshSegments[1].m_materialIndex = 1;
            ASSERT_TRUE(Fill(twoSegments.m_meshSegments[0].m_vertexData[0], 8,
                             PRenderDataTypeId::Vertex, 1, {-1, -1, 1, -1, -1, 1, 1, 1}));
            ASSERT_TRUE(Fill(twoSegments.m_meshSegments[1].m_vertexData[0], 8,
                             PRenderDataTypeId::Vertex, 1, {0, -1, 1, -1, 0, 1, 1, 1}));
            Plinth::PGeometry::PMaterialSet mixed;
            ASSERT_EQ(mixed.m_materials.resize(2), PE_NO_ERROR);
            mixed.m_materials[0] = &wideMaterial;
            mixed.m_materials[1] = &m_material;
            PMeshInstance half(&twoSegments);
            half.m_materialSet = &mixed;

            PlinthTest::PrintCapture capture;
            for (int frame = 0; frame < 3; ++frame)
            {
                SCOPED_TRACE(frame);
                const size_t earlier = recorded().size();
                EXPECT_EQ(RenderMeshInstance(m_renderer, &refused, nullptr, nullptr, 0),
                          PE_NO_ERROR);
                EXPECT_EQ(RenderMeshInstance(m_renderer, &half, nullptr, nullptr, 0), PE_NO_ERROR);
                // The second segment's draw alone, holding only its own
                // block. Whatever was recorded is played, which lowers the
                // counters it raised.
                const std::vector<PRenderCommand> all = recorded();
                const std::vector<PRenderCommand> commands(all.begin() + earlier, all.end());
                EXPECT_EQ(commands.size(), 1u);
                EXPECT_TRUE(!commands.empty() && commands[0].getStateRecord().m_segment ==
                                                     &twoSegments.m_meshSegments[1]);
                EXPECT_EQ(UseCount(m_mesh.m_meshSegments[0].m_vertexData[0]), 0);
                EXPECT_EQ(UseCount(twoSegments.m_meshSegments[0].m_vertexData[0]), 0);
                EXPECT_EQ(UseCount(twoSegments.m_meshSegments[1].m_vertexData[0]), 1);

                const std::vector<uint32_t> pixels = m_scene.play(commands);
                ASSERT_EQ(pixels.size(), 32u * 32u);
                EXPECT_EQ(DrawGLTestScene::pixel(pixels, 24, 8), kYellow);
                EXPECT_EQ(DrawGLTestScene::pixel(pixels, 24, 24), kYellow);
                EXPECT_EQ(DrawGLTestScene::pixel(pixels, 8, 8), kClearColor);
                EXPECT_EQ(DrawGLTestScene::pixel(pixels, 8, 24), kClearColor);
                EXPECT_EQ(UseCount(twoSegments.m_meshSegments[1].m_vertexData[0]), 0);
            }
            int reports = 0;
            for (const auto& [level, text] : capture.lines())
            {
                if (text.find("A shader reads 33 vertex streams, more than the 32 a draw takes: "
                              "its draws are refused") != std::string::npos)
                {
                    EXPECT_EQ(level, Plinth::PRINT_ERROR);
                    ++reports;
                }
            }
            EXPECT_EQ(reports, 1) << capture.all();

            PRenderThread::getInstance().sync();
            PRenderContextLock lock;
            for (Plinth::PGeometry::PMeshSegment& segment : twoSegments.m_meshSegments)
            {
                segment.m_vertexData[0].releaseBuffers();
            }
        },
        std::chrono::seconds(60));
}

}  // namespace
