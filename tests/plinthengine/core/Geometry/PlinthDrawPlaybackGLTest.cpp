// Draw records played by the render thread on Mesa's software renderer: a
// Cg program pair compiled from source, vertex and index data blocks bound as
// streams, plain, indexed and instanced draws, the GL state left behind, and
// draws refused because their data would be read past its block.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DrawGLTestScene.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthVertexStreamGL.h"
#include "support/PrintCapture.h"
#include "support/ProgramsReady.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using Plinth::PGeometry::PIndexDataBlockGL;
using PlinthTest::DrawGLTestScene;
using PlinthTest::kClearColor;

constexpr uint32_t kRed = 0xFF0000FFu;  // RGBA bytes read as a little-endian word
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class DrawPlaybackGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.isValid()) << m_scene.error();
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        ASSERT_TRUE(PlinthTest::DrawUntilProgramsMade(m_scene.quadFrame(),
                                                      PlinthTest::PassBindings(m_scene.pass())));
    }
    void TearDown() override
    {
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }

    DrawGLTestScene m_scene;
};

TEST_F(DrawPlaybackGLTest, ATexturedQuadShowsItsTexelsWhereTheyBelong)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // Four vertices as a strip over the whole window; the 2 x 2
            // texture's texels land in the four quarters.
            const std::vector<uint32_t> frame = m_scene.play(
                {m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f), nullptr, 4)});
            ASSERT_EQ(frame.size(), 32u * 32u);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kRed);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 8), kGreen);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 24), kBlue);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 24), kWhite);
        });
}

TEST_F(DrawPlaybackGLTest, AnIndexedTriangleListDrawsItsRangeOfVertices)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // Half size: the quad covers pixels 8 to 23 each way.
            const std::vector<uint32_t> frame = m_scene.play({m_scene.quadDraw(
                m_scene.triangles(), m_scene.segmentBuffer(0.5f), &m_scene.indices(), 6)});
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 9, 9), kRed);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 22, 22), kWhite);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 2, 2), kClearColor);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 29, 16), kClearColor);
        });
}

// The four instances are offset into the four quarters of the window.
void ExpectFourCopies(const std::vector<uint32_t>& frame)
{
    for (const auto& [x, y] : {std::pair{5, 5}, {21, 5}, {5, 21}, {21, 21}})
    {
        EXPECT_EQ(DrawGLTestScene::pixel(frame, x, y), kRed) << x << ", " << y;
        EXPECT_EQ(DrawGLTestScene::pixel(frame, x + 6, y + 6), kWhite) << x << ", " << y;
    }
    EXPECT_EQ(DrawGLTestScene::pixel(frame, 16, 16), kClearColor);
    EXPECT_EQ(DrawGLTestScene::pixel(frame, 1, 1), kClearColor);
}

TEST_F(DrawPlaybackGLTest, FourInstancesWithAnOffsetStreamGiveFourCopies)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PRenderCommand draw = m_scene.quadDraw(
                m_scene.triangles(), m_scene.segmentBuffer(0.25f, true), &m_scene.indices(), 6);
            draw.setID(RENDERCOMMAND_DRAW_INSTANCED);
            draw.setInstanceCount(4);
            ExpectFourCopies(m_scene.play({draw}));
            // The same draw without the driver's instanced calls, one
            // instance after another.
            PCoreGLFunctions& gl = g_coreGLFunctions;
            const auto saved = gl.glDrawElementsInstancedARB;
            gl.glDrawElementsInstancedARB = nullptr;
            ExpectFourCopies(m_scene.play({draw}));
            gl.glDrawElementsInstancedARB = saved;
        });
}

// A pass whose program is still compiling when the frame's wait on compiles
// is spent draws nothing (rather than drawing with whatever GL makes of the
// other stage alone), and draws once its program is ready.
TEST_F(DrawPlaybackGLTest, APassWhoseProgramIsStillCompilingDrawsNothing)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            const std::vector<uint32_t> drawn = m_scene.play(
                {m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f), nullptr, 4)});
            EXPECT_EQ(DrawGLTestScene::pixel(drawn, 8, 8), kRed);

            Plinth::PString code;
            code.set((std::string(m_scene.fragmentProgram().m_source.m_code->c_str()) +
                      "\n// another program\n")
                         .c_str());
            PShaderFragmentProgram compiling = m_scene.fragmentProgram();
            compiling.m_source.m_code = &code;
            PShaderPass pass = m_scene.pass();
            pass.m_fragmentProgram = &compiling;
            const PRenderCommand draw =
                m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f), nullptr, 4, &pass);
            PCgBindingGL::StartRunForTests(0);
            std::vector<uint32_t> frame = m_scene.play({draw});
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kClearColor);
            EXPECT_TRUE(compiling.m_binding.isPending());

            // Later frames draw it once the worker has compiled it.
            PCgBindingGL::StartRunForTests();
            do
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                frame = m_scene.play({draw});
            } while (compiling.m_binding.isPending());
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 8, 8), kRed);
            EXPECT_FALSE(compiling.m_binding.isPending());
            EXPECT_NE(compiling.m_binding.getProgram(), nullptr);
        },
        PlinthTest::kProgramsReadyLimit);
}

