// Compiling Cg programs, finding their parameters and keeping their values,
// with no GL context.

#include "CgkitCompileProcesses.h"
#include "CgkitHostilePrograms.h"
#include "CgkitTestPrograms.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "support/ScopedVariable.h"
#include "support/TimeLimit.h"

#include <Cg/cgGL.h>
#include <Cg/cgkitAhead.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Cgkit::ParameterKind;
using Cgkit::ValueType;
using CgkitTest::DoublingFunctions;
using CgkitTest::FragmentProgram;
using CgkitTest::Repeat;

class CgkitCompileTest : public ::testing::Test
{
protected:
    // Each test is a run of its own.
    void SetUp() override
    {
        Cgkit::ForgetCompilesForTests();
        ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    }
    void TearDown() override
    {
        cgDestroyContext(m_context);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }

    CGprogram compile(const char* source, CGprofile profile, const char** arguments = nullptr)
    {
        return cgCreateProgram(m_context, CG_SOURCE, source, profile, "main", arguments);
    }

    CGcontext m_context = cgCreateContext();
};

struct ExpectedParameter
{
    const char* name;
    ParameterKind kind;
    std::uint32_t rows;
    std::uint32_t columns;
    std::uint32_t arraySize;
    CGresource resource;
    unsigned long resourceIndex;
};

TEST_F(CgkitCompileTest, ProgramPairCompilesAndFindsParametersByName)
{
    const CGprogram vertex = compile(CgkitTest::kVertexSource, CG_PROFILE_ARBVP1,
                                     const_cast<const char**>(CgkitTest::kArguments));
    ASSERT_NE(vertex, nullptr) << cgGetLastListing(m_context);
    const CGprogram fragment = compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                                       const_cast<const char**>(CgkitTest::kArguments));
    ASSERT_NE(fragment, nullptr) << cgGetLastListing(m_context);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);

    // clang-format off
    const ExpectedParameter vertexParameters[] = {
        // Uniforms: globals and the entry point's uniform parameters alike.
        {"worldViewProjection", ParameterKind::Uniform, 4, 4, 0, CG_C, 0},
        {"tints",               ParameterKind::Uniform, 1, 4, 3, CG_C, 0},
        {"bones",               ParameterKind::Uniform, 4, 3, 2, CG_C, 0},
        {"scale",               ParameterKind::Uniform, 1, 1, 0, CG_C, 0},
        // Varying inputs land on the attribute their semantic names.
        {"IN.position", ParameterKind::VaryingInput, 1, 4, 0, CG_ATTR0, 0},
        {"IN.uv",       ParameterKind::VaryingInput, 1, 2, 0, static_cast<CGresource>(CG_ATTR0 + 8), 8},
        {"IN.colour",   ParameterKind::VaryingInput, 1, 4, 0, static_cast<CGresource>(CG_ATTR0 + 3), 3},
        {"instance",    ParameterKind::VaryingInput, 1, 4, 0, static_cast<CGresource>(CG_ATTR0 + 11), 11},
    };
    // clang-format on
    for (const ExpectedParameter& expected : vertexParameters)
    {
        SCOPED_TRACE(expected.name);
        const CGparameter parameter = cgGetNamedParameter(vertex, expected.name);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->info.kind, expected.kind);
        EXPECT_EQ(parameter->info.valueType, ValueType::Float);
        EXPECT_EQ(parameter->info.rows, expected.rows);
        EXPECT_EQ(parameter->info.columns, expected.columns);
        EXPECT_EQ(parameter->info.arraySize, expected.arraySize);
        EXPECT_EQ(cgGetParameterResource(parameter), expected.resource);
        EXPECT_EQ(cgGetParameterResourceIndex(parameter), expected.resourceIndex);
        EXPECT_TRUE(parameter->info.referenced);
    }
    EXPECT_TRUE(cgGetNamedParameter(vertex, "IN.colour")->info.normalized);
    EXPECT_FALSE(cgGetNamedParameter(vertex, "IN.uv")->info.normalized);

    const CGparameter diffuse = cgGetNamedParameter(fragment, "diffuse");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->info.kind, ParameterKind::Sampler);
    EXPECT_EQ(diffuse->info.dimension, Cgkit::SamplerDimension::Texture2D);
    EXPECT_EQ(cgGLGetTextureEnum(diffuse), static_cast<GLenum>(GL_TEXTURE0));
    EXPECT_EQ(cgGetParameterResource(diffuse), CG_TEXUNIT0);
    EXPECT_TRUE(diffuse->info.referenced);
    ASSERT_NE(cgGetNamedParameter(fragment, "tint"), nullptr);
    EXPECT_TRUE(cgGetNamedParameter(fragment, "tint")->info.referenced);

    // A name the program lacks is no error.
    EXPECT_EQ(cgGetNamedParameter(vertex, "tint"), nullptr);
    EXPECT_EQ(cgGetNamedParameter(fragment, ""), nullptr);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST_F(CgkitCompileTest, VertexSamplersTakeUnitsAboveTheFragmentStages)
{
    const char* source =
        "uniform sampler2D height;\n"
        "float4 main(float4 p : POSITION) : POSITION\n"
        "{ return p + tex2Dlod(height, float4(p.xy, 0, 0)); }\n";
    const CGprogram vertex = compile(source, CG_PROFILE_ARBVP1);
    ASSERT_NE(vertex, nullptr) << cgGetLastListing(m_context);
    EXPECT_EQ(cgGLGetTextureEnum(cgGetNamedParameter(vertex, "height")),
              static_cast<GLenum>(GL_TEXTURE0 + Cgkit::kVertexSamplerUnitBase));
}

