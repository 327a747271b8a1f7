// Loading the GL entry points from described drivers: which functions exist
// is decided by the version and extension strings, whatever addresses the
// system hands out.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rendering/PlinthShaderPassState.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"
#include "support/PrintCapture.h"

namespace
{

using Plinth::PRendering::g_coreGLFunctions;
using Plinth::PRendering::PCoreGLFunctions;

void StubFunction() {}

// Calls that reached CountingBlendEquation; the blend test resets it right before counting, so
// calls made by earlier tests do not matter.
int s_blendEquationCalls = 0;
// Mode passed by the most recent such call.
GLenum s_lastBlendEquation = 0;
void APIENTRY CountingBlendEquation(GLenum mode)
{
    ++s_blendEquationCalls;
    s_lastBlendEquation = mode;
}

// A driver described by its strings. Like the system library, it hands out an
// address for every name except those it is told to withhold.
class FakeDriver : public Plinth::PPlatform::PEntryPointSourceGL
{
public:
    // Both strings are kept as pointers, not copied, so they must outlive the driver; null for
    // both stands for having no current context.
    FakeDriver(const char* version, const char* extensions)
        : m_version(version), m_extensions(extensions)
    {
    }

    const char* getVersion() const override { return m_version; }
    const char* getExtensions() const override { return m_extensions; }
    // Every call is counted, withheld names included, so lookups() tells whether loading asked the
    // driver for anything at all.
    void* getProcAddress(const char* name) const override
    {
        ++m_lookups;
        // Withholding wins over the other rules, glBlendEquation included.
        if (m_withheld.count(name) != 0)
        {
            return nullptr;
        }
        if (std::string(name) == "glBlendEquation")
        {
            return reinterpret_cast<void*>(&CountingBlendEquation);
        }
        return reinterpret_cast<void*>(&StubFunction);
    }

    // Withholding a name twice has no further effect, as the names are kept in a set.
    void withhold(const char* name) { m_withheld.insert(name); }
    int lookups() const { return m_lookups; }

private:
    const char* m_version;
    const char* m_extensions;
    std::set<std::string> m_withheld;
    // Mutable because getProcAddress is const and still has to count.
    mutable int m_lookups = 0;
};

// Space-separated entries matched whole by HasExtensionGL; GL_ARB_sampler_objects and
// GL_ATI_texture_float here are what the full-driver test sees as HasSamplerObjects and
// m_atiTextureFloat being true.
constexpr const char* kFullExtensions =
    "GL_ARB_multitexture GL_EXT_framebuffer_object GL_EXT_framebuffer_blit "
    "GL_EXT_framebuffer_multisample GL_ARB_draw_buffers GL_EXT_stencil_two_side "
    "GL_ATI_separate_stencil GL_ARB_sampler_objects GL_ARB_instanced_arrays "
    "GL_ARB_draw_instanced GL_ATI_texture_float";

// Each test loads into the process's table; the table and the source are
// put back afterwards.
class ExtensionsGLTest : public testing::Test
{
protected:
    // Copies the whole table, so every pointer and flag a test loads is undone in TearDown.
    void SetUp() override { m_saved = g_coreGLFunctions; }
    // The source is cleared so no later test reaches a FakeDriver that no longer exists;
    // SelectTwoSidedStencil runs only after the saved table is back.
    void TearDown() override
    {
        g_coreGLFunctions = m_saved;
        Plinth::PPlatform::SetEntryPointSourceGL(nullptr);
        Plinth::PRendering::SelectTwoSidedStencil();
    }

