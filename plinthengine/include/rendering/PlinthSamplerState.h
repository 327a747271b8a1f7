// PSamplerState: the sampler state that code constructs and assets carry, and
// PSamplerStateGL, its part that holds the GL sampler object. Binding creates
// and programs the object once and freezes the state; releasing deletes it
// and makes the state changeable again. Where the driver has no sampler
// objects, the settings go onto the sampled texture instead when the state is
// attached to a texture unit.
//
// Lights, shadow casters and sprite collections hold sampler states by value,
// so recording code needs this header: the GL part keeps only the object's
// name, a GLuint as uint32_t, and its GL code lives in the back end
// (gl/PlinthSamplerStateGL.cpp).
#pragma once

#include <cstdint>

#include "rendering/PlinthSamplerStateBase.h"

namespace Plinth::PRendering
{

class PSamplerStateGL : public PSamplerStateBase
{
public:
    PSamplerStateGL() = default;
    // A copy is frozen like its source and shares its sampler object, which
    // the source keeps: releasing the copy only forgets the name.
    PSamplerStateGL(const PSamplerStateGL& source);
    // Releases this state's own object first.
    PSamplerStateGL& operator=(const PSamplerStateGL& source);
    ~PSamplerStateGL();

    // Freezes the state, then creates and programs the sampler object under
    // the render-context lock; nothing when one exists. PE_RESOURCE_UNAVAILABLE when GL gives no
    // object: the state stays frozen and a later bind tries again.
    PResult bind();
    // Deletes the sampler object under the render-context lock and makes the
    // state changeable; nothing without an object.
    void release();

    // Attaches a state (or none) to the texture unit GL_TEXTURE0 + n whose
    // texture is bound to target: through the sampler object where the
    // driver has them, else by setting the state's values on the texture.
    // Runs inside playback, which holds the render-context lock.
    static void BindToTextureUnit(uint32_t unit, const PSamplerStateGL* state, uint32_t target);

    uint32_t getGLName() const { return m_glName; }

    // "PSamplerStateGL", concrete, parent PSamplerStateBase, no members.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

protected:
    // 0: no sampler object; else its GL name (GLuint).
    uint32_t m_glName = 0;

private:
    bool m_glObjectShared = false;
};

class PSamplerState : public PSamplerStateGL
{
public:
    // "PSamplerState", concrete, parent PSamplerStateGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
