// Loading and binding Cg programs on GL: uniforms, textures and vertex arrays
// reach the programs of the bound pipeline (Mesa's software renderer).

#define GL_GLEXT_PROTOTYPES

#include "CgkitHostilePrograms.h"
#include "CgkitTestPrograms.h"
#include "CgkitWindowDraw.h"
#include "PlinthSystemFiles.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "support/GLTestContext.h"

#include <Cg/cgGL.h>
#include <Cg/cgkitAhead.h>

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class CgkitGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        ASSERT_EQ(cgGetError(), CG_NO_ERROR);
        m_context = cgCreateContext();
        const char** arguments = const_cast<const char**>(CgkitTest::kArguments);
        m_vertex = cgCreateProgram(m_context, CG_SOURCE, CgkitTest::kVertexSource,
                                   cgGLGetLatestProfile(CG_GL_VERTEX), "main", arguments);
        ASSERT_NE(m_vertex, nullptr) << cgGetLastListing(m_context);
        m_fragment = cgCreateProgram(m_context, CG_SOURCE, CgkitTest::kFragmentSource,
                                     cgGLGetLatestProfile(CG_GL_FRAGMENT), "main", arguments);
        ASSERT_NE(m_fragment, nullptr) << cgGetLastListing(m_context);
        cgGLLoadProgram(m_vertex);
        cgGLLoadProgram(m_fragment);
        ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
    }

    void TearDown() override
    {
        if (m_context != nullptr)
            cgDestroyContext(m_context);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    void bindBoth()
    {
        cgGLEnableProfile(CG_PROFILE_ARBVP1);
        cgGLBindProgram(m_vertex);
        cgGLEnableProfile(CG_PROFILE_ARBFP1);
        cgGLBindProgram(m_fragment);
        ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    }

    // What GL holds for a uniform (or one element of an array).
    std::vector<float> glValues(CGparameter parameter, int element = -1)
    {
        std::string name = parameter->info.glslName;
        if (element >= 0)
            name.append("[").append(std::to_string(element)).append("]");
        const GLuint program = parameter->program->glProgram;
        const GLint location = glGetUniformLocation(program, name.c_str());
        EXPECT_GE(location, 0) << name;
        std::vector<float> values(parameter->info.elementSize());
        glGetnUniformfv(program, location, static_cast<GLsizei>(values.size() * sizeof(float)),
                        values.data());
        return values;
    }

    PlinthTest::GLTestContext m_gl;
    CGcontext m_context = nullptr;
    CGprogram m_vertex = nullptr;
    CGprogram m_fragment = nullptr;
};