    // Clearing m_loaded makes InitializeExtensions load again; otherwise a table saved from an
    // earlier successful load would make it return at once without asking the driver, as the
    // second-call test shows. The driver stays installed until TearDown, so it must outlive the
    // test body.
    Plinth::PResult load(const FakeDriver& driver)
    {
        Plinth::PPlatform::SetEntryPointSourceGL(&driver);
        g_coreGLFunctions.m_loaded = false;
        return Plinth::PRendering::PRenderInterfaceGL::InitializeExtensions();
    }

private:
    PCoreGLFunctions m_saved;
};

TEST_F(ExtensionsGLTest, FullDriverLoadsEveryListedFunctionAndNoStandIns)
{
    // Text after the version number does not keep the load from succeeding.
    FakeDriver driver("4.5 (Compatibility Profile) Mesa 22.3.6", kFullExtensions);
    PlinthTest::PrintCapture capture;
    // PrintCapture collects everything loading prints, so the check at the end shows nothing at
    // all was printed.
    ASSERT_EQ(load(driver), Plinth::PE_NO_ERROR);

    const PCoreGLFunctions& gl = g_coreGLFunctions;
    EXPECT_TRUE(gl.m_loaded);
    EXPECT_TRUE(gl.m_atiTextureFloat);
    EXPECT_EQ(reinterpret_cast<void*>(gl.glMapBuffer), reinterpret_cast<void*>(&StubFunction));
    EXPECT_EQ(reinterpret_cast<void*>(gl.glBlitFramebufferEXT),
              reinterpret_cast<void*>(&StubFunction));
    // True because GL_ARB_sampler_objects is listed.
    EXPECT_TRUE(Plinth::PRendering::HasSamplerObjects());
    // Not listed: these stay null although the system would give addresses.
    EXPECT_EQ(gl.glDepthBoundsEXT, nullptr);
    EXPECT_EQ(gl.glStringMarkerGREMEDY, nullptr);
    EXPECT_EQ(gl.glPrimitiveRestartIndexNV, nullptr);
    EXPECT_EQ(gl.wglSwapIntervalEXT, nullptr);
    EXPECT_EQ(gl.glGetRenderbufferParamaterivEXT, nullptr);
    EXPECT_EQ(capture.all(), "");
}

TEST_F(ExtensionsGLTest, OldVersionWithoutBufferObjectsFailsWhateverTheAddresses)
{
    // 1.4.0 is too old for the buffer group, so the full extension list and every address being
    // available still give PE_UNSUPPORTED.
    FakeDriver driver("1.4.0", kFullExtensions);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(load(driver), Plinth::PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "No IBO/VBO/PBO buffer support available."));
    EXPECT_FALSE(g_coreGLFunctions.m_loaded);
    // The buffer functions are not kept after the failure, while the group loaded before them is.
    EXPECT_EQ(g_coreGLFunctions.glBindBuffer, nullptr);
    // Group 1 is in place; later groups are not loaded.
    EXPECT_NE(g_coreGLFunctions.glBlendFuncSeparate, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glBindFramebufferEXT, nullptr);
}

TEST_F(ExtensionsGLTest, MissingMapBufferFailsAndLeavesLaterGroupsNull)
{
    FakeDriver driver("4.5", kFullExtensions);
    // Only glMapBuffer is missing; the buffer group fails on it just as on an old version.
    driver.withhold("glMapBuffer");
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(load(driver), Plinth::PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "No IBO/VBO/PBO buffer support available."));
    // Everything from the group after the buffers on stays null: loading stops at the first
    // failing group.
    EXPECT_EQ(g_coreGLFunctions.glBlendEquationSeparate, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glGenFramebuffersEXT, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glBindSampler, nullptr);
}

TEST_F(ExtensionsGLTest, MissingRequiredFrameBufferFunctionFailsBeforeGroupFour)
{
    FakeDriver driver("4.5", kFullExtensions);
    // One required frame-buffer function is missing.
    driver.withhold("glFramebufferTexture2DEXT");
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(load(driver), Plinth::PE_UNSUPPORTED);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "FBOs are not supported."));
    // The frame-buffer group was partly filled before its check failed; the draw-buffers and
    // sampler groups after it were never reached.
    EXPECT_NE(g_coreGLFunctions.glBindFramebufferEXT, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glDrawBuffersARB, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glGenSamplers, nullptr);
    EXPECT_EQ(g_coreGLFunctions.glBindSampler, nullptr);

    // A failed load is tried again by the next call.
    FakeDriver complete("4.5", kFullExtensions);
    // The complete driver succeeds and fills the draw-buffers entry the failed load left null.
    EXPECT_EQ(load(complete), Plinth::PE_NO_ERROR);
    EXPECT_NE(g_coreGLFunctions.glDrawBuffersARB, nullptr);
}

