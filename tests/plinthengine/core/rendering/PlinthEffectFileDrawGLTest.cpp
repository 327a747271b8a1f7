// An effect read from an asset file chooses what a draw uses: the file holds
// two variants, each with an opaque and a transparent scene render pass, and
// the camera context switch with a shader per context variant in every pass;
// each shader's one pass carries its own Cg programs, whose fragment program
// paints one colour. A quad drawn through the renderer on Mesa's software
// renderer shows by its colour which variant, pass type and context variant
// were chosen. Files of either byte order and pointer width draw the same;
// a 32-bit writer's file also chooses the same shaders.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Camera/PlinthCameraOrthographic.h"
#include "Engine/PlinthEngine.h"
#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "RendererGLTestSupport.h"
#include "content/assetfile/EffectClusterFile.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthShader.h"
#include "rendering/gl/PlinthShaderProgramGL.h"
#include "sprite/PlinthUtilitySprite.h"
#include "support/PrintCapture.h"
#include "support/ProgramsReady.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth::PRendering;
using namespace PlinthAssetFile;
using Plinth::PE_NO_ERROR;

// Side of the square GL test context and of the renderer's viewport, in pixels; ReadCentre samples
// pixel (16, 16), which lies inside the quad.
constexpr int kSize = 32;
// The two buffer sizes handed to RendererGLTest::OwnedRenderer in SetUp, in bytes.
constexpr uint32_t kCaptureBytes = 65536;
constexpr uint32_t kCommandBytes = 16 * 72 * 8;
// Indexed by the pass-type number t used throughout: 0 is the opaque pass, 1 the transparent one.
// The same names are written into the effect and looked up with PSceneRenderPassType::Find, so the
// two must match.
const char* const kTypes[2] = {"Opaque", "Transparent"};

// The colour of (variant, pass type, context variant) as glReadPixels gives
// it: red for variant 1, green for the transparent pass, blue for the
// orthographic camera.
uint32_t ExpectedColor(uint32_t variant, uint32_t type, uint32_t context)
{
    // glReadPixels with GL_RGBA and GL_UNSIGNED_BYTE stores the bytes R, G, B, A in that order, so
    // read as one uint32_t on a little-endian host red is the low byte and alpha the high one.
    // Alpha is always 0xFF because every fragment program returns 1.0 for it. For example, variant
    // 1 in the transparent pass with a perspective camera gives 0xFF000000 | 0xFF | 0xFF00 =
    // 0xFF00FFFF.
    return 0xFF000000u | (variant != 0 ? 0xFFu : 0u) | (type != 0 ? 0xFF00u : 0u) |
           (context != 0 ? 0xFF0000u : 0u);
}

// The sprite module's unit quad stretched over the whole viewport.
constexpr const char* kVertexSource = R"(
float4 main(float2 corner : POSITION) : POSITION
{
    return float4(corner * 2.0, 0.0, 1.0);
}
)";

// Turns a packed colour back into 0/1 channels: each test gives a bool, which is promoted to int
// for %d. 0xFF00FFFF becomes "return float4(1.0, 1.0, 0.0, 1.0);". The second test compares loaded
// program text with this string, so the format must stay identical for both uses. The result is
// well under 128 bytes.
std::string FragmentSource(uint32_t color)
{
    char source[128];
    std::snprintf(source, sizeof(source),
                  "float4 main() : COLOR\n{\n    return float4(%d.0, %d.0, %d.0, 1.0);\n}\n",
                  (color & 0xFF) != 0, (color & 0xFF00) != 0, (color & 0xFF0000) != 0);
    return source;
}

// The nested loops build 2 variants × 2 scene passes × 2 shaders, each painting its own colour.
// Shaders are pushed in context-variant order, so shader c of a scene pass is the one for context
// variant c. Context variant c holds switch value c for ORTHO_CAMERA, so index 1 is the
// orthographic one.
EffectDescription TwoVariantEffect()
{
    EffectDescription effect;
    effect.effectFile = "choice.cgfx";
    effect.contextSwitches = {"ORTHO_CAMERA"};
    effect.contextVariants = {{0}, {1}};
    for (uint32_t v = 0; v < 2; ++v)
    {
        EffectVariant variant;
        for (uint32_t t = 0; t < 2; ++t)
        {
            EffectScenePass scenePass;
            scenePass.type = kTypes[t];
            for (uint32_t c = 0; c < 2; ++c)
            {
                EffectShaderPass pass;
                pass.vertex.source = kVertexSource;
                pass.fragment.source = FragmentSource(ExpectedColor(v, t, c));
                // Binds the vertex program's "corner" input to the mesh's Vertex stream as two
                // floats.
                pass.streams = {{"corner", "Vertex", Plinth::PTYPEID_FLOAT2}};
                pass.state = OpaqueCopyState();
                // One shader with a single pass; its position in scenePass.shaders is c.
                scenePass.shaders.push_back({{pass}});
            }
            variant.passes.push_back(scenePass);
        }
        effect.variants.push_back(variant);
    }
    return effect;
}