TEST_F(CgkitCompileTest, CompileErrorRaisesTheErrorAndKeepsTheListing)
{
    const char* source =
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return undefinedValue;\n"
        "}\n";
    EXPECT_EQ(compile(source, CG_PROFILE_ARBFP1), nullptr);
    const CGerror error = cgGetError();
    EXPECT_EQ(error, CG_COMPILER_ERROR);
    EXPECT_STREQ(cgGetErrorString(error), "the compile returned an error");
    const std::string listing = cgGetLastListing(m_context);
    EXPECT_NE(listing.find("undefinedValue"), std::string::npos) << listing;
    EXPECT_NE(listing.find(":3:"), std::string::npos) << listing;
    // Reading the error cleared it; a good compile clears the listing.
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    ASSERT_NE(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                      const_cast<const char**>(CgkitTest::kArguments)),
              nullptr);
    EXPECT_STREQ(cgGetLastListing(m_context), "");
}

// "u0, u1, ..." up to count names, for one declaration of many uniforms or
// members: 65,536 of them take about 500 KB, within the bound on a program's
// text.
std::string NameList(int count)
{
    std::string names = "u0";
    for (int i = 1; i < count; ++i)
        names += ", u" + std::to_string(i);
    return names;
}

struct BadProgram
{
    const char* what;
    CGenum programType;
    const char* source;
    CGprofile profile;
    std::vector<const char*> arguments;  // without the terminating null
    CGerror error;
    const char* listingText;
};

TEST_F(CgkitCompileTest, BadProgramsAreRefusedWithAReason)
{
    const char* pass = "float4 main(float4 c : COLOR0) : COLOR { return c; }";
    const char* vertexPass = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    const std::string uniformsPast =
        FragmentProgram("uniform float " + NameList(65534) + ";\n", "return c;");
    const std::string membersPast = FragmentProgram(
        "struct S { float " + NameList(65534) + "; };\nuniform S s;\n", "return c;");
    // clang-format off
    const BadProgram cases[] = {
        // Calls the runtime refuses before compiling.
        {"object code",        CG_OBJECT, pass, CG_PROFILE_ARBFP1,  {}, CG_INVALID_ENUMERANT_ERROR, ""},
        {"unknown profile",    CG_SOURCE, pass, CG_PROFILE_UNKNOWN, {}, CG_INVALID_PROFILE_ERROR,   ""},
        {"profile 7001",       CG_SOURCE, pass, static_cast<CGprofile>(7001), {}, CG_INVALID_PROFILE_ERROR, ""},
        {"no source",          CG_SOURCE, nullptr, CG_PROFILE_ARBFP1, {}, CG_INVALID_PARAMETER_ERROR, ""},
        // Arguments.
        {"macro name",         CG_SOURCE, pass, CG_PROFILE_ARBFP1, {"-D1x=2"}, CG_COMPILER_ERROR, "invalid macro definition"},
        {"macro with newline", CG_SOURCE, pass, CG_PROFILE_ARBFP1, {"-DX=1\n#error"}, CG_COMPILER_ERROR, "invalid macro definition"},
        {"-D at the end",      CG_SOURCE, pass, CG_PROFILE_ARBFP1, {"-D"}, CG_COMPILER_ERROR, "-D needs"},
        {"-profileopts alone", CG_SOURCE, pass, CG_PROFILE_ARBFP1, {"-profileopts"}, CG_COMPILER_ERROR, "-profileopts needs"},
        // Semantics the stages cannot place.
        {"vertex semantic",    CG_SOURCE, "float4 main(float4 p : WPOS) : POSITION { return p; }",
                               CG_PROFILE_ARBVP1, {}, CG_COMPILER_ERROR, "unsupported semantic 'WPOS'"},
        {"shared attribute",   CG_SOURCE, "float4 main(float4 p : TEXCOORD6, float4 t : TANGENT) : POSITION { return p + t; }",
                               CG_PROFILE_ARBVP1, {}, CG_COMPILER_ERROR, "share attribute 14"},
        {"texcoord 16",        CG_SOURCE, "float4 main(float4 c : TEXCOORD16) : COLOR { return c; }",
                               CG_PROFILE_ARBFP1, {}, CG_COMPILER_ERROR, "unsupported semantic"},
        {"missing entry",      CG_SOURCE, vertexPass, CG_PROFILE_ARBVP1, {"-DUNUSED"}, CG_NO_ERROR, ""},
        // Structures past the members one SPIR-V structure holds: the uniforms
        // outside a cbuffer are one structure.
        {"65,534 uniforms",    CG_SOURCE, uniformsPast.c_str(), CG_PROFILE_ARBFP1, {}, CG_COMPILER_ERROR,
                               "cgc: error: the program's uniforms are too many for one SPIR-V structure (65534 members; at most 65533)"},
        {"65,534 members",     CG_SOURCE, membersPast.c_str(), CG_PROFILE_ARBFP1, {}, CG_COMPILER_ERROR,
                               "cgc: error: structure 'S' has too many members for one SPIR-V structure (65534 members; at most 65533)"},
    };
    // clang-format on
    // Compiled ahead on the runtime's worker or here, a program fails alike.
    for (const bool ahead : {false, true})
    {
        Cgkit::ForgetCompilesForTests();
        for (const BadProgram& bad : cases)
        {
            SCOPED_TRACE(std::string(bad.what) + (ahead ? ", compiled ahead" : ""));
            std::vector<const char*> arguments = bad.arguments;
            arguments.push_back(nullptr);
            if (ahead)
            {
                cgkitCompileProgramAhead(bad.profile, bad.source, "main", arguments.data());
            }
            const CGprogram program = cgCreateProgram(m_context, bad.programType, bad.source,
                                                      bad.profile, "main", arguments.data());
            EXPECT_EQ(program == nullptr, bad.error != CG_NO_ERROR);
            EXPECT_EQ(cgGetError(), bad.error);
            EXPECT_NE(std::string(cgGetLastListing(m_context)).find(bad.listingText),
                      std::string::npos)
                << cgGetLastListing(m_context);
        }
    }
    // The object-code case named a good program with a good profile: its
    // queued compile waits for a cgCreateProgram that never comes.
    EXPECT_EQ(Cgkit::AheadCount(), 1u);
    EXPECT_EQ(cgCreateProgram(m_context, CG_SOURCE, pass, CG_PROFILE_ARBFP1, "absent", nullptr),
              nullptr);
    EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
    EXPECT_EQ(cgCreateProgramFromEffect(nullptr, CG_PROFILE_ARBFP1, "main", nullptr), nullptr);
    EXPECT_EQ(cgGetError(), CG_INVALID_PARAMETER_ERROR);
}

