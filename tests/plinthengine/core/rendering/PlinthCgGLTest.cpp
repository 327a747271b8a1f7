// Cg programs and bindings on Mesa's software renderer: a vertex and fragment
// program pair compiles from source when its pass is first bound, binds with
// its profiles, and receives uniforms and textures from parameter buffers.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTextureFormat.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "tests/platform/cgkit/CgkitHostilePrograms.h"
#include "tests/platform/cgkit/CgkitTestPrograms.h"

namespace
{

using namespace Plinth::PRendering;
using CgkitTest::kFragmentSource;
using CgkitTest::kVertexSource;
using Plinth::PE_NO_ERROR;
using Plinth::PString;

constexpr uint8_t kConstant = 64;
constexpr uint8_t kColor = 65;

void AddDefinition(PShaderProgramParamsAndStreamsGL& program, const char* name, uint8_t type,
                   uint16_t arrayCount = 0)
{
    PShaderParameterDefinitionGL definition;
    definition.m_name.set(name);
    definition.m_parameterType = type;
    definition.m_arrayElementCount = arrayCount;
    ASSERT_EQ(program.m_parameterDefinitions.add(definition), PE_NO_ERROR);
}

void AddStream(PShaderProgramParamsAndStreamsGL& program, const char* name)
{
    PString stream;
    stream.set(name);
    ASSERT_EQ(program.m_streamDefinitions.add(stream), PE_NO_ERROR);
}

void SetRun(PShaderPassParameterLocationTypes& table, uint32_t type,
            std::vector<PShaderParameterCaptureBufferLocationType> entries)
{
    table.m_parameterStart[type] = static_cast<uint16_t>(table.m_parameterLocations.getCount());
    table.m_parameterCount[type] = static_cast<uint16_t>(entries.size());
    for (const auto& entry : entries)
    {
        ASSERT_EQ(table.m_parameterLocations.add(entry), PE_NO_ERROR);
    }
}

// A parameter buffer: its byte size in the first word, values at offsets.
class ParameterBuffer
{
public:
    explicit ParameterBuffer(uint32_t size) : m_bytes(size)
    {
        std::memcpy(m_bytes.data(), &size, sizeof(size));
    }
    template <class T>
    void put(uint32_t offset, const T& value)
    {
        std::memcpy(m_bytes.data() + offset, &value, sizeof(value));
    }
    void putFloats(uint32_t offset, const std::vector<float>& values)
    {
        std::memcpy(m_bytes.data() + offset, values.data(), values.size() * sizeof(float));
    }
    void* data() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<float> Sequence(uint32_t count, float first)
{
    std::vector<float> values(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        values[i] = first + float(i);
    }
    return values;
}

// The pass of the program pair with its definitions, inside a guard, over an
// initialised render interface.
class CgGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new PlinthTest::RenderThreadStandInGuard;
        const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(interface().initialize(&window), PE_NO_ERROR);
        ASSERT_EQ(PCgBindingGL::AddProfileOption(CG_PROFILE_ARBVP1, "MaxLocalParams=256"),
                  PE_NO_ERROR);
        // Each test is a run of its own, with a compile process ready before
        // the first frame, as the game's start has.
        Cgkit::ForgetCompilesForTests();
        PCgBindingGL::StartRunForTests();
        ASSERT_EQ(PCgBindingGL::CheckCompiler(), PE_NO_ERROR);

        m_vertexCode.set(kVertexSource);
        m_fragmentCode.set(kFragmentSource);
        m_vertex = new PShaderVertexProgram;
        m_fragment = new PShaderFragmentProgram;
        m_vertex->m_source.m_code = &m_vertexCode;
        m_vertex->m_source.m_entry.set("main");
        m_fragment->m_source.m_code = &m_fragmentCode;
        m_fragment->m_source.m_entry.set("main");
        // The fragment program's own define; texDepth2D comes from the
        // defines every compilation gets.
        PString brightness;
        brightness.set("-DBRIGHTNESS=1.0");
        ASSERT_EQ(m_fragment->m_source.m_compileOptions.add(brightness), PE_NO_ERROR);

