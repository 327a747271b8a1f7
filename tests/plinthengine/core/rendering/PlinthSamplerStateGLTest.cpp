// Sampler states: their defaults and setters, the freeze that binding sets,
// and the GL sampler object (or, without sampler objects, the texture) that
// binding and attaching to a texture unit program.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string>

#include "PlinthError.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "support/PrintCapture.h"
#include "tests/plinthengine/core/rendering/ResourceGLTestSupport.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using ResourceGLTest::EntryPointSwap;

// Reads one integer parameter of a GL sampler object; the value starts at 0, so a query that
// writes nothing returns 0.
GLint GetSamplerInteger(GLuint sampler, GLenum parameter)
{
    GLint value = 0;
    glGetSamplerParameteriv(sampler, parameter, &value);
    return value;
}

// Float counterpart of the reader above, with the same 0 start.
GLfloat GetSamplerFloat(GLuint sampler, GLenum parameter)
{
    GLfloat value = 0.0f;
    glGetSamplerParameterfv(sampler, parameter, &value);
    return value;
}

TEST(SamplerStateTest, NewStateHasTheDefaults)
{
    // A new state is open and has no GL object: the GL name stays 0 until bind creates one.
    const PSamplerState state;
    EXPECT_EQ(state.m_minFilter, 5);
    EXPECT_EQ(state.m_magFilter, 1);
    EXPECT_EQ(state.m_wrapS, 1);
    EXPECT_EQ(state.m_wrapT, 1);
    EXPECT_EQ(state.m_wrapR, 1);
    EXPECT_EQ(state.m_lodBias, 0.0f);
    EXPECT_EQ(state.m_maxAnisotropy, 1.0f);
    EXPECT_EQ(state.m_borderColor, 0u);
    EXPECT_EQ(state.m_baseLevel, 0u);
    EXPECT_EQ(state.m_maxLevel, 1024u);
    EXPECT_EQ(state.m_flags, 0u);
    EXPECT_EQ(state.getGLName(), 0u);
}

// Each setter with a value, and how to read the field it sets.
struct SetterRow
{
    const char* name;
    std::function<PResult(PSamplerStateBase&)> set;
    // Widens the field to 32 bits; float fields are truncated, so 2.0f reads back as 2 and 8.0f as
    // 8.
    std::function<uint32_t(const PSamplerStateBase&)> get;
    uint32_t stored;
};

// setWrapS(0x102) must read back 2, so the bits above what the wrap field holds are dropped;
// setEnableCompare is read through its flag bit alone, so other flag bits cannot disturb that row.
const SetterRow kSetters[] = {
    {"setMinFilter", [](PSamplerStateBase& s) { return s.setMinFilter(7); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_minFilter); }, 7},
    {"setMagFilter", [](PSamplerStateBase& s) { return s.setMagFilter(0); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_magFilter); }, 0},
    {"setWrapS", [](PSamplerStateBase& s) { return s.setWrapS(0x102); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_wrapS); }, 2},
    {"setWrapT", [](PSamplerStateBase& s) { return s.setWrapT(3); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_wrapT); }, 3},
    {"setWrapR", [](PSamplerStateBase& s) { return s.setWrapR(4); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_wrapR); }, 4},
    {"setLodBias", [](PSamplerStateBase& s) { return s.setLodBias(2.0f); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_lodBias); }, 2},
    {"setMaxAnisotropy", [](PSamplerStateBase& s) { return s.setMaxAnisotropy(8.0f); },
     [](const PSamplerStateBase& s) { return uint32_t(s.m_maxAnisotropy); }, 8},
    {"setBorderColor", [](PSamplerStateBase& s) { return s.setBorderColor(0xFF00FF00u); },
     [](const PSamplerStateBase& s) { return s.m_borderColor; }, 0xFF00FF00u},
    {"setBaseLevel", [](PSamplerStateBase& s) { return s.setBaseLevel(2); },
     [](const PSamplerStateBase& s) { return s.m_baseLevel; }, 2},
    {"setMaxLevel", [](PSamplerStateBase& s) { return s.setMaxLevel(6); },
     [](const PSamplerStateBase& s) { return s.m_maxLevel; }, 6},
    {"setEnableCompare", [](PSamplerStateBase& s) { return s.setEnableCompare(true); },
     [](const PSamplerStateBase& s) { return s.m_flags & SAMPLER_STATE_COMPARE; },
     SAMPLER_STATE_COMPARE},
};