// Compiles under lower limits than the game's, so that a program that runs
// into them does so in a few seconds, and without the driver's shader cache,
// which holds a program that once compiled within larger limits.
class CgkitHostileCompileTest : public CgkitCompileTest
{
protected:
    PlinthTest::ScopedVariable m_noShaderCache{"MESA_SHADER_CACHE_DISABLE", "true"};
    static constexpr Cgkit::CompileLimits kTestLimits = CgkitTest::kHostileTestLimits;

    void SetUp() override
    {
        CgkitCompileTest::SetUp();
        Cgkit::SetCompileLimitsForTests(kTestLimits);
    }
    void TearDown() override
    {
        Cgkit::SetCompileLimitsForTests(Cgkit::kCompileLimits);
        CgkitCompileTest::TearDown();
    }

    // The program fails to compile with the reason in its listing, and the
    // next program compiles in a process started anew (under the test's
    // limits).
    void expectRefused(const std::string& source, const char* reason, bool ahead = false)
    {
        Cgkit::ForgetCompilesForTests();
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                if (ahead)
                    cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, source.c_str(), "main", nullptr);
                EXPECT_EQ(compile(source.c_str(), CG_PROFILE_ARBFP1), nullptr);
                EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
                EXPECT_NE(std::string(cgGetLastListing(m_context)).find(reason), std::string::npos)
                    << cgGetLastListing(m_context);
                Cgkit::SetCompileLimitsForTests(kTestLimits);
                EXPECT_NE(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                                  const_cast<const char**>(CgkitTest::kArguments)),
                          nullptr)
                    << cgGetLastListing(m_context);
                EXPECT_EQ(cgGetError(), CG_NO_ERROR);
            },
            std::chrono::seconds(60));
    }
};

// Programs come from asset files: one that crashes the compiler is a compile
// error, compiled ahead on the runtime's worker or not, and the next program
// compiles in a process started anew. (The engine's tests run every hostile
// program through a pass: tests/plinthengine/core/rendering/PlinthCgGLTest.cpp.)
TEST_F(CgkitHostileCompileTest, AProgramThatCrashesTheCompilerIsACompileError)
{
    const CgkitTest::HostileProgram crash = CgkitTest::HostilePrograms().front();
    expectRefused(crash.source, "the compile process was ended by signal 11");
    expectRefused(crash.source, "the compile process was ended by signal 11", true);
}

// A compile process that dies on its own, as one that a hostile program
// broke does, gives a compile error naming how it ended. A compile past the
// clock's limit that takes processor time goes on, and is stopped at its
// processor limit, never at the clock.
TEST_F(CgkitHostileCompileTest, ACompileThatEndsOrRunsPastItsLimitIsACompileError)
{
    const char* const aborting = "float4 main(float4 c : COLOR0) : COLOR { return c; }";
    Cgkit::AbortCompilesOfForTests(aborting);
    expectRefused(aborting, "the compile process was ended by signal 6 (Aborted");
    Cgkit::AbortCompilesOfForTests(nullptr);

    Cgkit::SetCompileLimitsForTests({512, 1, 1});
    expectRefused(DoublingFunctions(14), "the compile took more than 1 s of processor time");
}