        PShaderProgramParamsAndStreamsGL& vertex = m_vertex->m_paramsAndStreams;
        AddStream(vertex, "IN.position");
        AddStream(vertex, "");
        AddStream(vertex, "IN.uv");
        AddDefinition(vertex, "worldViewProjection", kConstant);
        AddDefinition(vertex, "tints", kColor, 3);
        AddDefinition(vertex, "bones", kConstant, 2);
        AddDefinition(vertex, "notInTheProgram", kConstant);
        AddDefinition(vertex, "scale", kConstant);
        PShaderProgramParamsAndStreamsGL& fragment = m_fragment->m_paramsAndStreams;
        AddDefinition(fragment, "diffuse", SEMANTIC_TEXTURE);
        AddDefinition(fragment, "tint", kColor);
        AddDefinition(fragment, "noSuchSampler", SEMANTIC_TEXTURE);

        m_pass.m_vertexProgram = m_vertex;
        m_pass.m_fragmentProgram = m_fragment;
        m_record.m_shaderPass = &m_pass;
    }

    void TearDown() override
    {
        PShaderPass::unbindPrograms(m_context);
        // Programs go before the render interface destroys their context.
        delete m_vertex;
        delete m_fragment;
        PCgBindingGL::ClearCompileOptions();
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        interface().terminate();
        delete m_guard;
        PGLStateCache = PGLStateCacheRecord{};
    }

    static PRenderInterfaceGL& interface() { return PRenderInterfaceGL::getInstance(); }

    // What GL holds for a uniform, or for one element of an array.
    static std::vector<float> glValues(CGparameter parameter, int element = -1)
    {
        std::string name = parameter->info.glslName;
        if (element >= 0)
        {
            name.append("[").append(std::to_string(element)).append("]");
        }
        const GLuint program = parameter->program->glProgram;
        const GLint location = glGetUniformLocation(program, name.c_str());
        EXPECT_GE(location, 0) << name;
        std::vector<float> values(parameter->info.elementSize());
        glGetnUniformfv(program, location, GLsizei(values.size() * sizeof(float)), values.data());
        return values;
    }

    CGparameter vertexParameter(const char* name) const
    {
        return cgGetNamedParameter(m_vertex->m_binding.getProgram(), name);
    }
    CGparameter fragmentParameter(const char* name) const
    {
        return cgGetNamedParameter(m_fragment->m_binding.getProgram(), name);
    }

    PlinthTest::GLTestContext m_gl{32, 32};
    PlinthTest::RenderThreadStandInGuard* m_guard = nullptr;
    PString m_vertexCode;
    PString m_fragmentCode;
    PShaderVertexProgram* m_vertex = nullptr;
    PShaderFragmentProgram* m_fragment = nullptr;
    PShaderPass m_pass;
    PRenderStateRecord m_record{};
    PPlaybackContextGL m_context{interface()};
};