// Runs on the render thread when the recorded call is replayed. m_user points at the extra bytes
// reserved by recordFunctionCall, into which drawFrame wrote the address of its local pixel. The
// read therefore lands in that local, which stays valid only because drawFrame syncs the render
// thread before returning.
void ReadCentre(PRenderCallArguments* arguments)
{
    uint32_t* pixel = *reinterpret_cast<uint32_t* const*>(arguments->m_user);
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

class EffectFileDrawGLTest : public testing::Test
{
protected:
    // The engine is started once for the whole suite; each test then brings up its own GL
    // interface, render thread and renderer in SetUp.
    static void SetUpTestSuite() { ASSERT_EQ(Plinth::InitializeEngine(), PE_NO_ERROR); }
    static void TearDownTestSuite() { Plinth::TerminateEngine(); }

    // Initialisation order: the GL render interface under the context lock, then the render
    // thread, then the renderer that records for it, then the sprite quad that every draw uses.
    // TearDown undoes these in reverse.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        {
            PRenderContextLock lock;
            const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
            ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
        }
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        m_renderer = std::make_unique<RendererGLTest::OwnedRenderer>(kCaptureBytes, kCommandBytes);
        ASSERT_EQ(m_renderer->initializeResult(), PE_NO_ERROR);
        m_quad = Plinth::PSprite::PUtilitySprite::GetInstance()->createQuadMesh();
        ASSERT_NE(m_quad, nullptr);
    }
    void TearDown() override
    {
        // The render thread is synced before the renderer is destroyed, so no recorded work still
        // refers to it.
        PRenderThread::getInstance().sync();
        m_renderer.reset();
        PRenderThread::getInstance().terminate();
        m_objects->destroy(0);
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(Plinth::kClusterDestroyFree);
        }
        Plinth::PSprite::PUtilitySprite::GetInstance()->releaseQuadMesh();
        PRenderContextLock lock;
        PRenderInterfaceGL::getInstance().terminate();
        // Clears the cached GL state, so the next test's fresh context does not start from state
        // recorded against this one.
        PGLStateCache = PGLStateCacheRecord{};
    }

    // Writes the effect and loads it; its effect object.
    PEffect* load(ByteOrder order, uint32_t width)
    {
        // Each call replaces the previous cluster, so an effect pointer returned earlier no longer
        // holds after the next load.
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(Plinth::kClusterDestroyFree);
            m_cluster = nullptr;
        }
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("choice.cgfx.plinth");
        WriteClusterFile(BuildEffectCluster(TwoVariantEffect(), order, width), path);
        PlinthTest::PrintCapture capture;
        // Engine prints during the load are captured and shown only if a check fails.
        PResultCheck(Plinth::PCluster::LoadAssetFile(&m_cluster, path.c_str()), capture);
        if (m_cluster == nullptr)
        {
            return nullptr;
        }
        // Runs only on a loaded cluster; its result is checked the same way.
        PResultCheck(m_cluster->fixInstancesAfterLoading(), capture);
        Plinth::PClusterObjectIterator it(*m_cluster, PEffect::GetClassDescriptor());
        // The file holds one effect; null if none was found.
        return it.isDone() ? nullptr : static_cast<PEffect*>(it.getObject());
    }
    static void PResultCheck(Plinth::PResult result, PlinthTest::PrintCapture& capture)
    {
        EXPECT_EQ(result, PE_NO_ERROR) << capture.all();
    }

    // The shader the renderer would choose for a material of the variant.
    static PShader* Choose(PEffectVariant& variant, uint32_t type, const Plinth::PCamera& camera)
    {
        // Mirrors the renderer's choice without drawing. The scene pass is found by type name for
        // a throwaway material. The context variant index comes from a draw context whose only
        // field set is the camera, so the camera's projection alone decides the ORTHO_CAMERA
        // switch. The result is null when the variant has no pass of that type.
        const PMaterial material(&variant, nullptr);
        PSceneRenderPass* pass = variant.findSceneRenderPassForMaterial(
            material, PSceneRenderPassType::Find(kTypes[type]));
        PMeshDrawContext draw;
        draw.m_camera = &camera;
        const int32_t index =
            variant.m_effect->findContextVariantIndex(nullptr, nullptr, nullptr, &draw);
        return pass != nullptr ? pass->getShader(index) : nullptr;
    }

    // The centre pixel of the quad drawn with a material of the variant, in
    // the first frame that has the chosen shader's programs made.
    uint32_t draw(PEffectVariant& variant, uint32_t type, Plinth::PCamera& camera)
    {
        // The guard is needed because PassBindings reads m_passes[0].
        const PShader* shader = Choose(variant, type, camera);
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr || shader->m_passes.getCount() == 0)
        {
            return 0;
        }
        uint32_t pixel = 0;
        // DrawUntilProgramsMade keeps calling the lambda, one whole frame each time, until that
        // pass's programs exist. pixel keeps the last frame's read, so it comes from a frame drawn
        // with the programs made.
        EXPECT_TRUE(PlinthTest::DrawUntilProgramsMade(
            [&]
            {
                pixel = drawFrame(variant, type, camera);
                return true;
            },
            PlinthTest::PassBindings(shader->m_passes[0])));
        return pixel;
    }

    // The centre pixel of one frame of the quad drawn with a material of the
    // variant.
    uint32_t drawFrame(PEffectVariant& variant, uint32_t type, Plinth::PCamera& camera)
    {
        // A new material, material set and mesh instance are made in m_objects on every frame.
        // They pile up until the test swaps m_objects after each file.
        PMaterial* material = variant.createMaterial(m_objects.get());
        EXPECT_NE(material, nullptr);
        auto* materials =
            m_objects->create(1, Plinth::PGeometry::PMaterialSet::GetClassDescriptor());
        EXPECT_NE(materials, nullptr);
        if (material == nullptr || materials == nullptr)
        {
            return 0;
        }
        auto* set = Plinth::PFromBase<Plinth::PGeometry::PMaterialSet>(materials);
        EXPECT_EQ(set->m_materials.resize(1), PE_NO_ERROR);
        set->m_materials[0] = material;
        PMeshInstance* instance = CreateMeshInstance(m_objects.get(), m_quad);
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr)
        {
            return 0;
        }
        instance->m_materialSet = set;

        PRenderer& renderer = **m_renderer;
        uint32_t pixel = 0;
        renderer.setCamera(&camera);
        // Grey clear: every channel of an expected colour is 0 or 0xFF, so a missed quad cannot
        // match any of them.
        EXPECT_EQ(renderer.setClearColor(0.25f, 0.25f, 0.25f, 1.0f), PE_NO_ERROR);
        EXPECT_EQ(renderer.beginScene(CLEAR_COLOR_AND_DEPTH), PE_NO_ERROR);
        EXPECT_EQ(renderer.setViewport(0, 0, kSize, kSize), PE_NO_ERROR);
        // Set before RenderMeshInstance so the renderer picks the scene pass of this type from the
        // material's variant.
        renderer.m_sceneRenderPassType = PSceneRenderPassType::Find(kTypes[type]);
        EXPECT_EQ(RenderMeshInstance(renderer, instance, set, nullptr, 0), PE_NO_ERROR)
            << Plinth::PError::GetLastError();
        void* extra = nullptr;
        // The read is recorded after the quad and before endScene, so it sees the drawn frame. The
        // reserved bytes are filled after recording and become ReadCentre's m_user on replay.
        EXPECT_EQ(renderer.recordFunctionCall(&ReadCentre, sizeof(uint32_t*), &extra), PE_NO_ERROR);
        *static_cast<uint32_t**>(extra) = &pixel;
        EXPECT_EQ(renderer.endScene(), PE_NO_ERROR);
        EXPECT_EQ(renderer.submit(), PE_NO_ERROR);
        // Waits for the render thread, so ReadCentre has written the local pixel before it is
        // returned.
        EXPECT_EQ(renderer.flushAndSyncRenderThread(), PE_NO_ERROR);
        return pixel;
    }

    // A camera of either projection: orthographic, or one whose projection
    // says perspective to the camera switch.
    static Plinth::PCameraOrthographic Camera(bool orthographic)
    {
        // Both kinds are built from an orthographic camera. Only the w entry of projection column
        // 3 is changed: 1 as in an orthographic projection, or 0 as in a perspective one. That
        // entry is what the camera switch reads here.
        Plinth::PCameraOrthographic camera;
        camera.updateProjectionMatrix();
        Vectormath::Scalar::Aos::Vector4 column = camera.m_projectionMatrix.getCol3();
        column.setW(orthographic ? 1.0f : 0.0f);
        camera.m_projectionMatrix.setCol(3, column);
        return camera;
    }

    // The 32×32 GL context; SetUp fails the test if it could not be made.
    PlinthTest::GLTestContext m_gl{kSize, kSize};
    std::unique_ptr<RendererGLTest::OwnedRenderer> m_renderer;
    Plinth::PGeometry::PMesh* m_quad = nullptr;
    Plinth::PCluster* m_cluster = nullptr;
    // Materials, material sets and mesh instances of the draws.
    std::unique_ptr<Plinth::PCluster> m_objects = std::make_unique<Plinth::PCluster>();
};