// What the GL context holds after a list, read on the render thread.
struct GLStateAfterPlayback
{
    bool m_blend = true;
    bool m_cullFace = true;
    bool m_depthTest = false;
    GLboolean m_colorMask[4] = {};
    GLint m_enabledArrays = -1;
    GLint m_divisors = -1;
    GLint m_pipeline = -1;
    GLint m_texture = -1;
};

void ReadState(PRenderCallArguments* arguments)
{
    auto& state = *reinterpret_cast<GLStateAfterPlayback*>(arguments->m_user);
    state.m_blend = glIsEnabled(GL_BLEND) != GL_FALSE;
    state.m_cullFace = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    state.m_depthTest = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    glGetBooleanv(GL_COLOR_WRITEMASK, state.m_colorMask);
    state.m_enabledArrays = 0;
    state.m_divisors = 0;
    for (GLuint attribute = 0; attribute < 16; ++attribute)
    {
        GLint value = 0;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        state.m_enabledArrays += value;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &value);
        state.m_divisors += value;
    }
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &state.m_pipeline);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &state.m_texture);
}

TEST_F(DrawPlaybackGLTest, AfterADrawTheContextIsBackAtTheCachedBaseline)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // The pass blends additively, culls nothing it draws and writes no
            // alpha; all of it is its own and must not outlive the list.
            PShaderPassStateGL& state = m_scene.pass().m_state;
            state.m_importantState = 0x1 | 0x10 | 0x80;
            state.m_flags = (0x18F & ~0x8u) | 0x40 | 0x200;
            state.m_blendSourceColor = state.m_blendSourceAlpha = GL_ONE;
            state.m_blendDestinationColor = state.m_blendDestinationAlpha = GL_ONE;
            state.m_cullFaceMode = 0;  // front faces: the strip faces the viewer
            PRenderCommand draw = m_scene.quadDraw(
                m_scene.triangles(), m_scene.segmentBuffer(0.25f, true), &m_scene.indices(), 6);
            draw.setID(RENDERCOMMAND_DRAW_INSTANCED);
            draw.setInstanceCount(4);
            GLStateAfterPlayback after;
            PRenderCommand read = {};
            PCallCommand::encode(read, &ReadState, &after);
            m_scene.play({draw, read});
            EXPECT_EQ(after.m_blend, (PGLStateCache.m_flags & PASSFLAG_BLEND) != 0);
            EXPECT_EQ(after.m_cullFace, (PGLStateCache.m_flags & PASSFLAG_CULL_FACE) != 0);
            EXPECT_TRUE(after.m_depthTest);
            for (GLboolean channel : after.m_colorMask)
            {
                EXPECT_EQ(channel, GL_TRUE);
            }
            EXPECT_EQ(after.m_enabledArrays, 0);
            EXPECT_EQ(after.m_divisors, 0);
            EXPECT_EQ(after.m_pipeline, 0);
            EXPECT_EQ(after.m_texture, 0);

            // A list that ends on the draw leaves the same, and the next
            // pass draws unblended over it.
            const std::vector<uint32_t> frame =
                m_scene.play({draw, m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f),
                                                     nullptr, 4, &m_scene.plainPass())});
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 16, 8), kGreen);
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 5, 5), kRed);
            EXPECT_EQ(PRenderInterfaceGL::getInstance().getInstancedStreams().getActiveCount(), 0u);
        });
}

// Damage to the index block or its stream, and the report it gives.
struct RefusedDraw
{
    const char* name;
    void (*damage)(DrawGLTestScene& scene, uint32_t& count);
    const char* report;
};