TEST_F(CgGLTest, BindingThePassCompilesBindsAndResolvesTheRecords)
{
    EXPECT_EQ(m_vertex->m_binding.getProgram(), nullptr);
    EXPECT_EQ(m_vertex->m_binding.getProfile(), CG_PROFILE_UNKNOWN);
    ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
    ASSERT_NE(m_vertex->m_binding.getProgram(), nullptr);
    ASSERT_NE(m_fragment->m_binding.getProgram(), nullptr);
    EXPECT_EQ(m_context.m_currentPass, &m_pass);
    EXPECT_EQ(m_context.m_currentVertexBinding, &m_vertex->m_binding);
    EXPECT_EQ(m_context.m_currentFragmentBinding, &m_fragment->m_binding);
    // Bound with the newest profile of each stage; the sources keep theirs.
    EXPECT_EQ(m_vertex->m_binding.getProfile(), cgGLGetLatestProfile(CG_GL_VERTEX));
    EXPECT_EQ(m_fragment->m_binding.getProfile(), cgGLGetLatestProfile(CG_GL_FRAGMENT));
    EXPECT_EQ(m_vertex->m_source.m_profile, uint32_t(CG_PROFILE_UNKNOWN));
    GLint pipeline = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    ASSERT_NE(pipeline, 0);
    GLint stage = 0;
    glGetProgramPipelineiv(GLuint(pipeline), GL_VERTEX_SHADER, &stage);
    EXPECT_EQ(GLuint(stage), m_vertex->m_binding.getProgram()->glProgram);

    // Streams, then uniforms, then textures, each in definition order.
    const PCgBindingGL& vertex = m_vertex->m_binding;
    const auto& records = vertex.getRecords();
    ASSERT_EQ(records.getCount(), 8u);
    EXPECT_EQ(vertex.getFirstUniform(), records.getElements() + 3);
    EXPECT_EQ(vertex.getFirstTexture(), records.getElements() + 8);
    const CGparameter position = vertexParameter("IN.position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(records[0].m_parameter, position);
    EXPECT_EQ(records[0].m_register, uint32_t(cgGetParameterResourceIndex(position)));
    EXPECT_EQ(records[0].m_shaderParameterType, SEMANTIC_UNKNOWN);
    EXPECT_EQ(records[1].m_parameter, nullptr);
    EXPECT_EQ(records[1].m_register, 0xFFFFFFFFu);
    EXPECT_EQ(records[2].m_parameter, vertexParameter("IN.uv"));
    EXPECT_EQ(records[3].m_parameter, vertexParameter("worldViewProjection"));
    EXPECT_EQ(records[4].m_elementCount, 3u);
    EXPECT_EQ(records[4].m_shaderParameterType, kColor);
    EXPECT_EQ(records[6].m_parameter, nullptr);
    EXPECT_EQ(records[7].m_parameter, vertexParameter("scale"));
    EXPECT_EQ(vertex.getParameterWords().getCount(), 5u);
    for (uint32_t word : vertex.getParameterWords())
    {
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }

    const PCgBindingGL& fragment = m_fragment->m_binding;
    ASSERT_EQ(fragment.getRecords().getCount(), 3u);
    EXPECT_EQ(fragment.getFirstUniform()->m_parameter, fragmentParameter("tint"));
    const PCgParameterGL* textures = fragment.getFirstTexture();
    EXPECT_EQ(textures[0].m_parameter, fragmentParameter("diffuse"));
    EXPECT_EQ(textures[0].m_register, cgGLGetTextureEnum(fragmentParameter("diffuse")));
    EXPECT_EQ(textures[1].m_parameter, nullptr);
    EXPECT_EQ(textures[1].m_register, 0u);

    // Binding again compiles nothing new.
    const CGprogram program = vertex.getProgram();
    PShaderPass::unbindPrograms(m_context);
    EXPECT_EQ(m_context.m_currentPass, nullptr);
    EXPECT_EQ(m_context.m_currentVertexBinding, nullptr);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(pipeline, 0);
    m_pass.bindPrograms(m_context);
    EXPECT_EQ(vertex.getProgram(), program);
}

TEST_F(CgGLTest, UniformsGoToCgFromTheirBufferByType)
{
    ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
    // Scene-wide buffer for the vertex program, material buffer for the
    // fragment program's colour.
    ParameterBuffer sceneWide(240);
    sceneWide.putFloats(16, Sequence(16, 1.0f));
    sceneWide.putFloats(80, Sequence(12, 100.0f));
    sceneWide.putFloats(128, Sequence(24, 200.0f));
    sceneWide.putFloats(228, {0.5f});
    SetRun(m_pass.m_vertexParameterLocation, PARAMETERS_SCENE_WIDE,
           {{16, 49}, {80, 3}, {128, 48}, {224, 0}, {228, 0}});
    ParameterBuffer material(32);
    material.putFloats(16, {0.25f, 0.5f, 0.75f, 1.0f});
    SetRun(m_pass.m_fragmentParameterLocation, PARAMETERS_MATERIAL, {{16, 3}});
    m_record.m_parameterBuffers[PARAMETERS_SCENE_WIDE] = sceneWide.data();
    m_record.m_parameterBuffers[PARAMETERS_MATERIAL] = material.data();

    m_pass.setParameters(m_context, &m_record, PARAMETERS_SCENE_WIDE);
    m_pass.setParameters(m_context, &m_record, PARAMETERS_MATERIAL);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);

    // Matrices arrive column by column; GL holds the source rows.
    const std::vector<float> rows = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(glValues(vertexParameter("worldViewProjection")), rows);
    EXPECT_EQ(glValues(vertexParameter("tints"), 2), (std::vector<float>{108, 109, 110, 111}));
    // Both 4 x 3 matrices of the array in one upload.
    std::vector<float> secondBone = glValues(vertexParameter("bones"), 1);
    EXPECT_EQ(secondBone[0], 212.0f);
    EXPECT_EQ(secondBone[1], 216.0f);
    EXPECT_EQ(glValues(vertexParameter("bones"), 0)[0], 200.0f);
    EXPECT_EQ(glValues(vertexParameter("scale")), std::vector<float>{0.5f});
    EXPECT_EQ(glValues(fragmentParameter("tint")), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(CgGLTest, UnhandledTypesAndBadLocationsAreSkipped)
{
    ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
    ParameterBuffer buffer(240);
    buffer.putFloats(16, Sequence(16, 1.0f));
    buffer.putFloats(228, {0.5f});
    // tints as a type the table lacks; bones past the buffer's end.
    SetRun(m_pass.m_vertexParameterLocation, PARAMETERS_NODE,
           {{16, 49}, {80, 7}, {200, 48}, {224, 0}, {228, 0}});
    m_record.m_parameterBuffers[PARAMETERS_NODE] = buffer.data();
    PlinthTest::PrintCapture capture;
    m_pass.setParameters(m_context, &m_record, PARAMETERS_NODE);
    EXPECT_TRUE(capture.contains(2, "Unhandled PTypeID (7) for setting Cg program parameter\n"));
    EXPECT_EQ(glValues(vertexParameter("worldViewProjection"))[1], 5.0f);
    EXPECT_EQ(glValues(vertexParameter("scale")), std::vector<float>{0.5f});
    EXPECT_EQ(glValues(vertexParameter("bones"), 1)[0], 0.0f);

    // A run naming more parameters than the program has uploads nothing.
    PCgBindingGL& binding = m_vertex->m_binding;
    const PShaderParameterCaptureBufferLocationType locations[6] = {};
    EXPECT_FALSE(binding.setParameters(&m_record, PARAMETERS_NODE, locations, 1, 5));
    // No buffer or no pass: nothing to do.
    EXPECT_TRUE(binding.setParameters(&m_record, PARAMETERS_SEGMENT, locations, 0, 5));
    PRenderStateRecord withoutPass = m_record;
    withoutPass.m_shaderPass = nullptr;
    EXPECT_TRUE(binding.setParameters(&withoutPass, PARAMETERS_NODE, locations, 0, 5));
    // A run outside the location table binds nothing.
    m_pass.m_vertexParameterLocation.m_parameterCount[PARAMETERS_NODE] = 9;
    EXPECT_EQ(m_pass.m_vertexParameterLocation.getRun(PARAMETERS_NODE), nullptr);
}

TEST_F(CgGLTest, TexturesAndSamplersReachTheirUnit)
{
    ASSERT_EQ(PTextureFormatBase::RegisterBuiltInFormats(), PE_NO_ERROR);
    PTexture2D texture;
    ASSERT_EQ(texture.setDimensions(2, 2, PTextureFormatBase::FindObject("RGBA8"), 0), PE_NO_ERROR);
    ASSERT_EQ(texture.bind(), PE_NO_ERROR);
    PSamplerState sampler;
    ASSERT_EQ(sampler.bind(), PE_NO_ERROR);
    PTexture2D unbound;  // no GL object yet

    ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
    ParameterBuffer buffer(64);
    buffer.put(8, PShaderParameterTextureSlot{SEMANTIC_TEXTURE, 0, &sampler, &texture});
    buffer.put(32, PShaderParameterTextureSlot{SEMANTIC_TEXTURE, 0, nullptr, &unbound});
    SetRun(m_pass.m_fragmentTexParameterLocation, PARAMETERS_MATERIAL, {{8, 0}, {32, 0}});
    m_record.m_parameterBuffers[PARAMETERS_MATERIAL] = buffer.data();

    const GLenum unit = m_fragment->m_binding.getFirstTexture()[0].m_register;
    m_pass.setTextureParameters(m_context, &m_record, PARAMETERS_MATERIAL);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    glActiveTexture(unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.getGLName(0));
    GLint boundSampler = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &boundSampler);
    EXPECT_EQ(GLuint(boundSampler), sampler.getGLName());

    // A slot whose texture has no GL object leaves the unit as it was.
    buffer.put(8, PShaderParameterTextureSlot{SEMANTIC_TEXTURE, 0, nullptr, &unbound});
    m_pass.setTextureParameters(m_context, &m_record, PARAMETERS_MATERIAL);
    glActiveTexture(unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.getGLName(0));

    m_pass.disableTextureParameters(m_context, &m_record, PARAMETERS_MATERIAL);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR);
    glActiveTexture(unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(unit - GL_TEXTURE0, 0);
    PTextureFormatBase::UnregisterBuiltInFormats();
}

// Programs start compiling as their cluster finishes loading, with the
// arguments their bindings' set-up gives: the set-up takes each result.
TEST_F(CgGLTest, LoadedProgramsCompileAheadForTheirBindings)
{
    const std::size_t before = Cgkit::AheadCount();
    Plinth::PCluster cluster;
    Plinth::PClassDescriptor* vertexClass = PShaderVertexProgram::GetClassDescriptor();
    Plinth::PClassDescriptor* fragmentClass = PShaderFragmentProgram::GetClassDescriptor();
    Plinth::PInstanceList* vertices = cluster.allocateInstanceList(1, vertexClass, 0);
    Plinth::PInstanceList* fragments = cluster.allocateInstanceList(1, fragmentClass, 0);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(fragments, nullptr);
    (new (vertices->m_storage) PShaderVertexProgram)->m_source = m_vertex->m_source;
    (new (fragments->m_storage) PShaderFragmentProgram)->m_source = m_fragment->m_source;
    EXPECT_EQ(vertexClass->FixInstancesAfterLoading(vertices), PE_NO_ERROR);
    EXPECT_EQ(fragmentClass->FixInstancesAfterLoading(fragments), PE_NO_ERROR);
    EXPECT_EQ(Cgkit::AheadCount(), before + 2);

    ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
    EXPECT_NE(m_vertex->m_binding.getProgram(), nullptr);
    EXPECT_NE(m_fragment->m_binding.getProgram(), nullptr);
    EXPECT_EQ(Cgkit::AheadCount(), before);
}

// A program that does not compile, whether the compiler refuses it, it
// crashes, stalls or exhausts the compiler or the GL driver, or its compile
// process dies, is compiled once and reported once, with its listing, naming
// its cluster file and its place there; every later bind of its pass, and a
// pass with another program of the same text, binds nothing for it without
// compiling it again or reporting it again. The game goes on with the
// programs that did compile. Compiles run under lower limits than the game's, so that the hostile
// programs run into them in seconds, and without the driver's shader cache.
TEST_F(CgGLTest, AProgramThatFailsToCompileIsCompiledOnceAndNamedByItsFile)
{
    const PlinthTest::ScopedVariable noShaderCache("MESA_SHADER_CACHE_DISABLE", "true");
    Cgkit::SetCompileLimitsForTests(CgkitTest::kHostileTestLimits);
    struct Case
    {
        const char* what;
        std::string source;
        const char* listing;
        bool aborts;
    };
    std::vector<Case> cases = {
        {"refused", "float4 main() : COLOR { return undefinedThing; }", "undefinedThing", false},
        {"process aborts", "float4 main(float2 uv : TEXCOORD0) : COLOR { return uv.xyxy; }",
         "the compile process was ended by signal 6", true},
    };
    for (CgkitTest::HostileProgram& hostile : CgkitTest::HostilePrograms())
    {
        cases.push_back(
            {hostile.what, std::move(hostile.source), "cgc: error: the compile", false});
    }
    // 126 KB that once took the game to 17 GB in the values of its parameters.
    std::string unreadArrays;
    for (int i = 0; i < 4096; ++i)
        unreadArrays += "uniform float4x4 u" + std::to_string(i) + "[65536];\n";
    cases.push_back({"4,096 unread float4x4[65536]",
                     unreadArrays + "float4 main(float4 c : COLOR0) : COLOR { return c; }",
                     "the program's parameters hold more than 65536 elements", false});
    for (const Case& bad : cases)
    {
        SCOPED_TRACE(bad.what);
        Cgkit::AbortCompilesOfForTests(bad.aborts ? bad.source.c_str() : nullptr);
        PString broken;
        broken.set(bad.source.c_str());
        Plinth::PCluster cluster;
        ASSERT_EQ(cluster.m_fileName.set("assets/GL/shaders/broken.cgfx.plinth"), PE_NO_ERROR);
        Plinth::PClassDescriptor* fragmentClass = PShaderFragmentProgram::GetClassDescriptor();
        Plinth::PInstanceList* fragments = cluster.allocateInstanceList(2, fragmentClass, 0);
        ASSERT_NE(fragments, nullptr);
        PShaderFragmentProgram* programs[2];
        for (uint32_t i = 0; i < 2; ++i)
        {
            programs[i] = new (fragments->getSlot(i)) PShaderFragmentProgram;
            programs[i]->m_source.m_code = &broken;
        }
        const std::size_t compiles = Cgkit::CompileCount();
        const bool vertexCompiled = m_vertex->m_binding.getProgram() != nullptr;
        EXPECT_EQ(fragmentClass->FixInstancesAfterLoading(fragments), PE_NO_ERROR);

        PlinthTest::PrintCapture capture;
        m_pass.m_fragmentProgram = programs[1];
        // Thirty frames at least, and frames at a game's pace while the
        // program or the pass's vertex program compiles, up to a time limit
        // against a hang (a minute was passed at load 24 on 8 cores).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        for (int frame = 0; frame < 30 || ((programs[1]->m_binding.isPending() ||
                                            m_vertex->m_binding.isPending()) &&
                                           std::chrono::steady_clock::now() < giveUp);
             ++frame)
        {
            PCgBindingGL::StartFrameCompileWait();
            ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
            PShaderPass::unbindPrograms(m_context);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pass.m_fragmentProgram = programs[0];
        PCgBindingGL::StartFrameCompileWait();
        ASSERT_EQ(m_pass.bindPrograms(m_context), PE_NO_ERROR);
        PShaderPass::unbindPrograms(m_context);
        EXPECT_TRUE(programs[0]->m_binding.hasFailed());
        m_pass.m_fragmentProgram = m_fragment;
        // The two programs share their text, queued ahead and compiled once;
        // the vertex program compiled at the first bind.
        EXPECT_EQ(Cgkit::CompileCount() - compiles, vertexCompiled ? 1u : 2u);
        EXPECT_EQ(programs[1]->m_binding.getProgram(), nullptr);
        EXPECT_TRUE(programs[1]->m_binding.hasFailed());
        const std::string errors = capture.text(3);
        const std::string report =
            "Plinth::PRendering::PCgBindingGL::createProgram: Cg error creating program: fragment "
            "program 1 of assets/GL/shaders/broken.cgfx.plinth (entry \"main\"): the compile "
            "returned an error\n";
        EXPECT_NE(errors.find(report), std::string::npos) << errors;
        EXPECT_EQ(errors.find(report), errors.rfind(report)) << errors;
        EXPECT_EQ(errors.find("fragment program 0 of"), std::string::npos) << errors;
        EXPECT_NE(errors.find(bad.listing), std::string::npos) << errors;
        // The vertex program is unaffected, and nothing is left pending.
        EXPECT_NE(m_vertex->m_binding.getProgram(), nullptr);
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }
    Cgkit::AbortCompilesOfForTests(nullptr);
    Cgkit::SetCompileLimitsForTests(Cgkit::kCompileLimits);
}

