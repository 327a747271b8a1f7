// Render targets: a texture made drawable. PRenderTargetBase holds the texture,
// its shape and the multisampling it asks for; PRenderTargetGL adds the GL
// renderbuffer of a multisampled image; PRenderTarget is the class that asset
// files, scripts and the game create. Targets are bound for a scene through
// PRenderTargetBinding and attached to the render interface's frame buffer.
// This header holds the platform-independent part.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthResult.h"
#include "rendering/PlinthRenderInterfaceBase.h"

namespace Plinth
{
class PClassDescriptor;
class PCluster;
}  // namespace Plinth

namespace Plinth::PRendering
{

class PTextureCommonBase;
class PTexture2D;

// PRenderTargetBase::m_kind.
enum PRenderTargetKind : uint8_t
{
    RENDERTARGET_KIND_2D = 0,
    RENDERTARGET_KIND_3D = 1,
    RENDERTARGET_KIND_CUBE_MAP = 2,
};

// Bit 0 of PRenderTargetBase::m_renderTargetFlags: a bound multisampled
// target that is replaced is first resolved into its own texture.
constexpr int32_t RENDERTARGET_FLAG_RESOLVE_ON_UNBIND = 0x1;

// The sample-count word of m_msaaType 5.
constexpr uint8_t kMSAATypeFourSamples = 5;

class PRenderTargetBase : public PBase
{
public:
    // The width and height of the image drawn into: a 2-D texture's size, a
    // cube map's edge twice. PE_NOT_INITIALIZED "Texture is invalid." without a texture,
    // PE_WRONG_TYPE for a 3-D texture; other kinds give 0 and write nothing.
    PResult getViewportSize(uint32_t* width, uint32_t* height) const;

    // The GL sample count: 0 without multisampling, 4 for type 5, else the
    // type itself.
    uint32_t getSampleCount() const;
    bool isMultisampled() const { return m_msaaType != 0; }
    // The 2-D texture drawn into, or null for another kind or no texture.
    PTexture2D* getTexture2D() const;

    // "PRenderTargetBase", abstract, parent PBase; members m_msaaType and
    // m_renderTargetFlags.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Null once detached. Not reflected.
    PTextureCommonBase* m_texture = nullptr;
    uint8_t m_kind = RENDERTARGET_KIND_2D;  // not reflected
    uint8_t m_msaaType = 0;
    int32_t m_renderTargetFlags = RENDERTARGET_FLAG_RESOLVE_ON_UNBIND;

protected:
    PRenderTargetBase() = default;
    PRenderTargetBase(const PRenderTargetBase&) = default;
    PRenderTargetBase& operator=(const PRenderTargetBase&) = default;

public:
    // Lets go of the texture when it still points back at this target.
    ~PRenderTargetBase();

    // The base of a target, for code that sees PRenderTarget only declared.
    static const PRenderTargetBase* GetBase(const PRenderTarget* target);
};

}  // namespace Plinth::PRendering