// Each row runs on a fresh state, so no earlier setter's value or flag can affect the next row.
TEST(SamplerStateTest, SettersStoreOnAnOpenState)
{
    for (const SetterRow& row : kSetters)
    {
        PSamplerState state;
        EXPECT_EQ(row.set(state), PE_NO_ERROR) << row.name;
        EXPECT_EQ(row.get(state), row.stored) << row.name;
    }
}

// Setting SAMPLER_STATE_BOUND by hand freezes a state without any GL call. Every setter then
// returns PE_SET_ONCE, leaves its field as it was, and reports an error whose text holds the
// header path with backslashes and the setter's fully qualified name before the immutability
// message.
TEST(SamplerStateTest, SettersRefuseAFrozenStateAndChangeNothing)
{
    PlinthTest::PrintCapture capture;
    for (const SetterRow& row : kSetters)
    {
        PSamplerState state;
        state.m_flags = SAMPLER_STATE_BOUND;
        const uint32_t before = row.get(state);
        EXPECT_EQ(row.set(state), PE_SET_ONCE) << row.name;
        EXPECT_EQ(row.get(state), before) << row.name;
        EXPECT_NE(std::string(PError::GetLastError())
                      .find(std::string("include\\rendering\\PlinthSamplerState")),
                  std::string::npos);
        EXPECT_NE(std::string(PError::GetLastError())
                      .find(std::string("Plinth::PRendering::PSamplerStateBase::") + row.name +
                            ": Sampler states are immutable: state cannot be changed once the "
                            "object is bound for rendering."),
                  std::string::npos)
            << PError::GetLastError();
    }
}

// Magnification accepts only 0 and 1, so 2 is refused and the default of 1 stays.
TEST(SamplerStateTest, MagnificationTakesOnlyNearestOrLinear)
{
    PlinthTest::PrintCapture capture;
    PSamplerState state;
    EXPECT_EQ(state.setMagFilter(2), PE_INVALID_ARGUMENT);
    EXPECT_EQ(state.m_magFilter, 1);
    EXPECT_NE(
        std::string(PError::GetLastError()).find("Invalid sampler state magnification filter type"),
        std::string::npos);
    // The freeze is tested first.
    state.m_flags |= SAMPLER_STATE_BOUND;
    // 9 is out of range as well, yet PE_SET_ONCE comes back rather than PE_INVALID_ARGUMENT.
    EXPECT_EQ(state.setMagFilter(9), PE_SET_ONCE);

    // Turning compare on and then off clears the flag bit again, leaving the flags at 0.
    PSamplerState compare;
    ASSERT_EQ(compare.setEnableCompare(true), PE_NO_ERROR);
    ASSERT_EQ(compare.setEnableCompare(false), PE_NO_ERROR);
    EXPECT_EQ(compare.m_flags, 0u);
}

class SamplerStateGLTest : public ResourceGLTest::ResourceGLFixture
{
};

