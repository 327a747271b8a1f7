#include "rendering/PlinthRenderTarget.h"

#include <new>
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthRenderTarget";

// A texture destroyed while a target still draws into it: the target forgets
// it, so that nothing later reads the freed texture through the target.
void ForgetDestroyedTexture(PTextureCommonBase* texture)
{
    if (texture->m_renderTarget != nullptr && texture->m_renderTarget->m_texture == texture)
    {
        texture->m_renderTarget->m_texture = nullptr;
    }
}

// The descriptor of PRenderTarget: a file or a script builds the object over
// PTexture2D's default object, since a target cannot stand without texture.
template <class T>
class PRenderTargetClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        PClassDescriptor* textureClass = PTexture2D::GetClassDescriptor();
        auto* texture =
            static_cast<PTexture2D*>(const_cast<void*>(textureClass->getDefaultObject()));
        new (block) T(texture);
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PRenderTargetBase

PRenderTargetBase::~PRenderTargetBase()
{
    if (m_texture != nullptr && m_texture->m_renderTarget == this)
    {
        m_texture->m_textureFlags &= ~TEXTURE_FLAG_RENDER_TARGET;
        m_texture->m_renderTarget = nullptr;
    }
    m_texture = nullptr;
}

const PRenderTargetBase* PRenderTargetBase::GetBase(const PRenderTarget* target)
{
    return target;
}

PResult PRenderTargetBase::getViewportSize(uint32_t* width, uint32_t* height) const
{
    constexpr const char* kFunction = "Plinth::PRendering::PRenderTargetBase::getViewportSize";
    switch (m_kind)
    {
        case RENDERTARGET_KIND_2D:
        case RENDERTARGET_KIND_CUBE_MAP:
            if (m_texture == nullptr)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction, "Texture is invalid.");
                return PE_NOT_INITIALIZED;
            }
            if (m_kind == RENDERTARGET_KIND_2D)
            {
                const auto* texture = static_cast<const PTexture2DBase*>(m_texture);
                *width = texture->m_width;
                *height = texture->m_height;
            }
            else
            {
                const auto* texture = static_cast<const PTextureCubeMapBase*>(m_texture);
                *width = texture->m_size;
                *height = texture->m_size;
            }
            return PE_NO_ERROR;
        case RENDERTARGET_KIND_3D:
            if (m_texture == nullptr)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction, "Texture is invalid.");
                return PE_NOT_INITIALIZED;
            }
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to get a viewport for 3D textures.");
            return PE_WRONG_TYPE;
        default:
            return PE_NO_ERROR;
    }
}

uint32_t PRenderTargetBase::getSampleCount() const
{
    return m_msaaType == kMSAATypeFourSamples ? 4u : m_msaaType;
}

PTexture2D* PRenderTargetBase::getTexture2D() const
{
    return m_kind == RENDERTARGET_KIND_2D ? static_cast<PTexture2D*>(m_texture) : nullptr;
}

PClassDescriptor* PRenderTargetBase::GetClassDescriptor()
{
    return PRegisterClass<PRenderTargetBase, PClassDescriptorAbstract, PBase>("PRenderTargetBase");
}

void PRenderTargetBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PRenderTargetBase, uint8_t, m_msaaType);
    PLINTH_MEMBER(PRenderTargetBase, int32_t, m_renderTargetFlags);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PRenderTargetGL

// The header keeps the renderbuffer's name as uint32_t: the same type as
// GLuint, so the target's layout does not change.
static_assert(std::is_same_v<GLuint, uint32_t>);

PRenderTargetGL::~PRenderTargetGL()
{
    // Under the lock the render thread plays with, so that no list is using
    // the target's records while they are forgotten: a record left behind
    // would be resolved or attached through a freed target later.
    PRenderContextLock lock;
    PRenderInterfaceGL::getInstance().forgetRenderTarget(this);
    if (m_renderBuffer != 0)
    {
        g_coreGLFunctions.glDeleteRenderbuffersEXT(1, &m_renderBuffer);
        m_renderBuffer = 0;
    }
}

PClassDescriptor* PRenderTargetGL::GetClassDescriptor()
{
    return PRegisterClass<PRenderTargetGL, PClassDescriptorAbstract, PRenderTargetBase>(
        "PRenderTargetGL");
}

void PRenderTargetGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PRenderTarget

PRenderTarget::PRenderTarget(PTexture2D* texture)
{
    static const bool s_releaseInstalled = []
    {
        PTextureCommonBase::SetRenderTargetReleaseFunction(&ForgetDestroyedTexture);
        return true;
    }();
    (void)s_releaseInstalled;
    m_kind = RENDERTARGET_KIND_2D;
    m_msaaType = 0;
    m_renderTargetFlags = RENDERTARGET_FLAG_RESOLVE_ON_UNBIND;
    m_texture = texture;
    if (texture != nullptr)
    {
        texture->m_textureFlags |= TEXTURE_FLAG_RENDER_TARGET;
        // The first target over a texture keeps it; a later one over the same
        // texture draws into it all the same.
        if (texture->m_renderTarget == nullptr)
        {
            texture->m_renderTarget = this;
        }
    }
}

PClassDescriptor* PRenderTarget::GetClassDescriptor()
{
    return PRegisterClass<PRenderTarget, PRenderTargetClassDescriptor, PRenderTargetGL>(
        "PRenderTarget");
}

void PRenderTarget::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PRenderTarget* CreateRenderTarget(PCluster* cluster, PTexture2D* texture)
{
    if (cluster == nullptr)
    {
        return nullptr;
    }
    PInstanceList* list = cluster->allocateInstanceList(1, PRenderTarget::GetClassDescriptor(), 0);
    if (list == nullptr)
    {
        return nullptr;
    }
    // Built in place by hand: the class has no default constructor for the
    // cluster to use.
    return new (list->getSlot(0)) PRenderTarget(texture);
}

}  // namespace Plinth::PRendering