TEST_F(EffectFileDrawGLTest, TheQuadShowsTheVariantPassTypeAndContextVariantChosen)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // With 8-byte pointers the native width and 4 differ. Each of the 2 widths × 2 byte
            // orders loads the file and checks all 8 combinations, 32 draws in total, within one
            // time limit.
            for (const uint32_t width : {uint32_t(sizeof(void*)), 4u})
            {
                for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
                {
                    SCOPED_TRACE(order == ByteOrder::BIG ? "big-endian" : "little-endian");
                    SCOPED_TRACE(testing::Message() << width << "-byte pointers");
                    PEffect* effect = load(order, width);
                    ASSERT_NE(effect, nullptr);
                    ASSERT_EQ(effect->m_effectVariants.getCount(), 2u);
                    for (uint32_t v = 0; v < 2; ++v)
                    {
                        for (uint32_t t = 0; t < 2; ++t)
                        {
                            for (uint32_t c = 0; c < 2; ++c)
                            {
                                SCOPED_TRACE(testing::Message() << "variant " << v << " type " << t
                                                                << " orthographic " << c);
                                Plinth::PCameraOrthographic camera = Camera(c != 0);
                                EXPECT_EQ(draw(*effect->m_effectVariants[v], t, camera),
                                          ExpectedColor(v, t, c));
                            }
                        }
                    }
                    // The materials in m_objects refer to this file's variants. They are freed,
                    // after the render thread is done with them, before the next load destroys the
                    // cluster holding those variants.
                    PRenderThread::getInstance().sync();
                    m_objects->destroy(0);
                    m_objects = std::make_unique<Plinth::PCluster>();
                }
            }
        },
        PlinthTest::kProgramsReadyLimit);
}