// All setters run before bind, since bind freezes the state. The sampler then shows the mapping:
// min filter 1 as GL_LINEAR, mag 0 as GL_NEAREST, wraps 2, 4 and 3 as GL_CLAMP_TO_EDGE,
// GL_MIRRORED_REPEAT and GL_CLAMP_TO_BORDER, compare on as GL_COMPARE_R_TO_TEXTURE with GL_LESS,
// and base level 2 and max level 5 as min and max LOD.
TEST_F(SamplerStateGLTest, BindProgramsTheSamplerObjectAndFreezesTheState)
{
    PSamplerState state;
    state.setMinFilter(1);
    state.setMagFilter(0);
    state.setWrapS(2);
    state.setWrapT(4);
    state.setWrapR(3);
    state.setBaseLevel(2);
    state.setMaxLevel(5);
    state.setEnableCompare(true);
    state.setLodBias(2.0f);
    state.setMaxAnisotropy(0.5f);
    state.setBorderColor(0xFFFFFFFFu);
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    const GLuint name = state.getGLName();
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(state.isBound());

    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
    EXPECT_EQ(GetSamplerInteger(name, GL_TEXTURE_COMPARE_FUNC), GL_LESS);
    EXPECT_EQ(GetSamplerFloat(name, GL_TEXTURE_MIN_LOD), 2.0f);
    EXPECT_EQ(GetSamplerFloat(name, GL_TEXTURE_MAX_LOD), 5.0f);
    // The bias and the border colour are kept but never programmed; the
    // anisotropy is at least 1.
    EXPECT_EQ(GetSamplerFloat(name, GL_TEXTURE_LOD_BIAS), 0.0f);
    // Preset to ones, so a sum of 0 shows the query wrote zeros into all four channels.
    GLfloat border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 0.0f);
    // The 0.5 set above reads back as 1.
    EXPECT_EQ(GetSamplerFloat(name, GL_TEXTURE_MAX_ANISOTROPY_EXT), 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A second bind reprograms nothing.
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    // Same name: the second bind made no new sampler object.
    EXPECT_EQ(state.getGLName(), name);
}

// Four times the engine maximum is above it for any positive maximum, and bind writes the maximum
// itself to the sampler.
TEST_F(SamplerStateGLTest, AnisotropyIsCappedAtTheEngineMaximum)
{
    const float maximum = PRenderInterfaceGL::getInstance().getMaxAnisotropy();
    PSamplerState state;
    state.setMaxAnisotropy(maximum * 4.0f);
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    EXPECT_EQ(GetSamplerFloat(state.getGLName(), GL_TEXTURE_MAX_ANISOTROPY_EXT), maximum);
}

