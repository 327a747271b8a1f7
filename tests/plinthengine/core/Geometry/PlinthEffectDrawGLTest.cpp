// An effect picks what a draw uses on Mesa's software renderer: the
// material's variant and the requested pass type choose the scene render
// pass, the effect's context switch (an orthographic camera) chooses the
// shader in it, and the quad drawn with that shader's pass shows by its
// colour which one was chosen.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "DrawGLTestScene.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "PlinthString.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "support/ProgramsReady.h"
#include "support/TimeLimit.h"

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using PlinthTest::DrawGLTestScene;

namespace
{

// The colour of (variant, pass type, context variant): red for variant 1,
// green for the transparent pass, blue for the orthographic context.
uint32_t ExpectedColor(uint32_t variant, uint32_t type, uint32_t context)
{
    return 0xFF000000u | (variant != 0 ? 0xFFu : 0u) | (type != 0 ? 0xFF00u : 0u) |
           (context != 0 ? 0xFF0000u : 0u);
}

class EffectDrawGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.isValid()) << m_scene.error();
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        PContextSwitch::RegisterBuiltInSwitches();
        buildEffect();
    }
    void TearDown() override
    {
        PRenderThread::getInstance().sync();
        {
            PRenderContextLock lock;
            for (PShaderFragmentProgram* program : m_programs)
            {
                delete program;
            }
        }
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }

    // The scene's quad pass with a fragment program of one colour.
    PShaderPass makePass(uint32_t color)
    {
        PShaderPass pass = m_scene.plainPass();
        m_sources.emplace_back();
        char source[160];
        std::snprintf(source, sizeof(source),
                      "float4 main() : COLOR\n{\n    return float4(%d.0, %d.0, %d.0, 1.0);\n}\n",
                      (color & 0xFF) != 0, (color & 0xFF00) != 0, (color & 0xFF0000) != 0);
        m_sources.back().set(source);
        auto* program = new PShaderFragmentProgram;
        program->m_source.m_code = &m_sources.back();
        program->m_source.m_entry.set("main");
        m_programs.push_back(program);
        pass.m_fragmentProgram = program;
        pass.m_fragmentParameterLocation = PShaderPassParameterLocationTypes();
        pass.m_fragmentTexParameterLocation = PShaderPassParameterLocationTypes();
        return pass;
    }

    // Two variants with an opaque and a transparent pass each; every pass
    // holds a shader for a perspective and one for an orthographic camera.
    void buildEffect()
    {
        m_effect.m_contextSwitches.add(PContextSwitch::FindObject("ORTHO_CAMERA"));
        for (uint32_t value : {0u, 1u})
        {
            PNodeContext entry;
            ASSERT_EQ(entry.m_packedSwitches.resize(1), PE_NO_ERROR);
            entry.m_packedSwitches[0] = value;
            m_effect.m_contextVariantSwitches.add(entry);
        }
        for (uint32_t v = 0; v < 2; ++v)
        {
            m_variants[v].m_effect = &m_effect;
            m_effect.m_effectVariants.add(&m_variants[v]);
            for (uint32_t t = 0; t < 2; ++t)
            {
                PSceneRenderPass pass;
                pass.m_passType = m_types[t];
                for (uint32_t c = 0; c < 2; ++c)
                {
                    PShader shader;
                    shader.m_passes.add(makePass(ExpectedColor(v, t, c)));
                    pass.m_shaders.add(shader);
                }
                m_variants[v].m_sceneRenderPasses.add(pass);
            }
        }
    }

    // The colour at the window's centre after drawing with what the
    // material's variant and the effect choose for the type and camera.
    uint32_t drawWith(const PMaterial& material, const PSceneRenderPassType* type, float w)
    {
        Vectormath::Scalar::Aos::Vector4 column = m_camera.m_projectionMatrix.getCol3();
        column.setW(w);
        m_camera.m_projectionMatrix.setCol(3, column);
        PMeshDrawContext draw;
        draw.m_camera = &m_camera;
        const PEffectVariant& variant = *material.m_effectVariant;
        PSceneRenderPass* pass = variant.findSceneRenderPassForMaterial(material, type);
        EXPECT_NE(pass, nullptr);
        const int32_t index =
            variant.m_effect->findContextVariantIndex(nullptr, nullptr, nullptr, &draw);
        PShader* shader = pass != nullptr ? pass->getShader(index) : nullptr;
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr)
        {
            return 0;
        }
        PShaderPass& drawn = shader->m_passes[0];
        EXPECT_TRUE(PlinthTest::DrawUntilProgramsMade(m_scene.quadFrame(&drawn),
                                                      PlinthTest::PassBindings(drawn)));
        const std::vector<uint32_t> frame = m_scene.play(
            {m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f), nullptr, 4, &drawn)});
        return DrawGLTestScene::pixel(frame, 16, 16);
    }

    DrawGLTestScene m_scene;
    std::deque<Plinth::PString> m_sources;
    std::vector<PShaderFragmentProgram*> m_programs;
    PSceneRenderPassType* m_types[2] = {PSceneRenderPassType::Find("Opaque"),
                                        PSceneRenderPassType::Find("Transparent")};
    PEffect m_effect;
    PEffectVariant m_variants[2];
    Plinth::PCamera m_camera;
};

TEST_F(EffectDrawGLTest, TheQuadShowsTheChosenVariantPassAndContext)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (uint32_t v = 0; v < 2; ++v)
            {
                const PMaterial material(&m_variants[v], nullptr);
                for (uint32_t t = 0; t < 2; ++t)
                {
                    for (uint32_t c = 0; c < 2; ++c)
                    {
                        SCOPED_TRACE(testing::Message()
                                     << "variant " << v << " type " << t << " orthographic " << c);
                        EXPECT_EQ(drawWith(material, m_types[t], c != 0 ? 1.0f : 0.0f),
                                  ExpectedColor(v, t, c));
                    }
                }
            }
        },
        PlinthTest::kProgramsReadyLimit);
}

TEST_F(EffectDrawGLTest, AMaterialsRemapDrawsTheOtherPass)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PMaterial material(&m_variants[1], nullptr);
            material.m_remapFrom = m_types[0];
            material.m_remapTo = m_types[1];
            EXPECT_EQ(drawWith(material, m_types[0], 0.0f), ExpectedColor(1, 1, 0));
            EXPECT_EQ(drawWith(material, m_types[1], 1.0f), ExpectedColor(1, 1, 1));
        },
        PlinthTest::kProgramsReadyLimit);
}

}  // namespace