const RefusedDraw kRefusedDraws[] = {
    {"indices past the vertex block",
     [](DrawGLTestScene& scene, uint32_t&) { scene.indices().m_maximumIndex = 4; },
     "vertex streams hold 4"},
    {"more indices than the index block holds",
     [](DrawGLTestScene&, uint32_t& count) { count = 7; }, "reach past the index data block"},
    {"unknown index type",
     [](DrawGLTestScene& scene, uint32_t&) { scene.indices().m_type = Plinth::PTYPEID_UNSET; },
     "index type 52"},
    {"unknown element type",
     [](DrawGLTestScene& scene, uint32_t&)
     { scene.quad().m_streams[1].m_type = Plinth::PTYPEID_UNSET; },
     "element type 52"},
    // Without a buffer GL would read the stream's offset as an address.
    {"stream slot past the block's slots",
     [](DrawGLTestScene& scene, uint32_t&) { scene.setStreamSlot(5); }, "vertex streams hold 0"},
    {"vertex block shorter than its stride says",
     [](DrawGLTestScene& scene, uint32_t&) { scene.quad().m_stride = 32; },
     "vertex streams hold 2"},
};

TEST_F(DrawPlaybackGLTest, ADrawThatWouldReadPastItsDataIsRefusedWithAReport)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (const RefusedDraw& row : kRefusedDraws)
            {
                SCOPED_TRACE(row.name);
                uint32_t count = 6;
                row.damage(m_scene, count);
                PlinthTest::PrintCapture capture;
                const std::vector<uint32_t> frame = m_scene.play({m_scene.quadDraw(
                    m_scene.triangles(), m_scene.segmentBuffer(1.0f), &m_scene.indices(), count)});
                m_scene.resetLayout();
                EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, row.report)) << capture.all();
                for (uint32_t value : frame)
                {
                    ASSERT_EQ(value, kClearColor);
                }
            }
            // The undamaged draw still draws.
            const std::vector<uint32_t> frame = m_scene.play({m_scene.quadDraw(
                m_scene.triangles(), m_scene.segmentBuffer(1.0f), &m_scene.indices(), 6)});
            EXPECT_EQ(DrawGLTestScene::pixel(frame, 24, 24), kWhite);
        });
}

}  // namespace