TEST_F(CgGLTest, AnUnsupportedProfileFallsBackForGood)
{
    m_vertex->m_source.m_profile = CG_PROFILE_VP20;
    m_pass.bindPrograms(m_context);
    ASSERT_NE(m_vertex->m_binding.getProgram(), nullptr);
    EXPECT_EQ(m_vertex->m_source.m_profile, uint32_t(CG_PROFILE_UNKNOWN));
    EXPECT_EQ(m_vertex->m_binding.getProfile(), cgGLGetLatestProfile(CG_GL_VERTEX));
}

TEST_F(CgGLTest, SetUpFailuresReportAndReturnTheirResult)
{
    struct Case
    {
        const char* code;
        uint32_t kind;
        uint32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"", CGPROGRAM_VERTEX, Plinth::PE_NULL_POINTER,
         "CreateCGprogram: The Cg program has no code"},
        {kVertexSource, 3, Plinth::PE_INSUFFICIENT_INFORMATION,
         "CreateCGprogram: Unable to find valid profile for program"},
    };
    for (const Case& c : cases)
    {
        PString code;
        code.set(c.code);
        PShaderSource source;
        source.m_code = &code;
        PCgBindingVpGL binding;
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(
            binding.initializeBinding(interface(), m_vertex->m_paramsAndStreams, source, c.kind),
            c.result);
        EXPECT_TRUE(capture.contains(3, c.message)) << capture.all();
        EXPECT_EQ(binding.getProgram(), nullptr);
        // Such a program stays so: a later bind is refused at once, and the
        // cause is not reported again.
        EXPECT_TRUE(binding.hasFailed());
        const std::string reported = capture.all();
        EXPECT_EQ(
            binding.initializeBinding(interface(), m_vertex->m_paramsAndStreams, source, c.kind),
            Plinth::PE_UNKNOWN_ERROR);
        EXPECT_EQ(capture.all(), reported);
    }

    // An error already pending stops the compilation.
    PlinthTest::PrintCapture capture;
    cgGLGetLatestProfile(static_cast<CGGLenum>(99));
    PCgBindingVpGL binding;
    EXPECT_EQ(binding.initializeBinding(interface(), m_vertex->m_paramsAndStreams,
                                        m_vertex->m_source, CGPROGRAM_VERTEX),
              Plinth::PE_UNKNOWN_ERROR);
    EXPECT_TRUE(capture.contains(3, "Cg error before creating program: "));
    EXPECT_EQ(PCgBindingGL::GetLastCgError(), CG_INVALID_ENUMERANT_ERROR);

    // Without a Cg context nothing can be set up.
    PRenderInterfaceGL withoutContext;
    EXPECT_EQ(binding.initializeBinding(withoutContext, m_vertex->m_paramsAndStreams,
                                        m_vertex->m_source, CGPROGRAM_VERTEX),
              Plinth::PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(3, "initializeBinding: No Cg context to initialize binding with"));
}