TEST_F(CgkitGLTest, UniformsTexturesAndStreamsReachTheBoundPrograms)
{
    EXPECT_EQ(cgGLIsProfileSupported(CG_PROFILE_ARBVP1), CG_TRUE);
    EXPECT_EQ(cgGLIsProfileSupported(CG_PROFILE_VP20), CG_FALSE);
    bindBoth();

    // A translation given column by column; GL holds the source rows one
    // after another, which the programs read as mul(matrix, position).
    const CGparameter matrix = cgGetNamedParameter(m_vertex, "worldViewProjection");
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    cgGLSetMatrixParameterfc(matrix, translation);
    EXPECT_EQ(glValues(matrix),
              std::vector<float>({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}));
    const CGparameter tint = cgGetNamedParameter(m_fragment, "tint");
    const float tintValue[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    cgGLSetParameter4fv(tint, tintValue);
    EXPECT_EQ(glValues(tint), std::vector<float>(tintValue, tintValue + 4));

    // The sampler reads the unit its parameter names, and enabling binds the
    // texture there.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const CGparameter diffuse = cgGetNamedParameter(m_fragment, "diffuse");
    cgGLSetTextureParameter(diffuse, texture);
    cgGLEnableTextureParameter(diffuse);
    const GLint samplerLocation = glGetUniformLocation(m_fragment->glProgram, "s0");
    GLint samplerUnit = -1;
    glGetUniformiv(m_fragment->glProgram, samplerLocation, &samplerUnit);
    EXPECT_EQ(static_cast<GLenum>(GL_TEXTURE0 + samplerUnit), cgGLGetTextureEnum(diffuse));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(static_cast<GLenum>(active), cgGLGetTextureEnum(diffuse));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    cgGLDisableTextureParameter(diffuse);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteTextures(1, &texture);

    // Streams feed the attribute their semantic names; colour bytes read as 0..1.
    const std::uint8_t colours[16] = {};
    const CGparameter colour = cgGetNamedParameter(m_vertex, "IN.colour");
    const CGparameter uv = cgGetNamedParameter(m_vertex, "IN.uv");
    cgGLSetParameterPointer(colour, 4, GL_UNSIGNED_BYTE, 4, colours);
    cgGLSetParameterPointer(uv, 2, GL_UNSIGNED_BYTE, 2, colours);
    cgGLEnableClientState(colour);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    const GLuint colourAttribute = static_cast<GLuint>(cgGetParameterResource(colour) - CG_ATTR0);
    const GLuint uvAttribute = static_cast<GLuint>(cgGetParameterResource(uv) - CG_ATTR0);
    GLint value = 0;
    glGetVertexAttribiv(colourAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_TRUE);
    glGetVertexAttribiv(colourAttribute, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    EXPECT_EQ(value, GL_TRUE);
    glGetVertexAttribiv(uvAttribute, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
    EXPECT_EQ(value, GL_FALSE);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(colourAttribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, colours);
    cgGLDisableClientState(colour);
    glGetVertexAttribiv(colourAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_FALSE);

    // A varying set as a value (one instance's data) becomes the attribute's
    // current value.
    const CGparameter instance = cgGetNamedParameter(m_vertex, "instance");
    const float instanceValue[4] = {1, 2, 3, 4};
    cgGLSetParameter4fv(instance, instanceValue);
    float current[4] = {};
    glGetVertexAttribfv(instance->info.attribute, GL_CURRENT_VERTEX_ATTRIB, current);
    EXPECT_EQ(std::vector<float>(current, current + 4),
              std::vector<float>(instanceValue, instanceValue + 4));
}

TEST_F(CgkitGLTest, DeferredValuesWaitForTheUpdateAndArraysKeepTheirOrder)
{
    cgSetParameterSettingMode(m_context, CG_DEFERRED_PARAMETER_SETTING);
    const CGparameter tints = cgGetNamedParameter(m_vertex, "tints");
    const CGparameter bones = cgGetNamedParameter(m_vertex, "bones");
    const float tint[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    cgGLSetParameterArray4f(tints, 1, 2, tint);
    float bone[12];
    for (int i = 0; i < 12; ++i)
        bone[i] = static_cast<float>(i + 1);
    cgGLSetMatrixParameterArrayfc(bones, 1, 1, bone);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    EXPECT_EQ(glValues(tints, 2), std::vector<float>(4, 0.0f));

    cgUpdateProgramParameters(m_vertex);
    EXPECT_EQ(glValues(tints, 1), std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(glValues(tints, 2), std::vector<float>({5, 6, 7, 8}));
    // A 4 x 3 matrix given column by column lies in GL one source row after
    // another.
    EXPECT_EQ(glValues(bones, 1), std::vector<float>({1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
    EXPECT_EQ(glValues(bones, 0), std::vector<float>(12, 0.0f));
}

TEST_F(CgkitGLTest, ValuesSetBeforeLoadingGoWithTheLoad)
{
    const CGparameter scale = cgGetNamedParameter(m_vertex, "scale");
    cgGLSetParameter1f(scale, 0.25f);
    EXPECT_EQ(glValues(scale), std::vector<float>{0.25f});
    // Loading again builds a new GL program, which gets the kept values.
    cgGLLoadProgram(m_vertex);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    EXPECT_EQ(glValues(scale), std::vector<float>{0.25f});
}

TEST_F(CgkitGLTest, UnbindingAndDisablingLeaveNoPipelineBound)
{
    bindBoth();
    GLint pipeline = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_NE(pipeline, 0);
    GLint vertexProgram = 0;
    glGetProgramPipelineiv(static_cast<GLuint>(pipeline), GL_VERTEX_SHADER, &vertexProgram);
    EXPECT_EQ(static_cast<GLuint>(vertexProgram), m_vertex->glProgram);

    cgGLUnbindProgram(CG_PROFILE_ARBVP1);
    cgGLDisableProfile(CG_PROFILE_ARBVP1);
    glGetProgramPipelineiv(static_cast<GLuint>(pipeline), GL_VERTEX_SHADER, &vertexProgram);
    EXPECT_EQ(vertexProgram, 0);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_NE(pipeline, 0);

    // Destroying the bound fragment program takes it out of the pipeline.
    cgDestroyProgram(m_fragment);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(pipeline, 0);
    EXPECT_EQ(cgGetError(), CG_NO_ERROR);
}

// Fragment programs drawn over the window behind a vertex program that
// passes its position through.
class CgkitDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_context = cgCreateContext();
        m_vertex = cgCreateProgram(m_context, CG_SOURCE,
                                   "float4 main(float4 p : POSITION) : POSITION { return p; }",
                                   CG_PROFILE_ARBVP1, "main", nullptr);
        ASSERT_NE(m_vertex, nullptr) << cgGetLastListing(m_context);
        cgGLLoadProgram(m_vertex);
        ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
    }
    void TearDown() override
    {
        if (m_context != nullptr)
            cgDestroyContext(m_context);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }

    // Loads the fragment program and draws it over the window: the pixel
    // drawn, as RGBA bytes.
    std::array<std::uint8_t, 4> draw(CGprogram fragment)
    {
        cgGLLoadProgram(fragment);
        return drawBound(fragment);
    }

    // Binds the loaded fragment program and draws it over the window.
    std::array<std::uint8_t, 4> drawBound(CGprogram fragment)
    {
        cgGLEnableProfile(CG_PROFILE_ARBVP1);
        cgGLBindProgram(m_vertex);
        cgGLEnableProfile(CG_PROFILE_ARBFP1);
        cgGLBindProgram(fragment);
        return drawAgain();
    }

    // Draws over the window with the programs bound.
    std::array<std::uint8_t, 4> drawAgain()
    {
        return CgkitTest::DrawOverTheWindow(m_vertex, 32, 32);
    }

    PlinthTest::GLTestContext m_gl;
    CGcontext m_context = nullptr;
    CGprogram m_vertex = nullptr;
};

// Programs of one text are one load of the driver, however many there are,
// and each draws with its own values, whichever drew last and whether values
// go to GL as they are set or at the update; a program of another text has a
// GL program of its own.
TEST_F(CgkitDrawTest, ProgramsOfOneTextShareOneLoadAndKeepTheirOwnValues)
{
    using Pixel = std::array<std::uint8_t, 4>;
    const char* tinted = "uniform float4 tint; float4 main() : COLOR { return tint; }";
    const char* halved =
        "uniform float4 tint; float4 main() : COLOR { return float4(tint.rgb * 0.5, 1); }";
    const float first[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float second[4] = {0.75f, 0.25f, 0.5f, 1.0f};
    const float third[4] = {0.5f, 0.75f, 0.25f, 1.0f};
    const Pixel firstDrawn = {64, 128, 191, 255};
    const Pixel secondDrawn = {191, 64, 128, 255};
    const Pixel halfOfSecond = {96, 32, 64, 255};
    for (const CGenum mode : {CG_IMMEDIATE_PARAMETER_SETTING, CG_DEFERRED_PARAMETER_SETTING})
    {
        SCOPED_TRACE(mode == CG_IMMEDIATE_PARAMETER_SETTING ? "immediate" : "deferred");
        cgSetParameterSettingMode(m_context, mode);
        CGprogram programs[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            programs[i] = cgCreateProgram(m_context, CG_SOURCE, i < 2 ? tinted : halved,
                                          CG_PROFILE_ARBFP1, "main", nullptr);
            ASSERT_NE(programs[i], nullptr) << cgGetLastListing(m_context);
            cgGLLoadProgram(programs[i]);
            ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
        }
        const auto [one, other, halves] = programs;
        ASSERT_NE(one->glProgram, 0u);
        EXPECT_EQ(other->glProgram, one->glProgram);
        EXPECT_NE(halves->glProgram, one->glProgram);
        const GLuint shared = one->glProgram;

        // Each program's values, set as the engine sets them: once bound.
        const auto setTint = [](CGprogram program, const float* tint)
        {
            cgGLSetParameter4fv(cgGetNamedParameter(program, "tint"), tint);
            cgUpdateProgramParameters(program);
        };
        cgGLBindProgram(one);
        setTint(one, first);
        EXPECT_EQ(drawBound(one), firstDrawn);
        cgGLBindProgram(other);
        setTint(other, second);
        EXPECT_EQ(drawBound(other), secondDrawn);
        cgGLBindProgram(halves);
        setTint(halves, second);
        EXPECT_EQ(drawBound(halves), halfOfSecond);
        // Bound again, each draws with its own values.
        EXPECT_EQ(drawBound(one), firstDrawn);
        EXPECT_EQ(drawBound(other), secondDrawn);
        // A value set on one program while the other is bound changes
        // nothing the bound one draws.
        setTint(one, third);
        EXPECT_EQ(drawAgain(), secondDrawn);
        EXPECT_EQ(drawBound(one), (Pixel{128, 191, 64, 255}));

        // Destroying one leaves the other drawing; the last one's destruction
        // deletes the GL program.
        cgDestroyProgram(one);
        EXPECT_EQ(glIsProgram(shared), GL_TRUE);
        EXPECT_EQ(drawBound(other), secondDrawn);
        EXPECT_EQ(drawBound(halves), halfOfSecond);
        cgDestroyProgram(other);
        EXPECT_EQ(glIsProgram(shared), GL_FALSE);
        cgDestroyProgram(halves);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }
}

// What a wait for a program ahead expects its load to take: what its compile
// process's driver took, and nothing while a program of its text is loaded,
// which its load shares.
TEST_F(CgkitDrawTest, ALoadedTextIsExpectedToLoadAtNoCost)
{
    const std::string source = CgkitTest::FragmentProgram("", "return c * 0.5;");
    const auto expectedLoad = [&]
    {
        double loadSeconds = -1.0;
        EXPECT_EQ(cgkitWaitForProgramAhead(CG_PROFILE_ARBFP1, source.c_str(), "main", nullptr, 60.0,
                                           &loadSeconds),
                  CG_TRUE);
        return loadSeconds;
    };
    EXPECT_GT(expectedLoad(), 0.0);
    const CGprogram first =
        cgCreateProgram(m_context, CG_SOURCE, source.c_str(), CG_PROFILE_ARBFP1, "main", nullptr);
    ASSERT_NE(first, nullptr) << cgGetLastListing(m_context);
    EXPECT_GT(expectedLoad(), 0.0);
    cgGLLoadProgram(first);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
    EXPECT_EQ(expectedLoad(), 0.0);
    cgDestroyProgram(first);
    EXPECT_GT(expectedLoad(), 0.0);
}

// Programs with macros mean what glslang's own preprocessor makes of them:
// a macro's expansion stays apart from the tokens beside it, and each program
// draws the value its text gives, or is refused as glslang refuses it.
class CgkitMacroTest : public CgkitDrawTest
{
protected:
    // The red value (0 to 255) that the fragment program made of prologue and
    // body draws over the window, or -1 when it does not compile.
    int redOf(const std::string& prologue, const std::string& body)
    {
        const std::string source = prologue + "float4 main() : COLOR {\n" + body + "\n}\n";
        const CGprogram fragment = cgCreateProgram(m_context, CG_SOURCE, source.c_str(),
                                                   CG_PROFILE_ARBFP1, "main", nullptr);
        if (fragment == nullptr)
        {
            EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
            return -1;
        }
        const int red = draw(fragment)[0];
        cgDestroyProgram(fragment);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
        return red;
    }
};

TEST_F(CgkitMacroTest, ProgramsMeanWhatTheirMacrosSay)
{
    struct Case
    {
        const char* what;
        const char* prologue;
        const char* body;
        int red;  // -1: refused; the values drawn are exact
    };
    // clang-format off
    const Case cases[] = {
        // A macro's expansion is not glued to the name or number after it.
        {"type macro before a name",  "#define REAL float\n", "REAL x = 0.25; return float4(x, 0, 0, 1);", 64},
        {"type macro before spaces",  "#define V3 float3\n", "V3    n = float3(0.5, 0, 0); return float4(n, 1);", 128},
        {"minus before a negative",   "#define BIAS -0.5\n", "return float4(0.25 -BIAS, 0, 0, 1);", 191},
        {"number then a macro",       "#define BIAS 2\n", "return float4((0x1E+BIAS) / 128.0, 0, 0, 1);", 64},
        // Nor to the operator before it: these are a syntax error, not a
        // comment that swallows the rest of the line.
        {"slash before a slash",      "#define D /2\n", "float a = 0.5; return float4(a/D, 0, 0, 1);", -1},
        {"slash before a star",       "#define M *b\n", "float b = 0.5; float a = 1.0; return float4(a/M, 0, 0, 1);", -1},
        // A macro that wraps the built-in of its name keeps its wrapping
        // inside another macro's argument.
        {"wrapped built-in",          "#define lerp(a, b, t) lerp(a, b, saturate(t))\n#define ID(x) x\n",
                                      "return float4(ID(lerp(0.0, 0.5, 4.0)), 0, 0, 1);", 128},
        {"pasting inside arguments",  "#define CAT(a, b) a##b\n",
                                      "float a = 0.25; float bc = 0.25; float d = 0.25; return float4(CAT(a + b, c + d), 0, 0, 1);", 191},
        // Conditions and the lines they count.
        {"hexadecimal sum in #if",    "#if 0x1e+1 == 31\n#define V 0.5\n#else\n#define V 0.25\n#endif\n", "return float4(V, 0, 0, 1);", 128},
        {"line after #line",          "#line 63\n", "return float4(__LINE__ / 255.0, 0, 0, 1);", 64},
        {"line in a call over lines", "#define F(x) x\n", "return float4(F(\n\n__LINE__) / 255.0, 0, 0, 1);", 5},
        {"lone carriage returns",     "#define V 0.5\r#define W V\r", "return float4(W, 0, 0, 1);", 128},
    };
    // clang-format on
    for (const Case& program : cases)
    {
        SCOPED_TRACE(program.what);
        EXPECT_EQ(redOf(program.prologue, program.body), program.red)
            << cgGetLastListing(m_context);
    }
}

// The game process's resident memory.
std::size_t ResidentBytes()
{
    std::size_t pages = 0;
    std::size_t resident = 0;
    std::istringstream(Plinth::ReadSmallSystemFile("/proc/self/statm")) >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Programs declaring arrays of 4 x 4 matrices, none read or one read: each
// either compiles and costs the game process no more than its records, or is
// refused with a compile error that names why, once. An array that no stage
// reads keeps no values (before, each element of every declared array took
// 64 bytes, zeroed: 4 MiB for one float4x4[65536], 17 GB for 4,096 of them);
// the elements declared are bounded, read or not; the driver's uniform limit
// bounds the arrays read.
TEST_F(CgkitDrawTest, DeclaredArraysCostLittleOrAreRefusedByName)
{
    GLint uniformComponents = 0;
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &uniformComponents);
    // The largest array read beside its index that the driver takes.
    const std::uint32_t driverLimit = static_cast<std::uint32_t>(uniformComponents) / 16 - 1;
    const auto unread = [](int count, std::uint32_t size)
    {
        std::string source;
        for (int i = 0; i < count; ++i)
            source +=
                "uniform float4x4 u" + std::to_string(i) + "[" + std::to_string(size) + "];\n";
        return source + "float4 main() : COLOR { return float4(0.25, 0.5, 0.75, 1.0); }\n";
    };
    const auto read = [](std::uint32_t size)
    {
        return "uniform float4x4 u0[" + std::to_string(size) +
               "];\nuniform float index;\n"
               "float4 main() : COLOR { return u0[int(index)][1]; }\n";
    };
    const std::string elementsPast = "the program's parameters hold more than 65536 elements";
    const std::string driverRefused = "the GL driver refused the program";
    struct Row
    {
        std::string what;
        std::string source;
        std::string refusal;  // empty: the program compiles
        bool reads;
    };
    // clang-format off
    const Row rows[] = {
        // Declared, never read.
        {"one float4x4[65536]",                unread(1, 65536),    "",            false},
        {"256 float4x4[256], at the bound",    unread(256, 256),    "",            false},
        {"two float4x4[65536]",                unread(2, 65536),    elementsPast,  false},
        {"256 float4x4[65536]",                unread(256, 65536),  elementsPast,  false},
        {"4,096 float4x4[65536]",              unread(4096, 65536), elementsPast,  false},
        // Read with an index the stage takes from a uniform.
        {"float4x4 at the driver's limit",     read(driverLimit),     "",            true},
        {"float4x4 past the driver's limit",   read(driverLimit + 1), driverRefused, true},
        {"float4x4[65535]",                    read(65535),           driverRefused, true},
        {"float4x4[65536]",                    read(65536),           elementsPast,  true},
    };
    // clang-format on
    // What a program's few records and its GLSL take, with room for the
    // allocator's own.
    constexpr std::size_t kLargestGrowth = std::size_t{1} << 20;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::size_t before = ResidentBytes();
        const CGprogram fragment = cgCreateProgram(m_context, CG_SOURCE, row.source.c_str(),
                                                   CG_PROFILE_ARBFP1, "main", nullptr);
        const std::size_t after = ResidentBytes();
        EXPECT_LT(after - std::min(after, before), kLargestGrowth);
        const std::string listing = cgGetLastListing(m_context);
        if (!row.refusal.empty())
        {
            EXPECT_EQ(fragment, nullptr);
            EXPECT_EQ(cgGetError(), CG_COMPILER_ERROR);
            const std::size_t first = listing.find(row.refusal);
            EXPECT_NE(first, std::string::npos) << listing;
            EXPECT_EQ(listing.find(row.refusal, first + 1), std::string::npos) << listing;
            continue;
        }
        ASSERT_NE(fragment, nullptr) << listing;
        for (const CgkitParameter& parameter : fragment->parameters)
        {
            SCOPED_TRACE(parameter.info.name);
            EXPECT_EQ(parameter.info.referenced, row.reads);
            const std::size_t elements = std::max<std::uint32_t>(parameter.info.arraySize, 1);
            EXPECT_EQ(parameter.values.size(),
                      row.reads ? elements * parameter.info.elementSize() : 0);
        }
        // The last element's second row is drawn; setting any element of an
        // array no stage reads is taken without error.
        const std::uint32_t last = fragment->parameters[0].info.arraySize - 1;
        float matrix[16] = {};
        const float secondRow[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        for (int column = 0; column < 4; ++column)
            matrix[column * 4 + 1] = secondRow[column];
        cgGLSetMatrixParameterArrayfc(&fragment->parameters[0], last, 1, matrix);
        if (row.reads)
            cgGLSetParameter1f(cgGetNamedParameter(fragment, "index"), static_cast<float>(last));
        EXPECT_EQ(draw(fragment), (std::array<std::uint8_t, 4>{64, 128, 191, 255}));
        EXPECT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
        cgDestroyProgram(fragment);
    }
}

}  // namespace