// Release deletes the GL sampler, clears the name and the bound flag and reopens the setters; the
// next bind creates a fresh sampler programmed with the value set while open, wrap 2 as
// GL_CLAMP_TO_EDGE.
TEST_F(SamplerStateGLTest, ReleaseOpensTheStateAndTheNextBindUsesTheNewValues)
{
    PlinthTest::PrintCapture capture;
    PSamplerState state;
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    const GLuint first = state.getGLName();
    // Bind froze the state, so the change is refused and wrap S keeps its default of 1.
    EXPECT_EQ(state.setWrapS(2), PE_SET_ONCE);
    EXPECT_EQ(state.m_wrapS, 1);

    state.release();
    EXPECT_FALSE(state.isBound());
    EXPECT_EQ(state.getGLName(), 0u);
    EXPECT_FALSE(glIsSampler(first));
    EXPECT_EQ(state.setWrapS(2), PE_NO_ERROR);

    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    EXPECT_TRUE(glIsSampler(state.getGLName()));
    EXPECT_EQ(GetSamplerInteger(state.getGLName(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
}

// Fills every requested name with 0, so glGenSamplers called through it yields no sampler object.
void APIENTRY GenerateNoSampler(GLsizei count, GLuint* names)
{
    for (GLsizei index = 0; index < count; ++index)
    {
        names[index] = 0;
    }
}

TEST_F(SamplerStateGLTest, FailedBindLeavesTheStateFrozenAndTriesAgainLater)
{
    PlinthTest::PrintCapture capture;
    PSamplerState state;
    {
        // The swap lasts to the end of this block, so only the first bind sees the zero names.
        EntryPointSwap<PFNGLGENSAMPLERSPROC> swap(g_coreGLFunctions.glGenSamplers,
                                                  &GenerateNoSampler);
        EXPECT_EQ(state.bind(), PE_RESOURCE_UNAVAILABLE);
    }
    EXPECT_NE(std::string(PError::GetLastError()).find("Error: unable to allocate GL sampler."),
              std::string::npos);
    // The failed bind still leaves the state frozen with name 0, so setters stay refused; a later
    // bind with the real entry point allocates a sampler, so bind tries again while the name is 0.
    EXPECT_TRUE(state.isBound());
    EXPECT_EQ(state.getGLName(), 0u);
    EXPECT_EQ(state.setMinFilter(0), PE_SET_ONCE);
    EXPECT_EQ(state.bind(), PE_NO_ERROR);
    EXPECT_NE(state.getGLName(), 0u);
}

// A copy takes the source's GL name and its frozen status, but destroying the copy leaves the
// sampler alive; only deleting the source removes it. The source lives on the heap so the test
// chooses when it is destroyed.
TEST_F(SamplerStateGLTest, CopyIsFrozenAndSharesTheObjectTheSourceKeeps)
{
    auto* source = new PSamplerState;
    ASSERT_EQ(source->bind(), PE_NO_ERROR);
    const GLuint name = source->getGLName();
    {
        PSamplerState copy(*source);
        EXPECT_EQ(copy.getGLName(), name);
        EXPECT_TRUE(copy.isBound());
    }
    EXPECT_TRUE(glIsSampler(name));
    delete source;
    EXPECT_FALSE(glIsSampler(name));
}

// Wrap 9 and min filter 200 lie outside the value tables, so the sampler keeps GL's defaults of
// GL_REPEAT and GL_NEAREST_MIPMAP_LINEAR and no GL error is raised.
TEST_F(SamplerStateGLTest, ValuesOutsideTheTablesLeaveGLDefaults)
{
    PSamplerState state;
    state.setWrapS(9);
    state.setMinFilter(200);
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    EXPECT_EQ(GetSamplerInteger(state.getGLName(), GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(GetSamplerInteger(state.getGLName(), GL_TEXTURE_MIN_FILTER),
              GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SamplerStateGLTest, AttachingBindsTheSamplerObjectToTheUnit)
{
    // With sampler objects, BindToTextureUnit binds the sampler's name to unit 3, and passing
    // nullptr binds 0 there.
    ASSERT_TRUE(HasSamplerObjects());
    PSamplerState state;
    ASSERT_EQ(state.bind(), PE_NO_ERROR);
    PSamplerStateGL::BindToTextureUnit(GL_TEXTURE3, &state, GL_TEXTURE_2D);
    // GL_SAMPLER_BINDING reports the active unit, so unit 3 is made active before the query and
    // unit 0 is restored at the end for later tests.
    g_coreGLFunctions.glActiveTexture(GL_TEXTURE3);
    GLint bound = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), state.getGLName());

    PSamplerStateGL::BindToTextureUnit(GL_TEXTURE3, nullptr, GL_TEXTURE_2D);
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    g_coreGLFunctions.glActiveTexture(GL_TEXTURE0);
}

// Without sampler objects, BindToTextureUnit writes the state's values as parameters of the
// texture bound to GL_TEXTURE_2D on unit 1, with the state never bound: min filter 0 gives
// GL_NEAREST, wrap T 2 gives GL_CLAMP_TO_EDGE and max level 3 a max LOD of 3.0.
TEST_F(SamplerStateGLTest, WithoutSamplerObjectsTheTextureTakesTheValues)
{
    PSamplerState state;
    state.setMinFilter(0);
    state.setMagFilter(0);
    state.setWrapT(2);
    state.setMaxLevel(3);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    g_coreGLFunctions.glActiveTexture(GL_TEXTURE1);
    // The texture is bound on unit 1 before the call, since that unit's texture is the one that
    // takes the values.
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        // A null glBindSampler entry point makes HasSamplerObjects report false; the swap puts it
        // back when the block ends.
        EntryPointSwap<PFNGLBINDSAMPLERPROC> swap(g_coreGLFunctions.glBindSampler, nullptr);
        ASSERT_FALSE(HasSamplerObjects());
        PSamplerStateGL::BindToTextureUnit(GL_TEXTURE1, &state, GL_TEXTURE_2D);
    }
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    GLfloat maxLod = 0.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, &maxLod);
    EXPECT_EQ(maxLod, 3.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    g_coreGLFunctions.glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