// A valid program whose compile takes many times the clock's limit, on a
// machine that gives its process a quarter of a processor in short spells,
// compiles: the clock only tells a process that makes no progress.
TEST_F(CgkitHostileCompileTest, ASlowCompileThatMakesProgressIsNeverStoppedByTheClock)
{
    Cgkit::SetCompileLimitsForTests({512, 60, 1, 30});
    // At a quarter of a processor, 0.4 s of processor time is 1.6 s or more
    // on the clock; 4 s keeps the compile well within the test's time.
    const std::string slow = CgkitTest::CostlyProgram(CgkitTest::CostlyDepth({0.4, 4.0}), 3);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            const CgkitTest::ProcessorShare quarter(std::chrono::milliseconds(400), 0.25);
            const auto started = std::chrono::steady_clock::now();
            EXPECT_NE(compile(slow.c_str(), CG_PROFILE_ARBFP1), nullptr)
                << cgGetLastListing(m_context);
            EXPECT_STREQ(cgGetLastListing(m_context), "");
            // Past the clock's limit, or the case shows nothing.
            EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        },
        std::chrono::seconds(120));
}

// One compile process stopped (a debugger, a stop that reaches it alone)
// while it compiles a program nobody waits for: a program waited for
// meanwhile compiles at once in another process, and the stopped program
// compiles too, after a short stop where it started, or, left stopped, in
// another process as soon as its creation waits for it, which ends the
// stopped one. Neither is refused for the other's time, and no clock
// decides it: the clock's limit is longer than the test.
TEST_F(CgkitHostileCompileTest, AStoppedCompileHoldsUpNeitherOthersNorItself)
{
    const auto arguments = const_cast<const char**>(CgkitTest::kArguments);
    for (const bool resumed : {true, false})
    {
        SCOPED_TRACE(resumed ? "stopped, then resumed" : "left stopped");
        Cgkit::ForgetCompilesForTests();
        Cgkit::SetCompileLimitsForTests({512, 60, 600, 600});
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                // One process, ready, which the worker's first compile takes.
                std::string cause;
                const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
                ASSERT_EQ(ready.size(), 1u) << cause;
                const std::string stopped = CgkitTest::CostlyProgram(12, resumed ? 1 : 2);
                cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, stopped.c_str(), "main", nullptr);
                ASSERT_TRUE(CgkitTest::StopOnceCompiling(ready.front()));
                if (resumed)
                {
                    // Resumed well before a stop is taken for good.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    ASSERT_EQ(kill(ready.front(), SIGCONT), 0);
                }

                // Ready, however long the stopped program takes.
                EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource,
                                                   "main", arguments, 60.0, nullptr),
                          CG_TRUE);
                EXPECT_NE(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, arguments),
                          nullptr)
                    << cgGetLastListing(m_context);
                EXPECT_NE(compile(stopped.c_str(), CG_PROFILE_ARBFP1), nullptr)
                    << cgGetLastListing(m_context);
                EXPECT_STREQ(cgGetLastListing(m_context), "");
                // Left stopped, the process was ended once another process
                // compiled its program.
                if (!resumed)
                {
                    const auto ended = [&](const std::vector<pid_t>& processes) {
                        return std::find(processes.begin(), processes.end(), ready.front()) ==
                               processes.end();
                    };
                    EXPECT_TRUE(ended(CgkitTest::CompileProcessesOnce(ended)));
                }
            },
            std::chrono::seconds(90));
    }
}

