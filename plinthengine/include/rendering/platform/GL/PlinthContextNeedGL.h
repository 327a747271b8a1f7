// What the game's drawing needs of a GL context, the one measure that the
// game's start, the Cg runtime's loading and the compile program's check all
// take: every Cg program is loaded as a separable GLSL 4.10 program (GL 4.1),
// and the engine and the movies draw with the fixed-function state that only
// the compatibility profile keeps. The verdict is made from the context's
// version text and profile alone, so that it is tested without a context.
#pragma once

#include <string>

namespace Plinth::PPlatform
{

// The need, as every refusal names it.
inline constexpr const char* kContextNeedGL = "OpenGL 4.1 or later with the compatibility profile";
inline constexpr int kContextNeedMajorGL = 4;
inline constexpr int kContextNeedMinorGL = 1;

// A context's profile. Profiles came with GL 3.2: a context before it has
// none. Some drivers name neither in a compatibility context made without
// asking for a version; such a context lists GL_ARB_compatibility, which a
// core context never does.
enum class PProfileGL
{
    None,                  // before 3.2, or a mask that names neither, no GL_ARB_compatibility
    Core,                  // GL_CONTEXT_CORE_PROFILE_BIT
    Compatibility,         // GL_CONTEXT_COMPATIBILITY_PROFILE_BIT
    UnnamedCompatibility,  // a mask that names neither, GL_ARB_compatibility listed
};

// The name of the extension a compatibility context lists.
inline constexpr const char* kCompatibilityExtensionGL = "GL_ARB_compatibility";

// The profile that GL_CONTEXT_PROFILE_MASK gives, compatibility where it
// names both; where it names neither, whether the context lists
// GL_ARB_compatibility decides.
PProfileGL ProfileOfMaskGL(int mask, bool listsCompatibilityExtension);

// A GL version as GL_VERSION's text begins: "<major>.<minor>", then the end,
// a '.' or a space, and whatever the vendor adds after it (a release number,
// "4.6.0 NVIDIA 535.54.03"; "4.5 (Compatibility Profile) Mesa 22.3.6").
// False for a null text and one that does not begin so (an OpenGL ES
// context's "OpenGL ES 3.2 ...", or "4.5beta").
bool ReadVersionGL(const char* text, int& major, int& minor);

struct PContextVerdictGL
{
    bool meetsNeed = false;
    // The context in words: its version and profile read, then its version
    // text as the driver gave it, e.g. OpenGL 3.3, compatibility profile
    // ("3.3 (Compatibility Profile) Mesa 22.3.6"); "none" without one.
    std::string context;
};

// The verdict on a context of that version text (null: no current context)
// and profile.
PContextVerdictGL JudgeContextGL(const char* versionText, PProfileGL profile);

// The verdict on the context current on the calling thread: its GL_VERSION,
// and its profile mask where its version has one (asked of a context before
// 3.2, the mask is an invalid enumerant); where the mask names neither
// profile, its extensions, read one by one as every profile allows.
PContextVerdictGL JudgeCurrentContextGL();

// Whether the context current on the calling thread, of GL 3.0 or later,
// lists the extension.
bool CurrentContextListsExtensionGL(const char* name);

}  // namespace Plinth::PPlatform