TEST(CgCompileOptionsTest, ProfileOptionsAreKeptOncePerKnownProfile)
{
    EXPECT_EQ(PCgBindingGL::AddProfileOption(CG_PROFILE_ARBVP1, "MaxLocalParams=256"), PE_NO_ERROR);
    EXPECT_EQ(PCgBindingGL::AddProfileOption(CG_PROFILE_ARBVP1, "MaxLocalParams=256"), PE_NO_ERROR);
    EXPECT_EQ(PCgBindingGL::AddProfileOption(CG_PROFILE_UNKNOWN, "MaxLocalParams=256"),
              Plinth::PE_NOT_FOUND);
    EXPECT_EQ(PCgBindingGL::AddProfileOption(static_cast<CGprofile>(6151), "x"),
              Plinth::PE_NOT_FOUND);
    PCgBindingGL::ClearCompileOptions();
}

TEST(CgBindingGLTest, ACopyStartsEmptyAndTheSourceKeepsItsProgram)
{
    PCgBindingFpGL binding;
    const PCgBindingGL copy(binding);
    EXPECT_EQ(copy.getProgram(), nullptr);
    EXPECT_EQ(copy.getProfile(), CG_PROFILE_UNKNOWN);
    EXPECT_EQ(copy.getRecords().getCount(), 0u);
}

}  // namespace