// A program a creating thread waits for compiles at once, on a lane of its
// own, beside a costly compile on the worker's other lane and the programs
// queued behind it; it is ready once its compile is done. The costly
// program is a level deeper than one whose compile takes a second or more
// of processor time here: 1.7 to six times as long, far longer than the
// other lane takes to ready its process and compile the small program, on
// a loaded machine too.
TEST_F(CgkitHostileCompileTest, AProgramWaitedForCompilesBesideTheQueuedOnes)
{
    Cgkit::SetCompileLimitsForTests({512, 60, 60});
    const int depth =
        std::min(CgkitTest::CostlyDepth({1.0, 10.0}) + 1, CgkitTest::CostlyDepths::kDeepest);
    const std::size_t before = Cgkit::CompileCount();
    std::vector<std::string> queued;
    for (int variant = 0; variant < 2; ++variant)
    {
        queued.push_back(CgkitTest::CostlyProgram(depth, 10 + variant));
        cgkitCompileProgramAhead(CG_PROFILE_ARBFP1, queued.back().c_str(), "main", nullptr);
    }
    const auto arguments = const_cast<const char**>(CgkitTest::kArguments);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // The ordered lane compiles the first costly program (a loaded
            // machine may take a while to give it its process): the program
            // waited for goes beside it, not before it.
            while (Cgkit::CompileCount() == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource,
                                               "main", arguments, 0.0, nullptr),
                      CG_FALSE);
            double loadSeconds = -1.0;
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, CgkitTest::kFragmentSource,
                                               "main", arguments, 60.0, &loadSeconds),
                      CG_TRUE);
            // The driver's own compile of a small program, in its process.
            EXPECT_GE(loadSeconds, 0.0);
            EXPECT_LT(loadSeconds, 1.0);
            // The costly compile it went beside is still running.
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, queued.front().c_str(), "main",
                                               nullptr, 0.0, nullptr),
                      CG_FALSE);
            // Its creation takes the result: the only compile that may have
            // started meanwhile is the queued lane's next program, once the
            // costly one is done (a loaded machine may hold this thread
            // that long).
            const std::size_t compiles = Cgkit::CompileCount();
            EXPECT_NE(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, arguments), nullptr)
                << cgGetLastListing(m_context);
            const std::size_t compilesAfter = Cgkit::CompileCount();
            const bool costlyDone =
                cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, queued.front().c_str(), "main", nullptr,
                                         0.0, nullptr) == CG_TRUE;
            EXPECT_LE(compilesAfter, compiles + (costlyDone ? 1 : 0));
            // A program waited for in vain is only looked at later.
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, queued.back().c_str(), "main",
                                               nullptr, 0.05, nullptr),
                      CG_FALSE);
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, queued.back().c_str(), "main",
                                               nullptr, 60.0, nullptr),
                      CG_FALSE);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
            // A profile the runtime lacks is refused at once, so it is ready.
            EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_UNKNOWN, CgkitTest::kFragmentSource,
                                               "main", arguments, 60.0, &loadSeconds),
                      CG_TRUE);
            EXPECT_EQ(loadSeconds, 0.0);
        },
        std::chrono::seconds(60));
}

// Programs as deep or broad as programs are compile within the game's
// limits, even when the driver's shader cache does not hold them, and a
// compile process serves compile after compile.
TEST_F(CgkitCompileTest, LargeProgramsCompile)
{
    const PlinthTest::ScopedVariable noShaderCache("MESA_SHADER_CACHE_DISABLE", "true");
    Cgkit::SetCompileLimitsForTests(Cgkit::kCompileLimits);
    const auto brackets = [](int depth) {
        return FragmentProgram("", "return " + Repeat("(", depth) + "c" + Repeat(")", depth) + ";");
    };
    const auto casts = [](int count)
    { return FragmentProgram("", "return " + Repeat("(float4)", count) + "c;"); };
    const auto elseIfs = [](int depth)
    {
        return FragmentProgram("", "float4 r = c; " + Repeat("if (c.x > 0.5) r = c; else ", depth) +
                                       "r = -c; return r;");
    };
    const auto macros = [](int depth)
    {
        std::string definitions = "#define X0 (c)\n";
        for (int i = 1; i <= depth; ++i)
            definitions += "#define X" + std::to_string(i) + " (X" + std::to_string(i - 1) + ")\n";
        return FragmentProgram(definitions, "return X" + std::to_string(depth) + ";");
    };
    const auto callChain = [](int length)
    {
        std::string functions = "float4 f0(float4 x) { return x; }\n";
        for (int i = 1; i < length; ++i)
            functions += "float4 f" + std::to_string(i) + "(float4 x) { return f" +
                         std::to_string(i - 1) + "(x); }\n";
        return FragmentProgram(functions, "return f" + std::to_string(length - 1) + "(c);");
    };
    const auto nestedStructures = [](int depth)
    {
        std::string structures = "struct S0 { float4 v; };\n";
        for (int i = 1; i < depth; ++i)
            structures +=
                "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " a; };\n";
        const std::string last = "S" + std::to_string(depth - 1);
        return FragmentProgram(structures, last + " s = (" + last + ")0; return c;");
    };
    struct Case
    {
        const char* what;
        std::string source;
    };
    // clang-format off
    const Case kept[] = {
        {"brackets",           brackets(300)},
        {"casts",              casts(300)},
        {"commas",             FragmentProgram("", "return (" + Repeat("c, ", 300) + "c);")},
        {"else-if chain",      elseIfs(200)},
        {"operator chain",     FragmentProgram("", "return c" + Repeat(" + c", 2000) + ";")},
        {"macros",             macros(300)},
        {"nested macro calls", FragmentProgram("#define I(x) x\n", "return " + Repeat("I(", 100) + "c" + Repeat(")", 100) + ";")},
        {"call chain",         callChain(300)},
        {"nested structures",  nestedStructures(1000)},
        {"65,533 uniforms",    FragmentProgram("uniform float " + NameList(65533) + ";\n", "return c;")},
    };
    // clang-format on
    for (const Case& good : kept)
    {
        SCOPED_TRACE(good.what);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                EXPECT_NE(compile(good.source.c_str(), CG_PROFILE_ARBFP1), nullptr)
                    << cgGetLastListing(m_context);
                EXPECT_EQ(cgGetError(), CG_NO_ERROR);
            },
            // No clock stops a compile that makes progress: on a loaded
            // machine a sanitizer build's largest ones take minutes.
            std::chrono::seconds(60 * Cgkit::kSanitizerSlowdown));
    }
}