namespace
{

// Two per-instance streams that read one buffer, fed one instance at a time:
// the first maps the buffer, the second reads the same mapping, and a stream
// left behind by the one that mapped it maps the buffer anew.
TEST(InstancedStreamsGLTest, StreamsOfOneBufferShareOneMapping)
{
    DrawGLTestScene scene;
    ASSERT_TRUE(scene.isValid()) << scene.error();
    // The test binds the pass itself, in the render thread's place.
    PlinthTest::RenderThreadStandInGuard renderThread;
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    PPlaybackContextGL context(renderInterface);
    ASSERT_EQ(scene.pass().bindPrograms(context), PE_NO_ERROR);
    const Plinth::PArray<PCgParameterGL>& records = scene.vertexProgram().m_binding.getRecords();
    CGparameter first = records[2].m_parameter;   // "offset"
    CGparameter second = records[1].m_parameter;  // "IN.uv"
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const PShaderParameterCaptureBufferStream binding{&scene.offsets(),
                                                      &scene.offsets().m_streams[0], 0};
    PStreamDescriptionGL stream;
    ASSERT_TRUE(PDrawPlaybackGL::DescribeStream(binding, stream));
    ASSERT_TRUE(stream.m_perInstance);
    ASSERT_TRUE(renderInterface.bindStreamOrInstance(first, stream));
    ASSERT_TRUE(renderInterface.bindStreamOrInstance(second, stream));
    EXPECT_EQ(renderInterface.getInstancedStreams().getActiveCount(), 2u);

    const auto isMapped = [&]
    {
        GLint mapped = 0;
        renderInterface.bindVertexBuffer(scene.offsets().getGLBuffer(0));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
        return mapped != 0;
    };
    const auto recordOf = [&](CGparameter parameter)
    {
        for (const PInstancedStreamGL* record = renderInterface.getInstancedStreams().getActive();
             record != nullptr; record = record->m_next)
        {
            if (record->m_parameter == parameter)
            {
                return record;
            }
        }
        return static_cast<const PInstancedStreamGL*>(nullptr);
    };
    EXPECT_FALSE(renderInterface.prepareInstancing(false));
    ASSERT_NE(recordOf(first), nullptr);
    ASSERT_NE(recordOf(second), nullptr);
    EXPECT_NE(recordOf(first)->m_mappedBase, nullptr);
    EXPECT_EQ(recordOf(first)->m_mappedBase, recordOf(second)->m_mappedBase);
    EXPECT_EQ(recordOf(first)->m_mappedHere + recordOf(second)->m_mappedHere, 1);
    EXPECT_TRUE(isMapped());

    CGparameter mapper = recordOf(first)->m_mappedHere != 0 ? first : second;
    CGparameter borrower = mapper == first ? second : first;
    renderInterface.unbindStream(mapper);
    EXPECT_FALSE(isMapped());
    ASSERT_NE(recordOf(borrower), nullptr);
    EXPECT_EQ(recordOf(borrower)->m_mappedBase, nullptr);
    EXPECT_FALSE(renderInterface.prepareInstancing(false));
    EXPECT_EQ(recordOf(borrower)->m_mappedHere, 1);
    EXPECT_TRUE(isMapped());
    renderInterface.unbindStream(borrower);
    EXPECT_FALSE(isMapped());
    EXPECT_EQ(renderInterface.getInstancedStreams().getActiveCount(), 0u);
    PShaderPassGL::unbindPrograms(context);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Indexed draws of blocks that have nothing to draw from, and the repeated
// instanced form with no instance.
TEST(IndexedDrawGLTest, BlocksWithoutABufferDrawNothing)
{
    DrawGLTestScene scene;
    ASSERT_TRUE(scene.isValid()) << scene.error();
    PRenderContextLock lock;
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    renderInterface.bindIndexBuffer(0);
    PIndexDataBlockGL unallocated;
    unallocated.m_type = Plinth::PTYPEID_INDEX16;
    unallocated.m_elementCount = 6;
    unallocated.m_dataSize = 12;
    PIndexBufferDescriptionGL indices;
    EXPECT_FALSE(PDrawPlaybackGL::DescribeIndices(unallocated, 0, indices));
    // A slot the block does not have names no buffer.
    ASSERT_TRUE(PDrawPlaybackGL::DescribeIndices(scene.indices(), 3, indices));
    EXPECT_EQ(indices.m_buffer, 0u);
    EXPECT_EQ(renderInterface.drawIndexedPrimitives(2, 6, indices), 0u);
    EXPECT_EQ(renderInterface.drawIndexedInstancedPrimitives(2, 6, indices, 3), 0u);
    EXPECT_EQ(renderInterface.getBoundIndexBuffer(), 0u);

    PCoreGLFunctions& gl = g_coreGLFunctions;
    const auto saved = gl.glDrawElementsInstancedARB;
    gl.glDrawElementsInstancedARB = nullptr;
    ASSERT_TRUE(PDrawPlaybackGL::DescribeIndices(scene.indices(), 0, indices));
    EXPECT_EQ(renderInterface.drawIndexedInstancedPrimitives(2, 6, indices, 0), 1u);
    gl.glDrawElementsInstancedARB = saved;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The element formats GL reads streams and indices with, by PTypeID.
TEST(ElementFormatGLTest, TypesMapToTheirComponentsAndIndexTypesToTheirSizes)
{
    struct Row
    {
        uint32_t type;
        GLenum glType;
        uint32_t components;
    };
    const Row rows[] = {
        {0, GL_FLOAT, 1}, {7, GL_HALF_FLOAT, 4},     {13, GL_UNSIGNED_SHORT, 2}, {22, GL_SHORT, 3},
        {39, GL_BYTE, 4}, {47, GL_UNSIGNED_BYTE, 4}, {48, GL_FLOAT, 12},         {49, GL_FLOAT, 0},
        {50, GL_INT, 1},  {51, GL_FLOAT, 0},         {52, GL_FLOAT, 0},          {255, GL_FLOAT, 0},
    };
    for (const Row& row : rows)
    {
        const PElementFormatGL format = GetElementFormatGL(row.type);
        EXPECT_EQ(format.m_componentCount, row.components) << row.type;
        if (row.components != 0)
        {
            EXPECT_EQ(format.m_type, row.glType) << row.type;
        }
    }
    GLenum type = 0;
    uint32_t size = 0;
    ASSERT_TRUE(GetIndexTypeGL(8, type, size));
    EXPECT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_INT));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(GetIndexTypeGL(12, type, size));
    EXPECT_EQ(size, 2u);
    ASSERT_TRUE(GetIndexTypeGL(16, type, size));
    EXPECT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_FALSE(GetIndexTypeGL(52, type, size));
    EXPECT_FALSE(GetIndexTypeGL(9, type, size));
    // Whole elements inside a block: 64 bytes of 16-byte vertices hold 4 of
    // 8 bytes, 3 of 24 bytes (the last one's 24 bytes end at 56).
    EXPECT_EQ(CountReadableElements(64, 8, 16), 4u);
    EXPECT_EQ(CountReadableElements(64, 24, 16), 3u);
    EXPECT_EQ(CountReadableElements(7, 8, 16), 0u);
    EXPECT_EQ(CountReadableElements(8, 8, 0), kUnlimitedElements);
}

}  // namespace