TEST_F(ExtensionsGLTest, WithoutSamplerObjectsStandInsNameEverySamplerOneAndWarnOnce)
{
    FakeDriver driver("2.1", "GL_EXT_framebuffer_object");
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(load(driver), Plinth::PE_NO_ERROR);

    EXPECT_FALSE(Plinth::PRendering::HasSamplerObjects());
    GLuint names[3] = {0, 0, 0};
    g_coreGLFunctions.glGenSamplers(3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[1], 1u);
    EXPECT_EQ(names[2], 1u);
    g_coreGLFunctions.glBindSampler(0, names[0]);
    g_coreGLFunctions.glDeleteSamplers(3, names);

    // One warning line for glGenSamplers and one for glBindSampler, in call order.
    EXPECT_EQ(capture.text(Plinth::PRINT_WARNING),
              "GL_sampler_objects extension not found. Sampler states will not work correctly. "
              "Using fallback for glGenSamplers.\n"
              "GL_sampler_objects extension not found. Sampler states will not work correctly. "
              "Using fallback for glBindSampler.\n");
    // GL_ATI_texture_float is not listed, so the flag stays false.
    EXPECT_FALSE(g_coreGLFunctions.m_atiTextureFloat);
}

TEST_F(ExtensionsGLTest, SeparateBlendEquationStandInUsesTheSingleEquationOnlyWhenBothMatch)
{
    // 1.4 has glBlendEquation but not glBlendEquationSeparate; buffers and
    // frame buffers come from a driver that also reports 1.5.
    FakeDriver driver("1.5", "GL_EXT_framebuffer_object");
    ASSERT_EQ(load(driver), Plinth::PE_NO_ERROR);
    ASSERT_NE(g_coreGLFunctions.glBlendEquationSeparate, nullptr);

    s_blendEquationCalls = 0;
    g_coreGLFunctions.glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT);
    EXPECT_EQ(s_blendEquationCalls, 1);
    EXPECT_EQ(s_lastBlendEquation, static_cast<GLenum>(GL_FUNC_SUBTRACT));
    // Differing modes cannot be expressed by one equation, so nothing is forwarded and the count
    // stays 1.
    g_coreGLFunctions.glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
    EXPECT_EQ(s_blendEquationCalls, 1);
}

TEST_F(ExtensionsGLTest, SecondCallAfterSuccessLoadsNothing)
{
    FakeDriver driver("4.5", kFullExtensions);
    ASSERT_EQ(load(driver), Plinth::PE_NO_ERROR);
    // Lookups made by the first load; the second call must add none.
    const int lookups = driver.lookups();
    EXPECT_GT(lookups, 0);
    // m_loaded is now true, so the call returns PE_NO_ERROR without touching the driver.
    EXPECT_EQ(Plinth::PRendering::PRenderInterfaceGL::InitializeExtensions(), Plinth::PE_NO_ERROR);
    EXPECT_EQ(driver.lookups(), lookups);
}

TEST_F(ExtensionsGLTest, NoCurrentContextMeansNoDriver)
{
    // Null version and extensions, as with no current context.
    FakeDriver driver(nullptr, nullptr);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(load(driver), Plinth::PE_UNSUPPORTED);
    // Loading gives up on the version before looking up any name.
    EXPECT_EQ(driver.lookups(), 0);
}

// HasExtensionGL matches a name only as a whole space-separated entry.
TEST(ExtensionListTest, MatchesWholeEntriesOnly)
{
    struct Case
    {
        const char* extensions;
        const char* name;
        bool expected;
    };
    // A trailing space still lets the last entry match; an empty list, a null list and an empty
    // name never match.
    const Case cases[] = {
        {"GL_A GL_B GL_C", "GL_A", true},
        {"GL_A GL_B GL_C", "GL_B", true},
        {"GL_A GL_B GL_C", "GL_C", true},
        // A prefix or a tail of an entry is not the entry.
        {"GL_ATI_texture_float_extra", "GL_ATI_texture_float", false},
        {"GL_X_GL_ATI_texture_float", "GL_ATI_texture_float", false},
        {"GL_ATI_texture_float_extra GL_ATI_texture_float", "GL_ATI_texture_float", true},
        {"GL_A ", "GL_A", true},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
        {"GL_A", "", false},
    };
    // On failure each row's list and name are printed, a null list shown as (null).
    for (const Case& row : cases)
    {
        EXPECT_EQ(Plinth::PRendering::HasExtensionGL(row.extensions, row.name), row.expected)
            << (row.extensions != nullptr ? row.extensions : "(null)") << " / " << row.name;
    }
}

}  // namespace
