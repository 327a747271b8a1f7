/*
 * Decides whether an OpenGL context meets the engine's needs and builds a readable description of
 * it. The version text is parsed, and the profile comes from the context profile mask or, where
 * the mask names none, from whether the compatibility extension is listed. JudgeCurrentContextGL
 * gathers these facts from the current context and hands them to JudgeContextGL. JudgeContextGL
 * requires the version to reach kContextNeedMajorGL.kContextNeedMinorGL and the profile to be
 * compatibility, whether named or only listed.
 */
#include "rendering/platform/GL/PlinthContextNeedGL.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace Plinth::PPlatform
{

namespace
{

// Reads the digits at text, as a number up to INT_MAX; false without one.
bool ReadNumber(const char*& text, int& number)
{
    if (!std::isdigit(static_cast<unsigned char>(*text)))
    {
        return false;
    }
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
    {
        value = value * 10 + (*text - '0');
        // Digit runs beyond INT_MAX fail at once, leaving text inside the number.
        if (value > INT_MAX)
        {
            return false;
        }
    }
    number = static_cast<int>(value);
    return true;
}

// Profiles came with GL 3.2.
bool HasProfiles(int major, int minor)
{
    return major > 3 || (major == 3 && minor >= 2);
}

const char* ProfileWords(PProfileGL profile, int major, int minor)
{
    switch (profile)
    {
        case PProfileGL::Core:
            return "core profile";
        case PProfileGL::Compatibility:
            return "compatibility profile";
        case PProfileGL::UnnamedCompatibility:
            return "no profile named, GL_ARB_compatibility listed";
        case PProfileGL::None:
            break;
    }
    // Only None reaches this point. The wording separates versions that have profiles from those
    // before 3.2.
    return HasProfiles(major, minor) ? "no profile named, no GL_ARB_compatibility listed"
                                     : "which has no profiles";
}

}  // namespace

PProfileGL ProfileOfMaskGL(int mask, bool listsCompatibilityExtension)
{
    // A mask with both bits set counts as compatibility, because that bit is tested first.
    if ((mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0)
    {
        return PProfileGL::Compatibility;
    }
    if ((mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0)
    {
        return PProfileGL::Core;
    }
    // With neither bit set, the listed extension decides the profile.
    return listsCompatibilityExtension ? PProfileGL::UnnamedCompatibility : PProfileGL::None;
}

bool ReadVersionGL(const char* text, int& major, int& minor)
{
    if (text == nullptr || !ReadNumber(text, major) || *text++ != '.' || !ReadNumber(text, minor))
    {
        return false;
    }
    // The minor number must be followed by the end, a further dot or a space. For example, "4.6.0
    // vendor" reads as 4 and 6, while "3.2beta" and "ES 3.0" fail.
    return *text == '\0' || *text == '.' || *text == ' ';
}

PContextVerdictGL JudgeContextGL(const char* versionText, PProfileGL profile)
{
    PContextVerdictGL verdict;
    // Without a context, meetsNeed is left as PContextVerdictGL constructs it.
    if (versionText == nullptr)
    {
        verdict.context = "none";
        return verdict;
    }
    int major = 0;
    int minor = 0;
    const std::string quoted = std::string("(\"") + versionText + "\")";
    if (!ReadVersionGL(versionText, major, minor))
    {
        verdict.context = "a GL context whose version text names no OpenGL version " + quoted;
        return verdict;
    }
    verdict.context = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + ", " +
                      ProfileWords(profile, major, minor) + " " + quoted;
    // A core profile fails however high the version. For example, 4.6 with Core is described as
    // "OpenGL 4.6, core profile" and does not meet the need.
    const bool versionMet = major > kContextNeedMajorGL ||
                            (major == kContextNeedMajorGL && minor >= kContextNeedMinorGL);
    verdict.meetsNeed = versionMet && (profile == PProfileGL::Compatibility ||
                                       profile == PProfileGL::UnnamedCompatibility);
    return verdict;
}

PContextVerdictGL JudgeCurrentContextGL()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    PProfileGL profile = PProfileGL::None;
    // The profile mask is queried only from 3.2 on; older or unreadable versions keep the profile
    // None.
    if (ReadVersionGL(version, major, minor) && HasProfiles(major, minor))
    {
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        // The extensions are read only where the mask leaves the profile open.
        const bool namesProfile =
            (mask & (GL_CONTEXT_CORE_PROFILE_BIT | GL_CONTEXT_COMPATIBILITY_PROFILE_BIT)) != 0;
        profile = ProfileOfMaskGL(
            mask, !namesProfile && CurrentContextListsExtensionGL(kCompatibilityExtensionGL));
    }
    return JudgeContextGL(version, profile);
}

bool CurrentContextListsExtensionGL(const char* name)
{
    // One by one: the whole list's text (glGetString(GL_EXTENSIONS)) is an
    // invalid enumerant in a core context.
    GLint count = 0;
    // If the query sets nothing, count stays 0 and no extension is found.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint index = 0; index < count; ++index)
    {
        const auto* extension =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(index)));
        // Names must match exactly, and a null string from the driver is skipped.
        if (extension != nullptr && std::strcmp(extension, name) == 0)
        {
            return true;
        }
    }
    return false;
}

}  // namespace Plinth::PPlatform
