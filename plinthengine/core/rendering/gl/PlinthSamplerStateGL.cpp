#include "rendering/PlinthSamplerState.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

// The header keeps the sampler object's name and the GL enums as uint32_t:
// the same types, so the state's layout is the one asset files carry.
static_assert(std::is_same_v<GLuint, uint32_t> && std::is_same_v<GLenum, uint32_t>);

namespace
{

// Engine wrap values to GL.
// clang-format off
constexpr std::array<GLint, 5> kWrapModes = {
    GL_CLAMP,            // 0
    GL_REPEAT,           // 1
    GL_CLAMP_TO_EDGE,    // 2
    GL_CLAMP_TO_BORDER,  // 3
    GL_MIRRORED_REPEAT,  // 4
};
// Engine filter values to GL; magnification takes 0 and 1 only.
constexpr std::array<GLint, 6> kMinFilters = {
    GL_NEAREST,                 // 0
    GL_LINEAR,                  // 1
    GL_NEAREST_MIPMAP_NEAREST,  // 2
    GL_LINEAR_MIPMAP_NEAREST,   // 3
    GL_NEAREST_MIPMAP_LINEAR,   // 4
    GL_LINEAR_MIPMAP_LINEAR,    // 5
};
constexpr std::array<GLint, 2> kMagFilters = {
    GL_NEAREST,  // 0
    GL_LINEAR,   // 1
};
// clang-format on

// -1 for a value outside its table (the setters store any byte): that
// parameter is left as GL has it, rather than given an invalid value that
// would leave an error for later GL checks to find.
template <size_t N>
GLint Lookup(const std::array<GLint, N>& table, uint8_t value)
{
    return value < N ? table[value] : -1;
}

// Programs a state's values, in their fixed order, through setInteger and
// setFloat (a sampler object's or a texture's parameter calls).
template <class SetInteger, class SetFloat>
void ApplySettings(const PSamplerStateBase& state, SetInteger setGLInteger, SetFloat setFloat)
{
    auto setInteger = [&setGLInteger](GLenum parameter, GLint value)
    {
        if (value >= 0)
        {
            setGLInteger(parameter, value);
        }
    };
    setInteger(GL_TEXTURE_WRAP_S, Lookup(kWrapModes, state.m_wrapS));
    setInteger(GL_TEXTURE_WRAP_T, Lookup(kWrapModes, state.m_wrapT));
    setInteger(GL_TEXTURE_WRAP_R, Lookup(kWrapModes, state.m_wrapR));
    setInteger(GL_TEXTURE_MIN_FILTER, Lookup(kMinFilters, state.m_minFilter));
    setInteger(GL_TEXTURE_MAG_FILTER, Lookup(kMagFilters, state.m_magFilter));
    setInteger(GL_TEXTURE_COMPARE_MODE,
               (state.m_flags & SAMPLER_STATE_COMPARE) != 0 ? GL_COMPARE_R_TO_TEXTURE : GL_NONE);
    setFloat(GL_TEXTURE_MIN_LOD, float(state.m_baseLevel));
    setFloat(GL_TEXTURE_MAX_LOD, float(state.m_maxLevel));
    // The state's bias is kept but never programmed.
    setFloat(GL_TEXTURE_LOD_BIAS, 0.0f);
    const float engineMaximum = PRenderInterfaceGL::getInstance().getMaxAnisotropy();
    setFloat(GL_TEXTURE_MAX_ANISOTROPY_EXT,
             std::min(engineMaximum, std::max(state.m_maxAnisotropy, 1.0f)));
    setInteger(GL_TEXTURE_COMPARE_FUNC, GL_LESS);
}

}  // namespace

PSamplerStateGL::PSamplerStateGL(const PSamplerStateGL& source)
    : PSamplerStateBase(source), m_glName(source.m_glName), m_glObjectShared(source.m_glName != 0)
{
}

PSamplerStateGL& PSamplerStateGL::operator=(const PSamplerStateGL& source)
{
    if (this != &source)
    {
        release();
        PSamplerStateBase::operator=(source);
        m_glName = source.m_glName;
        m_glObjectShared = source.m_glName != 0;
    }
    return *this;
}

PSamplerStateGL::~PSamplerStateGL()
{
    release();
}

PResult PSamplerStateGL::bind()
{
    if (m_glName != 0)
    {
        return PE_NO_ERROR;
    }
    m_flags |= SAMPLER_STATE_BOUND;
    PRenderContextLock lock;
    GLuint name = 0;
    g_coreGLFunctions.glGenSamplers(1, &name);
    if (name == 0)
    {
        PLINTH_REPORT_ERROR("core\\rendering\\gl\\PlinthSamplerStateGL",
                            "Plinth::PRendering::PSamplerStateGL::bind",
                            "Error: unable to allocate GL sampler.");
        return PE_RESOURCE_UNAVAILABLE;
    }
    m_glName = name;
    ApplySettings(
        *this,
        [name](GLenum parameter, GLint value)
        { g_coreGLFunctions.glSamplerParameteri(name, parameter, value); },
        [name](GLenum parameter, GLfloat value)
        { g_coreGLFunctions.glSamplerParameterf(name, parameter, value); });
    return PE_NO_ERROR;
}

void PSamplerStateGL::release()
{
    if (m_glName == 0)
    {
        return;
    }
    PRenderContextLock lock;
    if (!m_glObjectShared)
    {
        g_coreGLFunctions.glDeleteSamplers(1, &m_glName);
    }
    m_flags &= ~SAMPLER_STATE_BOUND;
    m_glName = 0;
    m_glObjectShared = false;
}

void PSamplerStateGL::BindToTextureUnit(uint32_t unit, const PSamplerStateGL* state,
                                        uint32_t target)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const GLuint unitIndex = unit - GL_TEXTURE0;
    if (state == nullptr || HasSamplerObjects())
    {
        g_coreGLFunctions.glBindSampler(unitIndex, state != nullptr ? state->m_glName : 0);
        return;
    }
    g_coreGLFunctions.glActiveTexture(unit);
    ApplySettings(
        *state,
        [target](GLenum parameter, GLint value) { glTexParameteri(target, parameter, value); },
        [target](GLenum parameter, GLfloat value) { glTexParameterf(target, parameter, value); });
}

PClassDescriptor* PSamplerStateGL::GetClassDescriptor()
{
    return PRegisterClass<PSamplerStateGL, PClassDescriptorConcrete, PSamplerStateBase>(
        "PSamplerStateGL");
}

void PSamplerStateGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
