// A pass that names a program it cannot use draws nothing, on Mesa's software
// renderer: a program the compiler refuses leaves the window as a pending
// one does, rather than drawn with the other stage and the fixed function;
// the refusal is reported once however many frames draw the pass, and a
// pass of good programs drawn after it in the same list still draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DrawGLTestScene.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthCgGL.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using PlinthTest::DrawGLTestScene;
using PlinthTest::kClearColor;

constexpr uint32_t kRed = 0xFF0000FFu;  // RGBA bytes read as a little-endian word
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Each reads a name nothing declares, ending in the row's name: the texts
// differ from row to row, so that every row's program is refused, and
// reported, afresh.
constexpr const char* kBrokenVertexSource = R"(
float4 main(float4 position : POSITION) : POSITION
{
    return position * undeclaredScale%s;
}
)";
constexpr const char* kBrokenFragmentSource = R"(
float4 main() : COLOR
{
    return undeclaredColour%s;
}
)";

struct BrokenStages
{
    const char* m_name;
    bool m_vertex;
    bool m_fragment;
};

void PrintTo(const BrokenStages& row, std::ostream* out)
{
    *out << row.m_name;
}

// clang-format off
const BrokenStages kBrokenStages[] = {
    {"TheVertexProgram",         true,  false},  // 0
    {"TheFragmentProgram",       false, true},   // 1
    {"BothPrograms",             true,  true},   // 2
};
// clang-format on

std::string Named(const char* format, const char* name)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, name);
    return text;
}

class UnusableProgramGLTest : public testing::TestWithParam<BrokenStages>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scene.isValid()) << m_scene.error();
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
        PCgBindingGL::StartRunForTests();
    }
    void TearDown() override
    {
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
    }

    DrawGLTestScene m_scene;
};

TEST_P(UnusableProgramGLTest, APassWhoseProgramFailedToCompileDrawsNothing)
{
    const BrokenStages& row = GetParam();
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // The scene's pass with the broken programs in place of its own.
            Plinth::PString vertexCode;
            Plinth::PString fragmentCode;
            vertexCode.set(Named(kBrokenVertexSource, row.m_name).c_str());
            fragmentCode.set(Named(kBrokenFragmentSource, row.m_name).c_str());
            PShaderVertexProgram vertex = m_scene.vertexProgram();
            PShaderFragmentProgram fragment = m_scene.fragmentProgram();
            PShaderPass broken = m_scene.pass();
            if (row.m_vertex)
            {
                vertex.m_source.m_code = &vertexCode;
                broken.m_vertexProgram = &vertex;
            }
            if (row.m_fragment)
            {
                fragment.m_source.m_code = &fragmentCode;
                broken.m_fragmentProgram = &fragment;
            }
            // The broken pass over the whole window, then the scene's own
            // pass at half size in its middle.
            const std::vector<PRenderCommand> list = {
                m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(1.0f), nullptr, 4, &broken),
                m_scene.quadDraw(m_scene.strip(), m_scene.segmentBuffer(0.5f), nullptr, 4)};
            const auto compiling = [&]
            {
                return (row.m_vertex && vertex.m_binding.isPending()) ||
                       (row.m_fragment && fragment.m_binding.isPending());
            };

            PlinthTest::PrintCapture capture;
            // Frames until the compiles have ended (the pass is pending until
            // then), and three frames from then on.
            int framesAfter = 0;
            int frames = 0;
            while (framesAfter < 3)
            {
                const std::vector<uint32_t> frame = m_scene.play(list);
                ++frames;
                ASSERT_EQ(frame.size(), 32u * 32u);
                for (const auto& [x, y] : {std::pair{2, 2}, {29, 2}, {2, 29}, {29, 29}})
                {
                    EXPECT_EQ(DrawGLTestScene::pixel(frame, x, y), kClearColor)
                        << "frame " << frames << " at " << x << ", " << y;
                }
                EXPECT_EQ(DrawGLTestScene::pixel(frame, 12, 12), kRed) << "frame " << frames;
                EXPECT_EQ(DrawGLTestScene::pixel(frame, 19, 19), kWhite) << "frame " << frames;
                framesAfter += compiling() ? 0 : 1;
            }
            EXPECT_EQ(vertex.m_binding.hasFailed(), row.m_vertex);
            EXPECT_EQ(fragment.m_binding.hasFailed(), row.m_fragment);
            EXPECT_EQ(broken.m_vertexProgram->m_binding.getProgram() == nullptr, row.m_vertex);
            EXPECT_EQ(broken.m_fragmentProgram->m_binding.getProgram() == nullptr, row.m_fragment);

            // Each refused program is reported once, with the compiler's
            // listing, however many frames drew its pass.
            for (const auto& [name, refused] :
                 {std::pair{"undeclaredScale", row.m_vertex}, {"undeclaredColour", row.m_fragment}})
            {
                const std::string needle = std::string(name) + row.m_name;
                int reports = 0;
                for (const auto& [level, text] : capture.lines())
                {
                    if (level == Plinth::PRINT_ERROR && text.find(needle) != std::string::npos)
                    {
                        ++reports;
                    }
                }
                EXPECT_EQ(reports, refused ? 1 : 0) << needle << " in:\n" << capture.all();
            }
        },
        std::chrono::seconds(120));
}

INSTANTIATE_TEST_SUITE_P(Stages, UnusableProgramGLTest, testing::ValuesIn(kBrokenStages),
                         [](const testing::TestParamInfo<BrokenStages>& info)
                         { return std::string(info.param.m_name); });

}  // namespace
