// glCreateShaderProgramv is GL 4.1's; the context is checked before it is
// called.
#define GL_GLEXT_PROTOTYPES

#include "platform/cgkit/CgkitDriverCheck.h"

#include "rendering/platform/GL/PlinthContextNeedGL.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Cgkit
{

DriverCheck::DriverCheck()
{
    // The game's window and context come from SDL's video driver, chosen by
    // the same environment this process inherits. SDL's signal handlers
    // would turn an interrupt into an event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        m_unusable = std::string("no video for a GL context: ") + SDL_GetError();
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    m_window = SDL_CreateWindow("cgkit_compiler", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr)
    {
        m_unusable = std::string("no window for a GL context: ") + SDL_GetError();
        return;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (m_context == nullptr)
    {
        m_unusable = std::string("no GL context: ") + SDL_GetError();
        return;
    }
    const Plinth::PPlatform::PContextVerdictGL verdict = Plinth::PPlatform::JudgeCurrentContextGL();
    if (!verdict.meetsNeed)
    {
        m_unusable = "its GL context is " + verdict.context + "; the game needs " +
                     Plinth::PPlatform::kContextNeedGL;
    }
}

namespace
{

// What the linked program reads: a uniform or sampler the link dropped has no
// location, and a vertex input the link dropped holds no active attribute.
void MarkReferenced(GLuint program, std::vector<ParameterInfo>& parameters)
{
    constexpr GLint kAttributeCount = 16;
    bool activeAttributes[kAttributeCount] = {};
    GLint count = 0;
    GLint longestName = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longestName);
    std::string name(static_cast<std::size_t>(std::max(longestName, 1)), '\0');
    for (GLint i = 0; i < count; ++i)
    {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), longestName, nullptr, &size, &type,
                          name.data());
        const GLint location = glGetAttribLocation(program, name.c_str());
        if (location >= 0 && location < kAttributeCount)
            activeAttributes[location] = true;
    }
    for (ParameterInfo& parameter : parameters)
    {
        parameter.referenced = parameter.kind == ParameterKind::VaryingInput
                                   ? activeAttributes[parameter.attribute]
                                   : glGetUniformLocation(program, parameter.glslName.c_str()) >= 0;
    }
}

}  // namespace

bool DriverCheck::check(CompiledProgram& compiled, std::string& listing)
{
    const char* text = compiled.glsl.c_str();
    const GLuint program = glCreateShaderProgramv(
        compiled.stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &text);
    GLint linked = GL_FALSE;
    if (program != 0)
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        listing += "cgc: error: the GL driver refused the program";
        if (program != 0)
        {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
            glGetProgramInfoLog(program, length, nullptr, log.data());
            listing += ":\n";
            listing += log.c_str();
        }
        listing += "\n";
    }
    else
    {
        MarkReferenced(program, compiled.parameters);
    }
    glDeleteProgram(program);
    return linked == GL_TRUE;
}

}  // namespace Cgkit