// No drawing, so no programs need to be made. It checks only the selection and the loaded data:
// the chosen shader's one fragment program carries exactly the source TwoVariantEffect wrote for
// it, and the shader has one stream definition.
TEST_F(EffectFileDrawGLTest, AFileOfFourBytePointersChoosesTheSameShaders)
{
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        SCOPED_TRACE(order == ByteOrder::BIG ? "big-endian" : "little-endian");
        PEffect* effect = load(order, 4);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->m_effectVariants.getCount(), 2u);
        for (uint32_t v = 0; v < 2; ++v)
        {
            for (uint32_t t = 0; t < 2; ++t)
            {
                for (uint32_t c = 0; c < 2; ++c)
                {
                    SCOPED_TRACE(testing::Message()
                                 << "variant " << v << " type " << t << " orthographic " << c);
                    PShader* shader = Choose(*effect->m_effectVariants[v], t, Camera(c != 0));
                    ASSERT_NE(shader, nullptr);
                    ASSERT_EQ(shader->m_passes.getCount(), 1u);
                    const PShaderFragmentProgram* program = shader->m_passes[0].m_fragmentProgram;
                    ASSERT_NE(program, nullptr);
                    EXPECT_EQ(std::string(program->m_source.m_code->c_str()),
                              FragmentSource(ExpectedColor(v, t, c)));
                    EXPECT_EQ(shader->m_streamDefinitionsForPasses.getCount(), 1u);
                }
            }
        }
    }
}

}  // namespace
