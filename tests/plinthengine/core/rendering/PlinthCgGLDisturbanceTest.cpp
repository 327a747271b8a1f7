// The game's compiles disturbed from outside at moments drawn from a seed:
// while the sample's own programs (content/effects) and one costly valid
// program are checked, compiled, loaded and drawn, the compile processes are
// stopped, resumed, left stopped, killed and starved, the first or the
// second or whichever is in the phase, before their ready word, mid-compile
// and between compiles; all of them are stopped and continued in turn for
// seconds at a time; or a compile hangs in its process, asleep with no
// processor time (CgkitDisturbance.h). Once the disturbance ends,
// every program compiles, loads and draws (pixels read back), nothing is
// refused or reported, and no frame waits past its bound, nor the run past
// its own. A few seeds run always; PLINTH_DISTURBANCE_SEEDS, given to this
// program, runs more: a list ("7,12,40") or a count from a first seed
// ("1000+50").
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plinthengine/core/rendering/CgGLCompileWaitFixture.h"
#include "tests/platform/cgkit/CgkitDisturbance.h"
#include "tests/platform/cgkit/CgkitHostilePrograms.h"

namespace
{

using namespace CgGLTest;

// The seeds run always, each for what its plan covers: among them every
// process, phase and action at least once.
// clang-format off
constexpr std::uint32_t kSeeds[] = {
    5,   // the first, mid-compile: starved; the second, between compiles: paused; the first,
         // between compiles: killed
    20,  // the second, before its ready word: held; any, mid-compile: paused
    24,  // any, between compiles: held; the second, mid-compile: held; the first, between
         // compiles: killed
    41,  // from any, before its ready word: every process stopped 2.3 s and run 0.5 s in turn
         // for 11.6 s; then the next compile hung
    48,  // from the first, before its ready word: every process stopped 1.8 s and run 1.8 s in
         // turn for 9.4 s; any, mid-compile: killed
    67,  // the first compile sent hung; from the second, mid-compile: every process stopped
         // 1.5 s and run 1.6 s in turn for 6.3 s
};
// clang-format on

// The fixed seeds and those PLINTH_DISTURBANCE_SEEDS names, each once.
std::vector<std::uint32_t> Seeds()
{
    std::set<std::uint32_t> seeds(std::begin(kSeeds), std::end(kSeeds));
    const char* more = std::getenv("PLINTH_DISTURBANCE_SEEDS");
    std::istringstream items(more != nullptr ? more : "");
    for (std::string item; std::getline(items, item, ',');)
    {
        const std::size_t plus = item.find('+');
        char* end = nullptr;
        const unsigned long first = std::strtoul(item.c_str(), &end, 10);
        if (end == item.c_str())
            continue;
        const unsigned long count =
            plus == std::string::npos ? 1 : std::strtoul(item.c_str() + plus + 1, nullptr, 10);
        for (unsigned long i = 0; i < count; ++i)
            seeds.insert(std::uint32_t(first + i));
    }
    return {seeds.begin(), seeds.end()};
}

// Each compile may take 4 s of processor time, 4 times the costly program's
// (scaled as a sanitizer build's limits are); the clock's limits are shorter
// than the longer disturbances, which a compile or a process's start
// outlasts, and tell no valid program apart.
constexpr Cgkit::CompileLimits kDisturbedLimits = {512, 4 * Cgkit::kSanitizerSlowdown, 8, 8};
// Once the disturbance has ended, every program is drawn within this, a
// compile's cost and a process's start many times over on a loaded machine.
constexpr std::chrono::seconds kRecovery{40};
// Past this the disturber ends the test program: a hang.
constexpr std::chrono::seconds kWatchdog{150};

// The viewport's picture with its channels reversed.
constexpr Pixel kCostlyColour = {50, 100, 200, 255};

// A valid program of about a second of processor time, in the compile
// process and in the game's own driver alike: CostlyProgram's functions with
// a main that draws as the viewport's fragment program does (its sampler
// ColorBuffer at TEXCOORD0), its channels reversed. Every function is
// positive and far above 1 over the viewport's u, so the saturated factor is
// 1 at every pixel.
std::string CostlyViewportProgram()
{
    std::string program = CgkitTest::CostlyProgram(SlowerDepth(), 0);
    const std::size_t main = program.find("float4 main(");
    program.erase(main);
    return "uniform sampler2D ColorBuffer;\n" + program +
           "float4 main(float2 uv : TEXCOORD0) : COLOR\n"
           "{\n"
           "    return float4(tex2D(ColorBuffer, uv).bgr * saturate(f" +
           std::to_string(SlowerDepth() - 1) +
           "(uv.x)), 1.0);\n"
           "}\n";
}

class CgGLDisturbanceTest : public CgGLCompileWaitTest,
                            public testing::WithParamInterface<std::uint32_t>
{
};

// A pass drawn every frame, and the frames it drew its picture in.
struct DrawnPass
{
    const char* name;
    PShaderPass* pass;
    bool sprite;
    Pixel colour;
    int firstDrawn = -1;
    int lostAt = -1;
    std::optional<Pixel> lost = {};
};

std::string PixelText(const std::optional<Pixel>& pixel)
{
    if (!pixel)
        return "nothing (its programs not ready)";
    return std::to_string((*pixel)[0]) + "," + std::to_string((*pixel)[1]) + "," +
           std::to_string((*pixel)[2]) + "," + std::to_string((*pixel)[3]);
}

TEST_P(CgGLDisturbanceTest, EveryValidProgramDrawsOnceTheDisturbanceEnds)
{
    const std::uint32_t seed = GetParam();
    const std::vector<CgkitTest::Disturbance> plan = CgkitTest::DrawDisturbances(seed);
    const std::string described = CgkitTest::DescribePlan(seed, plan);
    std::printf("%s\n", described.c_str());
    std::fflush(stdout);
    SCOPED_TRACE(described);

    startRun(kFrameWaitMilliseconds, kRunWaitMilliseconds);
    Cgkit::SetCompileLimitsForTests(kDisturbedLimits);
    PlinthTest::PrintCapture capture;
    std::optional<CgkitTest::Disturber> disturber;
    disturber.emplace(described, plan, kWatchdog);
    const Clock::time_point started = Clock::now();

    // The game's start: its check of the compile program, then its clusters'
    // programs queued ahead, the costly one first.
    const Plinth::PResult checked = PCgBindingGL::CheckCompiler();
    const FragmentPrograms costly("assets/GL/shaders/costly.cgfx.plinth",
                                  {CostlyViewportProgram()});
    loadTheSample();
    PShaderPass costlyPass;
    costlyPass.m_vertexProgram = (*m_vertices)[0];
    costlyPass.m_fragmentProgram = costly[0];
    std::vector<DrawnPass> passes = {
        {"the viewport pass", &m_viewport, false, kViewportColour},
        {"the sprite pass", &m_sprite, true, kSpriteColour},
        {"the costly pass", &costlyPass, false, kCostlyColour},
    };
    // Each program by what the test calls it and how reports name it.
    struct Program
    {
        const char* name;
        std::string reported;
        const PCgBindingGL* binding;
    };
    const std::string sample = " of assets/GL/shaders/sample.cgfx.plinth";
    const std::vector<Program> programs = {
        {"the viewport's vertex program", "vertex program 0" + sample,
         &(*m_vertices)[0]->m_binding},
        {"the sprite's vertex program", "vertex program 1" + sample, &(*m_vertices)[1]->m_binding},
        {"the viewport's fragment program", "fragment program 0" + sample,
         &(*m_fragments)[0]->m_binding},
        {"the sprite's fragment program", "fragment program 1" + sample,
         &(*m_fragments)[1]->m_binding},
        {"the costly fragment program",
         "fragment program 0 of assets/GL/shaders/costly.cgfx.plinth", &costly[0]->m_binding},
    };

    // Frames at a game's pace until the disturbance has ended and every pass
    // drew its picture, or every program settled with one refused.
    std::optional<Clock::time_point> allDrawn;
    int settledFrames = 0;
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PCgBindingGL::StartFrameCompileWait();
        m_frameBinding = {};
        bool drawn = true;
        for (DrawnPass& drawnPass : passes)
        {
            const std::optional<Pixel> pixel = drawSample(*drawnPass.pass, drawnPass.sprite);
            const bool ok = pixel == drawnPass.colour;
            drawn = drawn && ok;
            if (ok && drawnPass.firstDrawn < 0)
                drawnPass.firstDrawn = m_frames;
            // Once drawn, drawn in every frame.
            if (!ok && drawnPass.firstDrawn >= 0 && drawnPass.lostAt < 0)
            {
                drawnPass.lostAt = m_frames;
                drawnPass.lost = pixel;
            }
        }
        endFrame();
        ++m_frames;
        const bool settled =
            std::all_of(programs.begin(), programs.end(),
                        [](const Program& program) { return Settled(*program.binding); });
        // A program made late in a frame, by a later pass that names it
        // too, draws from the next frame: settled means settled a whole
        // frame.
        settledFrames = settled ? settledFrames + 1 : 0;
        if (drawn || settled)
            disturber->workDone();
        if (disturber->ended() && (drawn || settledFrames > 1))
        {
            if (drawn)
                allDrawn = Clock::now();
            break;
        }
        if (disturber->ended() && Clock::now() > started + disturber->endedAfter() + kRecovery)
            break;
    }
    const Clock::duration endedAfter = disturber->endedAfter();
    const std::string log = "what the disturber did:" + disturber->log();
    disturber.reset();
    std::printf("%s\n", log.c_str());
    SCOPED_TRACE(log);
    const std::string errors = capture.text(3);
    // None is left stopped.
    for (const pid_t pid : CgkitTest::CompileProcesses())
        EXPECT_NE(CgkitTest::ProcessState(pid), 'T')
            << "compile process " << pid << " left stopped";