// Each program compiles once in a run: one queued ahead is taken by the
// cgCreateProgram of the same text, stage, entry point and arguments, and is
// the program a compile here makes; every later creation takes the same
// result, a failure with its listing too. One that differs in any of them
// is another program.
TEST_F(CgkitCompileTest, EachProgramCompilesOnceInARun)
{
    const auto arguments = const_cast<const char**>(CgkitTest::kArguments);
    const CGprogram direct = compile(CgkitTest::kVertexSource, CG_PROFILE_ARBVP1, arguments);
    ASSERT_NE(direct, nullptr) << cgGetLastListing(m_context);

    Cgkit::ForgetCompilesForTests();
    const std::size_t compiles = Cgkit::CompileCount();
    cgkitWarmUpCompiler();
    cgkitCompileProgramAhead(CG_PROFILE_ARBVP1, CgkitTest::kVertexSource, "main", arguments);
    cgkitCompileProgramAhead(CG_PROFILE_ARBVP1, CgkitTest::kVertexSource, "main", arguments);
    cgkitCompileProgramAhead(CG_PROFILE_FP30, CgkitTest::kFragmentSource, nullptr, arguments);
    EXPECT_EQ(Cgkit::AheadCount(), 2u);  // a program already queued is queued once

    // Another stage, entry point or argument list is another program.
    const char* oneArgument[] = {"-DUNUSED", nullptr};
    compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBVP1, arguments);
    cgCreateProgram(m_context, CG_SOURCE, CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, "other",
                    arguments);
    EXPECT_EQ(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, oneArgument), nullptr);
    const std::string failure = cgGetLastListing(m_context);
    cgGetError();
    EXPECT_EQ(Cgkit::AheadCount(), 2u);

    const CGprogram taken = compile(CgkitTest::kVertexSource, CG_PROFILE_ARBVP1, arguments);
    ASSERT_NE(taken, nullptr) << cgGetLastListing(m_context);
    // "main" is the entry point a null entry names.
    const CGprogram fragment = compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, arguments);
    ASSERT_NE(fragment, nullptr) << cgGetLastListing(m_context);
    EXPECT_EQ(Cgkit::AheadCount(), 0u);
    const CGprogram again = compile(CgkitTest::kVertexSource, CG_PROFILE_ARBVP1, arguments);
    ASSERT_NE(again, nullptr) << cgGetLastListing(m_context);
    for (const CGprogram program : {taken, again})
    {
        EXPECT_EQ(program->compiled.glsl, direct->compiled.glsl);
        ASSERT_EQ(program->parameters.size(), direct->parameters.size());
        for (std::size_t i = 0; i < program->parameters.size(); ++i)
        {
            EXPECT_EQ(program->parameters[i].info.name, direct->parameters[i].info.name);
            EXPECT_EQ(program->parameters[i].info.glslName, direct->parameters[i].info.glslName);
            EXPECT_EQ(program->parameters[i].program, program);
        }
    }
    EXPECT_STREQ(cgGetLastListing(m_context), "");

    EXPECT_EQ(compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1, oneArgument), nullptr);
    EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
    EXPECT_EQ(cgGetLastListing(m_context), failure);
    // The two queued, and the three others.
    EXPECT_EQ(Cgkit::CompileCount() - compiles, 5u);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST_F(CgkitCompileTest, UnknownOptionsAreListedAndIgnored)
{
    const char* arguments[] = {"-O3", "-DTINT", "1.0", nullptr};
    const char* source = "float4 main(float4 c : COLOR0) : COLOR { return c * TINT; }";
    ASSERT_NE(compile(source, CG_PROFILE_ARBFP1, arguments), nullptr)
        << cgGetLastListing(m_context);
    const std::string listing = cgGetLastListing(m_context);
    EXPECT_NE(listing.find("ignoring option '-O3'"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ignoring option '1.0'"), std::string::npos) << listing;
}

// A call on a parameter with values, and the error it raises.
struct SetterCall
{
    const char* what;
    void (*call)(CGparameter, const float*);
    CGparameter parameter;
    CGerror error;
};

// Values are kept by the runtime until a GL program takes them; the setters
// check the parameter's shape and the array bounds they are given.
TEST_F(CgkitCompileTest, SettersCheckShapesAndKeepValues)
{
    const CGprogram vertex = compile(CgkitTest::kVertexSource, CG_PROFILE_ARBVP1,
                                     const_cast<const char**>(CgkitTest::kArguments));
    ASSERT_NE(vertex, nullptr) << cgGetLastListing(m_context);
    const CGparameter matrix = cgGetNamedParameter(vertex, "worldViewProjection");
    const CGparameter tints = cgGetNamedParameter(vertex, "tints");
    const CGparameter bones = cgGetNamedParameter(vertex, "bones");
    const CGparameter scale = cgGetNamedParameter(vertex, "scale");
    const CGparameter position = cgGetNamedParameter(vertex, "IN.position");

    // Column by column in, row by row kept.
    float columns[16];
    for (int i = 0; i < 16; ++i)
        columns[i] = static_cast<float>(i);
    cgGLSetMatrixParameterfc(matrix, columns);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    const std::vector<float> rows = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    EXPECT_EQ(matrix->values, rows);

    // A 4 x 3 matrix takes 12 values, one array element after the first.
    cgGLSetMatrixParameterArrayfc(bones, 1, 1, columns);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    const std::vector<float> bone = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    EXPECT_EQ(std::vector<float>(bones->values.begin() + 12, bones->values.end()), bone);

    // A two-component setter fills the first two components of each element.
    const float pairs[] = {1, 2, 3, 4};
    cgGLSetParameterArray2f(tints, 1, 0, pairs);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    const std::vector<float> tintValues = {0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0};
    EXPECT_EQ(tints->values, tintValues);

    cgGLSetParameter1f(scale, 0.5f);
    EXPECT_EQ(scale->values, std::vector<float>{0.5f});
    EXPECT_TRUE(scale->dirty);

    // clang-format off
    const SetterCall misuses[] = {
        {"matrix setter on a vector", [](CGparameter p, const float* v) { cgGLSetMatrixParameterfc(p, v); }, scale, CG_NOT_MATRIX_PARAM_ERROR},
        {"vector setter on a matrix", [](CGparameter p, const float* v) { cgGLSetParameter4fv(p, v); }, matrix, CG_INVALID_VALUE_TYPE_ERROR},
        {"single setter on an array", [](CGparameter p, const float* v) { cgGLSetParameter4fv(p, v); }, tints, CG_ARRAY_PARAM_ERROR},
        {"array setter on a single",  [](CGparameter p, const float* v) { cgGLSetParameterArray1f(p, 0, 1, v); }, scale, CG_NOT_ARRAY_PARAM_ERROR},
        {"past the array's end",      [](CGparameter p, const float* v) { cgGLSetParameterArray4f(p, 1, 3, v); }, tints, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"offset past the end",       [](CGparameter p, const float* v) { cgGLSetParameterArray4f(p, 3, 0, v); }, tints, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"negative offset",           [](CGparameter p, const float* v) { cgGLSetParameterArray4f(p, -1, 1, v); }, tints, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"matrices past the end",     [](CGparameter p, const float* v) { cgGLSetMatrixParameterArrayfc(p, 0, 4, v); }, bones, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"no values",                 [](CGparameter p, const float*) { cgGLSetParameter4fv(p, nullptr); }, scale, CG_INVALID_PARAMETER_ERROR},
        {"null parameter",            [](CGparameter p, const float* v) { cgGLSetParameter4fv(p, v); }, nullptr, CG_INVALID_PARAM_HANDLE_ERROR},
        {"texture on a uniform",      [](CGparameter p, const float*) { cgGLSetTextureParameter(p, 1); }, scale, CG_INVALID_PARAMETER_TYPE_ERROR},
        {"texture unit of a uniform", [](CGparameter p, const float*) { EXPECT_EQ(cgGLGetTextureEnum(p), static_cast<GLenum>(GL_INVALID_OPERATION)); }, scale, CG_INVALID_PARAMETER_TYPE_ERROR},
        {"texture unit of null",      [](CGparameter p, const float*) { cgGLGetTextureEnum(p); }, nullptr, CG_INVALID_PARAM_HANDLE_ERROR},
        {"pointer on a uniform",      [](CGparameter p, const float*) { cgGLSetParameterPointer(p, 4, GL_FLOAT, 0, nullptr); }, scale, CG_INVALID_PARAMETER_TYPE_ERROR},
        {"five components",           [](CGparameter p, const float*) { cgGLSetParameterPointer(p, 5, GL_FLOAT, 0, nullptr); }, position, CG_INVALID_PARAMETER_ERROR},
        {"resource of null",          [](CGparameter p, const float*) { EXPECT_EQ(cgGetParameterResource(p), CG_UNDEFINED); }, nullptr, CG_INVALID_PARAM_HANDLE_ERROR},
    };
    // clang-format on
    const float big[64] = {9};
    for (const SetterCall& misuse : misuses)
    {
        SCOPED_TRACE(misuse.what);
        const std::vector<float> before =
            misuse.parameter != nullptr ? misuse.parameter->values : std::vector<float>{};
        misuse.call(misuse.parameter, big);
        EXPECT_EQ(cgGetError(), misuse.error);
        if (misuse.parameter != nullptr)
        {
            EXPECT_EQ(misuse.parameter->values, before);
        }
    }
}

// Parameters that no stage reads are found by name and take their values
// without error, as Cg's unreferenced parameters do, yet keep none; the
// setters still check the shapes and bounds they are given.
TEST_F(CgkitCompileTest, ParametersNoStageReadsTakeValuesAndKeepNone)
{
    const char* source =
        "uniform float4x4 transform;\n"
        "uniform float4 tints[3];\n"
        "uniform float4x3 bones[2];\n"
        "uniform float scale;\n"
        "uniform sampler2D unusedTexture;\n"
        "float4 main(float4 p : POSITION, float3 normal : NORMAL) : POSITION { return p; }\n";
    const CGprogram vertex = compile(source, CG_PROFILE_ARBVP1);
    ASSERT_NE(vertex, nullptr) << cgGetLastListing(m_context);
    for (const char* name : {"transform", "tints", "bones", "scale", "unusedTexture", "normal"})
    {
        SCOPED_TRACE(name);
        const CGparameter parameter = cgGetNamedParameter(vertex, name);
        ASSERT_NE(parameter, nullptr);
        EXPECT_FALSE(parameter->info.referenced);
        EXPECT_TRUE(parameter->values.empty());
    }
    EXPECT_TRUE(cgGetNamedParameter(vertex, "p")->info.referenced);
    const CGparameter matrix = cgGetNamedParameter(vertex, "transform");
    const CGparameter tints = cgGetNamedParameter(vertex, "tints");
    const CGparameter bones = cgGetNamedParameter(vertex, "bones");
    const CGparameter scale = cgGetNamedParameter(vertex, "scale");

    // clang-format off
    const SetterCall calls[] = {
        // Taken, and nothing kept.
        {"matrix",                    [](CGparameter p, const float* v) { cgGLSetMatrixParameterfc(p, v); }, matrix, CG_NO_ERROR},
        {"vector array",              [](CGparameter p, const float* v) { cgGLSetParameterArray4f(p, 0, 3, v); }, tints, CG_NO_ERROR},
        {"vector array to its end",   [](CGparameter p, const float* v) { cgGLSetParameterArray2f(p, 1, 0, v); }, tints, CG_NO_ERROR},
        {"matrix array",              [](CGparameter p, const float* v) { cgGLSetMatrixParameterArrayfc(p, 1, 1, v); }, bones, CG_NO_ERROR},
        {"scalar",                    [](CGparameter p, const float* v) { cgGLSetParameter1f(p, v[0]); }, scale, CG_NO_ERROR},
        // Refused as for any parameter.
        {"vector setter on a matrix", [](CGparameter p, const float* v) { cgGLSetParameter4fv(p, v); }, matrix, CG_INVALID_VALUE_TYPE_ERROR},
        {"single setter on an array", [](CGparameter p, const float* v) { cgGLSetParameter4fv(p, v); }, tints, CG_ARRAY_PARAM_ERROR},
        {"array setter on a single",  [](CGparameter p, const float* v) { cgGLSetParameterArray1f(p, 0, 1, v); }, scale, CG_NOT_ARRAY_PARAM_ERROR},
        {"past the array's end",      [](CGparameter p, const float* v) { cgGLSetParameterArray4f(p, 1, 3, v); }, tints, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"matrices past the end",     [](CGparameter p, const float* v) { cgGLSetMatrixParameterArrayfc(p, 0, 3, v); }, bones, CG_OUT_OF_ARRAY_BOUNDS_ERROR},
        {"no values",                 [](CGparameter p, const float*) { cgGLSetMatrixParameterfc(p, nullptr); }, matrix, CG_INVALID_PARAMETER_ERROR},
    };
    // clang-format on
    const float big[64] = {9};
    for (const SetterCall& call : calls)
    {
        SCOPED_TRACE(call.what);
        call.call(call.parameter, big);
        EXPECT_EQ(cgGetError(), call.error);
        EXPECT_TRUE(call.parameter->values.empty());
        EXPECT_FALSE(call.parameter->dirty);
    }
    cgUpdateProgramParameters(vertex);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST_F(CgkitCompileTest, LoadingWithoutAGLContextFails)
{
    const CGprogram fragment = compile(CgkitTest::kFragmentSource, CG_PROFILE_ARBFP1,
                                       const_cast<const char**>(CgkitTest::kArguments));
    ASSERT_NE(fragment, nullptr);
    cgGLLoadProgram(fragment);
    EXPECT_EQ(cgGetError(), CG_PROGRAM_LOAD_ERROR);
    EXPECT_STREQ(cgGetLastListing(m_context),
                 "cgc: error: the game needs OpenGL 4.1 or later with the compatibility "
                 "profile; the current GL context: none\n");
    cgGLBindProgram(fragment);
    EXPECT_EQ(cgGetError(), CG_PROGRAM_NOT_LOADED_ERROR);
    EXPECT_EQ(cgGLIsProfileSupported(CG_PROFILE_ARBFP1), CG_FALSE);
    EXPECT_EQ(cgGLGetLatestProfile(CG_GL_FRAGMENT), CG_PROFILE_UNKNOWN);
    cgGLEnableProfile(CG_PROFILE_UNKNOWN);
    EXPECT_EQ(cgGetError(), CG_INVALID_PROFILE_ERROR);
    cgDestroyProgram(fragment);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

TEST(CgkitErrors, EveryErrorHasItsOwnText)
{
    std::vector<std::string> texts;
    for (int error = 0; error < CG_ERROR_COUNT; ++error)
    {
        const std::string text = cgGetErrorString(static_cast<CGerror>(error));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
    EXPECT_STREQ(cgGetErrorString(static_cast<CGerror>(-1)), "unknown error");
    EXPECT_STREQ(cgGetErrorString(CG_ERROR_COUNT), "unknown error");
}

}  // namespace
