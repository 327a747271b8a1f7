// The compile program's GL side: a hidden window's GL context, made the way
// the game makes its own (SDL, the same video driver, a compatibility
// profile), in which each program's GLSL is compiled and linked as
// cgGLLoadProgram does. What the driver takes here it takes in the game; what
// crashes or exhausts it does so in this process.
#pragma once

#include "platform/cgkit/CgkitCompiler.h"

#include <string>

struct SDL_Window;

namespace Cgkit
{

class DriverCheck
{
public:
    // Opens the context on the calling thread, which then makes every check.
    // It lives as long as the process: the driver's state goes with it.
    DriverCheck();
    DriverCheck(const DriverCheck&) = delete;
    DriverCheck& operator=(const DriverCheck&) = delete;

    // Why no program can be checked here: no context could be made, or the
    // one made is short of what the game's drawing needs
    // (PlinthContextNeedGL.h), the measure the game's start takes of its own.
    // Empty when programs can be.
    const std::string& unusable() const { return m_unusable; }

    // Compiles and links the compiled program's GLSL as a separable program
    // of its stage, and marks the parameters that the link left no stage
    // reading as unreferenced. False with the driver's log in listing when it
    // fails. Only where unusable() is empty.
    bool check(CompiledProgram& compiled, std::string& listing);

private:
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    std::string m_unusable;
};

}  // namespace Cgkit