    // Nothing valid refused: not the compile program at the start's check,
    // nor any program; nothing reported.
    EXPECT_EQ(checked, PE_NO_ERROR) << "the start's check refused the compile program:\n" << errors;
    for (const Program& program : programs)
    {
        if (program.binding->getProgram() != nullptr)
            continue;
        if (!program.binding->hasFailed())
        {
            ADD_FAILURE() << program.name << " was still not ready "
                          << CgkitTest::Seconds(kRecovery) << " after the disturbance ended";
            continue;
        }
        // Its report: from the line that names it to the next report.
        const std::size_t named = errors.find(program.reported);
        const std::size_t from = named == std::string::npos ? named : errors.rfind('\n', named) + 1;
        ADD_FAILURE() << program.name << " was refused: "
                      << (named == std::string::npos
                              ? "(no report names it)"
                              : errors.substr(from, errors.find("\ncore\\", named) - from));
    }
    EXPECT_EQ(errors, "") << "reported as errors";
    // Each pass drawn, and drawn in every frame once it was.
    for (const DrawnPass& drawnPass : passes)
    {
        EXPECT_GE(drawnPass.firstDrawn, 0)
            << drawnPass.name << " never drew its picture in " << m_frames << " frames";
        EXPECT_LT(drawnPass.lostAt, 0)
            << drawnPass.name << " drew its picture from frame " << drawnPass.firstDrawn
            << ", but frame " << drawnPass.lostAt << " left " << PixelText(drawnPass.lost);
    }
    EXPECT_TRUE(allDrawn.has_value())
        << "not every pass drew its picture " << CgkitTest::Seconds(kRecovery)
        << " after the disturbance ended";

    expectWaitsWithinBounds();

    std::printf(
        "the disturbance ended after %s; every pass drawn %s later, in frame %d of %d; "
        "the longest frame waited %s, the run %s, the longest load took %s; the costly "
        "program's depth %d\n",
        CgkitTest::Seconds(endedAfter).c_str(),
        allDrawn ? CgkitTest::Seconds(*allDrawn - started - endedAfter).c_str() : "never",
        m_frames - 1, m_frames, CgkitTest::Seconds(m_longestFrame).c_str(),
        CgkitTest::Seconds(m_waited).c_str(), CgkitTest::Seconds(m_longestLoad).c_str(),
        SlowerDepth());
}

INSTANTIATE_TEST_SUITE_P(Seeds, CgGLDisturbanceTest, testing::ValuesIn(Seeds()),
                         [](const testing::TestParamInfo<std::uint32_t>& info)
                         { return "seed_" + std::to_string(info.param); });

}  // namespace
