// What the game's drawing needs of a GL context: the verdict on version texts
// and profiles as drivers give them, and on real contexts of the driver
// here, each made in a fresh copy of this program under a version the driver
// is told to give (MESA_GL_VERSION_OVERRIDE, read as the driver loads) or
// with a library preloaded that makes its profile mask name neither profile
// (PlinthUnnamedProfileGL.cpp), as Mesa's never does.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "rendering/platform/GL/PlinthContextNeedGL.h"
#include "support/ChildProcess.h"
#include "support/GLTestContext.h"
#include "support/ScopedVariable.h"

namespace
{

using Plinth::PPlatform::JudgeContextGL;
using Plinth::PPlatform::JudgeCurrentContextGL;
using Plinth::PPlatform::PContextVerdictGL;
using Plinth::PPlatform::PProfileGL;

struct TextCase
{
    const char* what;
    const char* version;  // GL_VERSION's text; null: no current context
    PProfileGL profile;
    bool meetsNeed;
    const char* context;
};

// clang-format off
const TextCase kTextCases[] = {
    // What draws: 4.1 or later, compatibility profile.
    {"llvmpipe",                  "4.5 (Compatibility Profile) Mesa 22.3.6", PProfileGL::Compatibility, true,  "OpenGL 4.5, compatibility profile (\"4.5 (Compatibility Profile) Mesa 22.3.6\")"},
    {"4.1 exactly",               "4.1 (Compatibility Profile) Mesa 22.3.6", PProfileGL::Compatibility, true,  "OpenGL 4.1, compatibility profile (\"4.1 (Compatibility Profile) Mesa 22.3.6\")"},
    {"a release number",          "4.6.0 NVIDIA 535.54.03",                  PProfileGL::Compatibility, true,  "OpenGL 4.6, compatibility profile (\"4.6.0 NVIDIA 535.54.03\")"},
    {"a later major version",     "5.0",                                     PProfileGL::Compatibility, true,  "OpenGL 5.0, compatibility profile (\"5.0\")"},
    {"a minor of two digits",     "4.10",                                    PProfileGL::Compatibility, true,  "OpenGL 4.10, compatibility profile (\"4.10\")"},
    {"a release number's dot",    "4.5.beta",                                PProfileGL::Compatibility, true,  "OpenGL 4.5, compatibility profile (\"4.5.beta\")"},
    {"no profile named, GL_ARB_compatibility listed",
                                  "4.6.0 NVIDIA 535.54.03",                  PProfileGL::UnnamedCompatibility, true,
     "OpenGL 4.6, no profile named, GL_ARB_compatibility listed (\"4.6.0 NVIDIA 535.54.03\")"},
    // Short of the version.
    {"softpipe",                  "3.3 (Compatibility Profile) Mesa 22.3.6", PProfileGL::Compatibility, false, "OpenGL 3.3, compatibility profile (\"3.3 (Compatibility Profile) Mesa 22.3.6\")"},
    {"4.0",                       "4.0 (Compatibility Profile) Mesa 22.3.6", PProfileGL::Compatibility, false, "OpenGL 4.0, compatibility profile (\"4.0 (Compatibility Profile) Mesa 22.3.6\")"},
    {"4.0, no profile named, GL_ARB_compatibility listed",
                                  "4.0",                                     PProfileGL::UnnamedCompatibility, false,
     "OpenGL 4.0, no profile named, GL_ARB_compatibility listed (\"4.0\")"},
    {"3.0, before profiles",      "3.0 Mesa 22.3.6",                         PProfileGL::None,          false, "OpenGL 3.0, which has no profiles (\"3.0 Mesa 22.3.6\")"},
    {"2.1",                       "2.1 Mesa 22.3.6",                         PProfileGL::None,          false, "OpenGL 2.1, which has no profiles (\"2.1 Mesa 22.3.6\")"},
    // Short of the profile.
    {"core profile",              "4.5 (Core Profile) Mesa 22.3.6",          PProfileGL::Core,          false, "OpenGL 4.5, core profile (\"4.5 (Core Profile) Mesa 22.3.6\")"},
    {"no profile named, no GL_ARB_compatibility listed",
                                  "4.5",                                     PProfileGL::None,          false,
     "OpenGL 4.5, no profile named, no GL_ARB_compatibility listed (\"4.5\")"},
    // No OpenGL version in the text.
    {"no current context",        nullptr,                                   PProfileGL::None,          false, "none"},
    {"OpenGL ES",                 "OpenGL ES 3.2 Mesa 22.3.6",               PProfileGL::None,          false, "a GL context whose version text names no OpenGL version (\"OpenGL ES 3.2 Mesa 22.3.6\")"},
    {"empty",                     "",                                        PProfileGL::Compatibility, false, "a GL context whose version text names no OpenGL version (\"\")"},
    {"no minor",                  "4 Mesa",                                  PProfileGL::Compatibility, false, "a GL context whose version text names no OpenGL version (\"4 Mesa\")"},
    {"text glued to the minor",   "4.5beta",                                 PProfileGL::Compatibility, false, "a GL context whose version text names no OpenGL version (\"4.5beta\")"},
    {"a major past int",          "99999999999.1",                           PProfileGL::Compatibility, false, "a GL context whose version text names no OpenGL version (\"99999999999.1\")"},
};
// clang-format on

TEST(PContextNeedGL, AContextDrawsFromOpenGL41WithTheCompatibilityProfile)
{
    for (const TextCase& row : kTextCases)
    {
        SCOPED_TRACE(row.what);
        const PContextVerdictGL verdict = JudgeContextGL(row.version, row.profile);
        EXPECT_EQ(verdict.meetsNeed, row.meetsNeed);
        EXPECT_EQ(verdict.context, row.context);
    }
    EXPECT_STREQ(Plinth::PPlatform::kContextNeedGL,
                 "OpenGL 4.1 or later with the compatibility profile");
}

// The mask decides where it names a profile; where it names neither,
// whether the context lists GL_ARB_compatibility.
TEST(PContextNeedGL, TheProfileMaskNamesTheProfile)
{
    using Plinth::PPlatform::ProfileOfMaskGL;
    constexpr int kCore = GL_CONTEXT_CORE_PROFILE_BIT;
    constexpr int kCompatibility = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT;
    struct Row
    {
        int mask;
        bool listsExtension;
        PProfileGL profile;
    };
    // clang-format off
    const Row rows[] = {
        {0,                      false, PProfileGL::None},
        {0,                      true,  PProfileGL::UnnamedCompatibility},
        {kCore,                  false, PProfileGL::Core},
        {kCore,                  true,  PProfileGL::Core},
        {kCompatibility,         false, PProfileGL::Compatibility},
        {kCompatibility,         true,  PProfileGL::Compatibility},
        {kCore | kCompatibility, false, PProfileGL::Compatibility},
        // Bits of no profile beside neither.
        {0x10,                   false, PProfileGL::None},
        {0x10,                   true,  PProfileGL::UnnamedCompatibility},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE("mask " + std::to_string(row.mask) + (row.listsExtension ? ", listed" : ""));
        EXPECT_EQ(ProfileOfMaskGL(row.mask, row.listsExtension), row.profile);
    }
}

constexpr const char* kRowVariable = "PLINTH_CONTEXT_NEED_ROW";

struct ContextCase
{
    const char* what;
    const char* override;  // MESA_GL_VERSION_OVERRIDE; null: unset
    bool meetsNeed;
    const char* contextStart;  // how the verdict's words begin
    // GL_ARB_compatibility among its extensions: the profile's, from 3.1; a
    // 3.0 context keeps every old feature without it.
    bool listsCompatibility;
    // The preloaded library's setting (PLINTH_UNNAMED_PROFILE_GL): "listed",
    // or "hidden" to leave GL_ARB_compatibility out of the list; null: the
    // library is not preloaded.
    const char* unnamedProfile = nullptr;
};

// clang-format off
const ContextCase kContextCases[] = {
    {"the driver's own",            nullptr, true,  "OpenGL 4.5, compatibility profile (\"4.5 (Compatibility Profile) Mesa ", true},
    {"3.3, compatibility profile",  "3.3",   false, "OpenGL 3.3, compatibility profile (\"3.3 (Compatibility Profile) Mesa ", true},
    {"3.0, before profiles",        "3.0",   false, "OpenGL 3.0, which has no profiles (\"3.0 Mesa ",                         false},
    {"4.5, core profile only",      "4.5FC", false, "OpenGL 4.5, core profile (\"4.5 (Core Profile) Mesa ",                   false},
    // A mask that names neither profile: the list decides.
    {"no profile named, GL_ARB_compatibility listed",
                                    nullptr, true,  "OpenGL 4.5, no profile named, GL_ARB_compatibility listed (\"4.5 (Compatibility Profile) Mesa ",    true,  "listed"},
    {"no profile named, none listed",
                                    nullptr, false, "OpenGL 4.5, no profile named, no GL_ARB_compatibility listed (\"4.5 (Compatibility Profile) Mesa ", false, "hidden"},
};
// clang-format on

// The row's context, in the copy: the verdict read from it, its extensions
// read one by one, and no GL error left by the reading (a context before 3.2
// is not asked for its profile).
TEST(PContextNeedGL, DISABLED_JudgeACurrentContext)
{
    const char* index = std::getenv(kRowVariable);
    ASSERT_NE(index, nullptr);
    const ContextCase& row = kContextCases[std::atoi(index)];
    PlinthTest::GLTestContext graphics;
    ASSERT_TRUE(graphics.isValid()) << graphics.error();
    const PContextVerdictGL verdict = JudgeCurrentContextGL();
    EXPECT_EQ(verdict.meetsNeed, row.meetsNeed) << verdict.context;
    EXPECT_EQ(verdict.context.rfind(row.contextStart, 0), 0u) << verdict.context;
    EXPECT_EQ(Plinth::PPlatform::CurrentContextListsExtensionGL("GL_ARB_compatibility"),
              row.listsCompatibility);
    EXPECT_FALSE(Plinth::PPlatform::CurrentContextListsExtensionGL("GL_ARB_compatibilit"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    graphics.release();
    EXPECT_EQ(JudgeCurrentContextGL().context, "none");
}

TEST(PContextNeedGL, TheCurrentContextIsJudgedByItsVersionAndProfile)
{
    for (size_t index = 0; index < std::size(kContextCases); ++index)
    {
        const ContextCase& row = kContextCases[index];
        SCOPED_TRACE(row.what);
        const PlinthTest::ScopedVariable rowVariable(kRowVariable, std::to_string(index).c_str());
        const PlinthTest::ScopedVariable version("MESA_GL_VERSION_OVERRIDE", row.override);
        std::optional<PlinthTest::ScopedVariable> preload;
        std::optional<PlinthTest::ScopedVariable> setting;
        std::optional<PlinthTest::ScopedVariable> sanitizer;
        if (row.unnamedProfile != nullptr)
        {
            preload.emplace("LD_PRELOAD", PLINTH_UNNAMED_PROFILE_LIBRARY);
            setting.emplace("PLINTH_UNNAMED_PROFILE_GL", row.unnamedProfile);
            // The preloaded library comes before the sanitizer's runtime.
            const char* options = std::getenv("ASAN_OPTIONS");
            sanitizer.emplace("ASAN_OPTIONS",
                              ((options != nullptr ? std::string(options) + ":" : std::string()) +
                               "verify_asan_link_order=0")
                                  .c_str());
        }
        EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                      "PContextNeedGL.DISABLED_JudgeACurrentContext"),
                  0);
    }
}

}  // namespace
