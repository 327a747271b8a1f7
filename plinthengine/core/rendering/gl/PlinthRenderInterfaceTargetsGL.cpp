// The render interface's targets: the back buffer's description, the frame
// buffer object that binds up to four colour targets and one depth-stencil
// target for a scene, multisampled targets and their resolve, stretch blits
// and the read-back of the viewport. Everything but the back-buffer queries
// runs on the render thread inside playback.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

namespace
{

// Unit name passed with each error report from these functions.
constexpr const char* kUnit = "core\\rendering\\gl\\PlinthRenderInterfaceGL";
// Joins the class prefix and a string literal into one literal at compile time, so name must be a
// literal. The macro is undefined again at the end of the file.
#define PLINTH_RI_FUNCTION(name) "Plinth::PRendering::PRenderInterfaceGL::" name

// The depth-stencil record sits right after the colour slots in m_boundTargets, which therefore
// holds kTargetSlotCount records.
constexpr uint32_t kDepthStencilSlot = kColorTargetCount;
constexpr uint32_t kTargetSlotCount = kColorTargetCount + 1;

// Indices into m_frameBufferObjects. Index 0 carries a scene's targets in bindMRTState, while 1
// and 2 are the read and draw sides of blits and resolves, so a blit never changes the scene's
// attachments.
constexpr GLenum kBlitReadFrameBuffer = 1;
constexpr GLenum kBlitDrawFrameBuffer = 2;

// One level's extent: a dimension shifted right by the mip level, 0 for a
// level of 32 or more (which no texture has).
uint32_t MipExtent(uint32_t dimension, uint32_t level)
{
    // The guard is needed because shifting a 32-bit value by 32 or more is undefined in C++. For
    // example, 1024 at level 3 is 128.
    return level < 32 ? dimension >> level : 0;
}

bool IsDepthFormat(const PTextureCommonBase* texture)
{
    // A texture with no format is treated as colour.
    return texture->m_format != nullptr && (texture->m_format->m_flags & TEXTURE_FORMAT_DEPTH) != 0;
}

const char* FormatName(const PTextureCommonBase* texture)
{
    const char* name = texture->getFormatName();
    return name != nullptr ? name : "(none)";
}

// The size of the targeted mip of a binding's target; false when it cannot
// be read (no target or no texture).
bool GetTargetedMipSize(const PRenderTargetBinding& binding, uint32_t* width, uint32_t* height)
{
    const PRenderTarget* target = binding.m_renderTarget;
    if (target == nullptr || target->m_texture == nullptr)
    {
        return false;
    }
    uint32_t fullWidth = 0;
    uint32_t fullHeight = 0;
    // Only 2-D, 3-D and cube-map targets have a readable size. A 3-D target uses its width and
    // height, and a cube map uses its edge for both.
    switch (target->m_kind)
    {
        case RENDERTARGET_KIND_2D:
            fullWidth = static_cast<const PTexture2DBase*>(target->m_texture)->m_width;
            fullHeight = static_cast<const PTexture2DBase*>(target->m_texture)->m_height;
            break;
        case RENDERTARGET_KIND_3D:
            fullWidth = static_cast<const PTexture3DBase*>(target->m_texture)->m_width;
            fullHeight = static_cast<const PTexture3DBase*>(target->m_texture)->m_height;
            break;
        case RENDERTARGET_KIND_CUBE_MAP:
            fullWidth = static_cast<const PTextureCubeMapBase*>(target->m_texture)->m_size;
            fullHeight = fullWidth;
            break;
        default:
            return false;
    }
    *width = MipExtent(fullWidth, binding.m_mipLevel);
    *height = MipExtent(fullHeight, binding.m_mipLevel);
    return true;
}

// The checks every texture drawn into or blitted passes before GL sees its
// size: sizes come from asset files and callers. PE_INVALID_ARGUMENT with the
// reason reported.
PResult CheckDrawableSize(const PTexture2D& texture, uint32_t mipLevel, const char* function)
{
    // The limit is queried on each call. With a limit of 8192, 8192 x 4096 passes, while 0 x 16
    // and 8193 x 1 are refused. The level check runs only once the size is valid.
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maximum);
    if (texture.m_width == 0 || texture.m_height == 0 ||
        texture.m_width > static_cast<uint32_t>(maximum) ||
        texture.m_height > static_cast<uint32_t>(maximum))
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "The render target's size (%u x %u) cannot be drawn into (1 to %d "
                            "pixels a side)",
                            texture.m_width, texture.m_height, maximum);
        return PE_INVALID_ARGUMENT;
    }
    // The last level is computed from the full width and height, so a mip level past it is refused
    // before GL is asked to attach a level that is not there.
    const uint32_t lastLevel =
        PTextureCommonBase::CalculateMaxMipLevel(texture.m_width, texture.m_height, 0);
    if (mipLevel > lastLevel)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "The render target's mip level (%u) is past the texture's last level "
                            "(%u)",
                            mipLevel, lastLevel);
        return PE_INVALID_ARGUMENT;
    }
    return PE_NO_ERROR;
}

// Rebuilds a replaced target's mip chain when GL generates it.
void GenerateTargetMipmaps(PRenderTarget& target)
{
    PTextureCommonBase* texture = target.m_texture;
    // Nothing happens without a texture or when the texture does not generate mipmaps. Targets of
    // other kinds, such as 3-D, are left as they are.
    if (texture == nullptr || !texture->generatesMipmaps())
    {
        return;
    }
    if (target.m_kind == RENDERTARGET_KIND_2D)
    {
        static_cast<PTexture2D*>(texture)->generateMipmaps();
    }
    else if (target.m_kind == RENDERTARGET_KIND_CUBE_MAP)
    {
        static_cast<PTextureCubeMap*>(texture)->generateMipmaps();
    }
}

// A blit is cut by the scissor rectangle, which the last viewport left set:
// the test is off for the copy and put back as it was.
void BlitWithoutScissor(GLint sourceX0, GLint sourceY0, GLint sourceX1, GLint sourceY1,
                        GLint destinationX0, GLint destinationY0, GLint destinationX1,
                        GLint destinationY1, GLbitfield mask, GLenum filter)
{
    // The prior state is read back, so the scissor test ends as it was whether it was on or off.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor == GL_TRUE)
    {
        glDisable(GL_SCISSOR_TEST);
    }
    g_coreGLFunctions.glBlitFramebufferEXT(sourceX0, sourceY0, sourceX1, sourceY1, destinationX0,
                                           destinationY0, destinationX1, destinationY1, mask,
                                           filter);
    if (scissor == GL_TRUE)
    {
        glEnable(GL_SCISSOR_TEST);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Back buffer

void PlayBackBufferBlit(PRenderCallArguments* arguments)
{
    // m_user carries a PBackBufferBlit recorded for playback. Its rectangle is x, y, width and
    // height in the back buffer, passed on unchanged.
    const auto* blit = reinterpret_cast<const PBackBufferBlit*>(arguments->m_user);
    arguments->m_renderInterface->stretchBlitToBackBuffer(
        &blit->m_source, blit->m_rectangle[0], blit->m_rectangle[1], blit->m_rectangle[2],
        blit->m_rectangle[3], blit->m_filter);
}

PResult PRenderInterfaceGL::getBackBufferSize(uint32_t* width, uint32_t* height,
                                              uint32_t* rowBytes) const
{
    // A viewport recorded with a negative size has no pixels to read.
    const uint32_t viewportWidth = static_cast<uint32_t>(std::max(m_viewport[2], 0));
    const uint32_t viewportHeight = static_cast<uint32_t>(std::max(m_viewport[3], 0));
    *width = viewportWidth;
    *height = viewportHeight;
    *rowBytes = (viewportWidth * 3 + 3) & ~3u;
    return PE_NO_ERROR;
}

// Only the descriptions change. m_viewport stays, so getBackBufferSize and GetDeviceViewportSize
// keep reporting the old size until setViewport runs.
PResult PRenderInterfaceGL::resizeBackBuffer(uint32_t width, uint32_t height)
{
    m_backBufferColor = {width, height, "RGBA8"};
    m_backBufferDepth = {width, height, "DEPTH24S8"};
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Target records

void PRenderInterfaceGL::resetTargets()
{
    // Clears both sets of records: m_boundTargets, which bindMRTState attaches, and
    // m_colorTargets, m_depthStencilTarget and the mask, which validateTargets checks. Unlike
    // setRenderTarget, nothing is resolved and no mipmaps are rebuilt.
    for (PRenderTargetBinding& record : m_boundTargets)
    {
        record = PRenderTargetBinding{};
    }
    for (PRenderTargetBinding& binding : m_colorTargets)
    {
        binding = PRenderTargetBinding{};
    }
    m_depthStencilTarget = PRenderTargetBinding{};
    m_colorTargetMask = 0;
    m_depthStencilBound = 0;
}

void PRenderInterfaceGL::forgetRenderTarget(const PRenderTargetBase* target)
{
    // A record of the target in m_boundTargets is emptied whole, m_attached included, so a later
    // setRenderTarget will not resolve or rebuild mipmaps for a target that is gone.
    for (PRenderTargetBinding& record : m_boundTargets)
    {
        if (record.m_renderTarget != nullptr && record.m_renderTarget == target)
        {
            record = PRenderTargetBinding{};
        }
    }
    // The other records only lose their pointer. Their mask bits stay, and validateTargets skips
    // null targets.
    for (PRenderTargetBinding& binding : m_colorTargets)
    {
        if (binding.m_renderTarget != nullptr && binding.m_renderTarget == target)
        {
            binding.m_renderTarget = nullptr;
        }
    }
    if (m_depthStencilTarget.m_renderTarget != nullptr &&
        m_depthStencilTarget.m_renderTarget == target)
    {
        m_depthStencilTarget.m_renderTarget = nullptr;
    }
}

PResult PRenderInterfaceGL::setColorTarget(const PRenderTargetBinding* binding, uint32_t slot)
{
    // The base's checks run first. Only once they pass does the slot's record in m_boundTargets
    // change.
    const PResult result = PRenderInterfaceBase::setColorTarget(binding, slot);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return setRenderTarget(binding, slot);
}

PResult PRenderInterfaceGL::setDepthStencilTarget(const PRenderTargetBinding* binding)
{
    // The base's result is not checked, so the depth-stencil record is always replaced.
    PRenderInterfaceBase::setDepthStencilTarget(binding);
    return setRenderTarget(binding, kDepthStencilSlot);
}

PResult PRenderInterfaceGL::setRenderTarget(const PRenderTargetBinding* binding, uint32_t slot)
{
    if (slot >= kTargetSlotCount)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RI_FUNCTION("setRenderTarget"),
                            "The target (%d) exceeds the number of available targets (5)",
                            static_cast<int>(slot));
        return PE_INVALID_ARGUMENT;
    }
    PRenderTargetBinding& record = m_boundTargets[slot];
    // A target that bindMRTState attached is finished as it leaves its slot. A multisampled one
    // marked to resolve on unbind has its samples resolved into its own texture, then its mip
    // chain is rebuilt. The resolve's result is not checked, and resolveMSAA refuses while a scene
    // is open. A record that was never attached skips all this.
    if (record.m_attached != 0 && record.m_renderTarget != nullptr)
    {
        PRenderTarget& replaced = *record.m_renderTarget;
        if (replaced.isMultisampled() &&
            (replaced.m_renderTargetFlags & RENDERTARGET_FLAG_RESOLVE_ON_UNBIND) != 0)
        {
            resolveMSAA(&replaced, &replaced);
        }
        GenerateTargetMipmaps(replaced);
    }
    // Emptied first, so m_attached is 0 for the new binding. A null binding leaves the slot empty,
    // and bindMRTState then detaches it.
    record = PRenderTargetBinding{};
    if (binding != nullptr)
    {
        record.m_renderTarget = binding->m_renderTarget;
        record.m_reserved = binding->m_reserved;
        record.m_mipLevel = binding->m_mipLevel;
    }
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Validation and the scene

PResult PRenderInterfaceGL::validateTargets() const
{
    // MSAA: every colour target has the type of the depth-stencil target, or
    // of the first colour target when no depth-stencil target is bound.
    const PRenderTarget* depthTarget =
        m_depthStencilBound != 0 ? m_depthStencilTarget.m_renderTarget : nullptr;
    // With a depth-stencil target bound, it is the reference. Otherwise the first selected colour
    // target becomes the reference.
    const PRenderTarget* reference = depthTarget;
    bool mismatch = false;
    for (uint32_t slot = 0; slot < kColorTargetCount; ++slot)
    {
        const PRenderTarget* target = m_colorTargets[slot].m_renderTarget;
        // Only slots with their mask bit set and a target are compared.
        if ((m_colorTargetMask & (1u << slot)) == 0 || target == nullptr)
        {
            continue;
        }
        if (reference == nullptr)
        {
            reference = target;
        }
        else if (target->m_msaaType != reference->m_msaaType)
        {
            mismatch = true;
        }
    }
    if (mismatch)
    {
        Print(PRINT_INFORMATION, "MSAA types on selected color/depthStencil targets do not match:");
        // The listing prints every colour target that is set, including those whose mask bit is
        // clear.
        for (uint32_t slot = 0; slot < kColorTargetCount; ++slot)
        {
            const PRenderTarget* target = m_colorTargets[slot].m_renderTarget;
            if (target != nullptr)
            {
                Print(PRINT_INFORMATION, "ColorTarget[%d] MSAA Type : %d\n", static_cast<int>(slot),
                      static_cast<int>(target->m_msaaType));
            }
        }
        if (depthTarget != nullptr)
        {
            Print(PRINT_INFORMATION, "DepthTarget[%d] MSAA Type : %d\n",
                  static_cast<int>(kDepthStencilSlot), static_cast<int>(depthTarget->m_msaaType));
        }
        // A mismatch returns before the size checks, so only the MSAA listing is printed.
        return PE_NOT_INITIALIZED;
    }

    // Sizes: the targeted mips of the colour targets agree, and the
    // depth-stencil target's is not smaller.
    PResult result = PE_NO_ERROR;
    // The first selected colour target with a readable size is the reference, and sizes are
    // compared at the targeted mip. Slot 0 at 512 x 512, mip 0, and slot 1 at 1024 x 1024, mip 1,
    // agree.
    int referenceSlot = -1;
    uint32_t referenceWidth = 0;
    uint32_t referenceHeight = 0;
    uint32_t referenceMip = 0;
    for (uint32_t slot = 0; slot < kColorTargetCount; ++slot)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        if ((m_colorTargetMask & (1u << slot)) == 0 ||
            !GetTargetedMipSize(m_colorTargets[slot], &width, &height))
        {
            continue;
        }
        const uint32_t mip = m_colorTargets[slot].m_mipLevel;
        if (referenceSlot < 0)
        {
            referenceSlot = static_cast<int>(slot);
            referenceWidth = width;
            referenceHeight = height;
            referenceMip = mip;
            continue;
        }
        if (width != referenceWidth)
        {
            Print(PRINT_INFORMATION,
                  "RTT Warning : Width of targeted mip of textures %d (Width:%d Mip:%d) and %d "
                  "(Width:%d Mip:%d) differ\n",
                  referenceSlot, static_cast<int>(referenceWidth), static_cast<int>(referenceMip),
                  static_cast<int>(slot), static_cast<int>(width), static_cast<int>(mip));
            // The width and height checks only mark the result, so every colour difference is
            // printed before returning.
            result = PE_NOT_INITIALIZED;
        }
        if (height != referenceHeight)
        {
            Print(PRINT_INFORMATION,
                  "RTT Warning : Height of targeted mip of textures %d (Height:%d Mip:%d) and %d "
                  "(Height:%d Mip:%d) differ\n",
                  referenceSlot, static_cast<int>(referenceHeight), static_cast<int>(referenceMip),
                  static_cast<int>(slot), static_cast<int>(height), static_cast<int>(mip));
            result = PE_NOT_INITIALIZED;
        }
    }
    uint32_t depthWidth = 0;
    uint32_t depthHeight = 0;
    // The depth-stencil target is compared only when a colour target gave a reference, and it may
    // be larger. A narrower one is reported and the height check still runs; a shorter one returns
    // at once.
    if (m_depthStencilBound != 0 && referenceSlot >= 0 &&
        GetTargetedMipSize(m_depthStencilTarget, &depthWidth, &depthHeight))
    {
        const int depthMip = static_cast<int>(m_depthStencilTarget.m_mipLevel);
        if (depthWidth < referenceWidth)
        {
            Print(PRINT_INFORMATION,
                  "RTT Warning : Width of targeted mip of depth/stencil target (Width:%d Mip:%d) "
                  "is less than color target %d (Width:%d Mip:%d)\n",
                  static_cast<int>(depthWidth), depthMip, referenceSlot,
                  static_cast<int>(referenceWidth), static_cast<int>(referenceMip));
            result = PE_NOT_INITIALIZED;
        }
        if (depthHeight < referenceHeight)
        {
            Print(PRINT_INFORMATION,
                  "RTT Warning : Height of targeted mip of depth/stencil target (Height:%d "
                  "Mip:%d) is less than color target %d (Height:%d Mip:%d)\n",
                  static_cast<int>(depthHeight), depthMip, referenceSlot,
                  static_cast<int>(referenceHeight), static_cast<int>(referenceMip));
            return PE_NOT_INITIALIZED;
        }
    }
    return result;
}

bool PRenderInterfaceGL::beginSceneWithTargets(uint32_t clearFlags)
{
    // Validation runs before the scene flag is set, so refused targets leave the flag as it was.
    if (validateTargets() != PE_NO_ERROR)
    {
        return false;
    }
    m_flags |= RENDERINTERFACE_SCENE_OPEN;
    return beginScene(clearFlags);
}

bool PRenderInterfaceGL::beginScene(uint32_t clearFlags)
{
    // When the frame buffer cannot be set up, drawing goes back to the default frame buffer over
    // m_viewport, so later draws reach the window rather than a partly attached frame buffer
    // object.
    if (bindMRTState() != PE_NO_ERROR)
    {
        g_coreGLFunctions.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        glScissor(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RI_FUNCTION("beginScene"),
                            "There was an error setting up the FBO - beginScene() failed.");
        return false;
    }
    // Cleared after binding, so the clear reaches the new targets with the clear values set before
    // the scene.
    clear(clearFlags);
    return true;
}

namespace
{

constexpr const char* kBindMRTState = PLINTH_RI_FUNCTION("bindMRTState");

// What the targets of one frame buffer object agree on: every colour target
// has the first one's size and pixel size, every target the first one's
// MSAA type. The viewport covers the smallest level drawn into.
struct MRTLayout
{
    // Set by the first colour target. Its full size and pixel bits are then what later colour
    // targets must match.
    bool m_haveColor = false;
    // Set by the first target in any slot, whose MSAA type every later target must share.
    bool m_haveAny = false;
    uint32_t m_colorWidth = 0;
    uint32_t m_colorHeight = 0;
    uint32_t m_colorPixelBits = 0;
    uint8_t m_msaaType = 0;
    // Smallest extent of the levels drawn into; 0 means nothing has been added yet.
    uint32_t m_minimumWidth = 0;
    uint32_t m_minimumHeight = 0;
    // Colour attachments in slot order, with empty slots skipped. m_drawBufferCount says how many
    // entries are used.
    GLenum m_drawBuffers[kColorTargetCount] = {};
    GLsizei m_drawBufferCount = 0;
};

// Empties a slot of the frame buffer object; the depth slot's stencil too.
void DetachSlot(GLenum attachment, bool depthSlot)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Attaching renderbuffer 0 removes whatever texture or renderbuffer the slot held, so a target
    // from an earlier scene does not stay attached.
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, 0);
    if (depthSlot)
    {
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                        GL_RENDERBUFFER_EXT, 0);
    }
}

// Checks a bound target before GL sees it: a texture of a format GL can
// draw into (past slot 0 an attachment format of the slot's kind), the
// layout's agreement and a drawable size and level; then adds it to the
// layout. Its texture's format through *format; PE_INVALID_ARGUMENT with
// the reason reported.
PResult AddTarget(const PRenderTargetBinding& record, uint32_t slot, MRTLayout& layout,
                  const PTextureFormatGL** format)
{
    // The checks run in this order, and the first failure is the one reported. The layout changes
    // only after all of them pass, so a refused target leaves it untouched.
    const bool depthSlot = slot == kDepthStencilSlot;
    const PRenderTarget& target = *record.m_renderTarget;
    PTexture2D* texture = target.getTexture2D();
    if (texture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kBindMRTState, "The render target has a null texture.");
        return PE_INVALID_ARGUMENT;
    }
    *format = PTextureFormatGL::From(texture->m_format);
    if (*format == nullptr || (*format)->m_glInternalFormat == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kBindMRTState, "The texture has an unsupported format (%s)",
                            FormatName(texture));
        return PE_INVALID_ARGUMENT;
    }
    const uint32_t pixelBits = (*format)->m_bitsPerPixel;
    // Slot 0 accepts any format with a GL internal format. Later slots need an attachment format,
    // and a depth format only in the depth slot.
    if (slot >= 1 && (((*format)->m_flags & TEXTURE_FORMAT_ATTACHMENT) == 0 ||
                      IsDepthFormat(texture) != depthSlot))
    {
        PLINTH_REPORT_ERROR(kUnit, kBindMRTState, "Unsupported MRT format (%s)",
                            FormatName(texture));
        return PE_INVALID_ARGUMENT;
    }
    // Colour sizes are compared at level 0 of each texture, not at the level drawn into.
    if (!depthSlot && layout.m_haveColor &&
        (texture->m_width != layout.m_colorWidth || texture->m_height != layout.m_colorHeight))
    {
        PLINTH_REPORT_ERROR(
            kUnit, kBindMRTState,
            "MRT size mismatch: all MRT render targets must have the same dimensions.");
        return PE_INVALID_ARGUMENT;
    }
    // The MSAA type is compared with the first target added, colour or depth.
    if (layout.m_haveAny && target.m_msaaType != layout.m_msaaType)
    {
        PLINTH_REPORT_ERROR(
            kUnit, kBindMRTState,
            "MRT MSAA mismatch: all MRT render targets must have the same MSAA mode.");
        return PE_INVALID_ARGUMENT;
    }
    if (!depthSlot && layout.m_haveColor && pixelBits != layout.m_colorPixelBits)
    {
        PLINTH_REPORT_ERROR(
            kUnit, kBindMRTState,
            "MRT pixel format mismatch: all MRT render targets must have the same pixel size.");
        return PE_INVALID_ARGUMENT;
    }
    // Checked before any GL object is made from the size or the level.
    const PResult result = CheckDrawableSize(*texture, record.m_mipLevel, kBindMRTState);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    if (!depthSlot && !layout.m_haveColor)
    {
        layout.m_haveColor = true;
        layout.m_colorWidth = texture->m_width;
        layout.m_colorHeight = texture->m_height;
        layout.m_colorPixelBits = pixelBits;
    }
    if (!layout.m_haveAny)
    {
        layout.m_haveAny = true;
        layout.m_msaaType = target.m_msaaType;
    }
    // The viewport covers the level drawn into.
    const uint32_t width = MipExtent(texture->m_width, record.m_mipLevel);
    const uint32_t height = MipExtent(texture->m_height, record.m_mipLevel);
    layout.m_minimumWidth =
        layout.m_minimumWidth == 0 ? width : std::min(layout.m_minimumWidth, width);
    layout.m_minimumHeight =
        layout.m_minimumHeight == 0 ? height : std::min(layout.m_minimumHeight, height);
    return PE_NO_ERROR;
}

// Attaches the drawn level of a single-sampled target's texture; the depth
// slot takes its stencil from the same texture when the format has one.
// PE_INVALID_ARGUMENT when GL refuses the format.
PResult AttachTexture(PTexture2D& texture, const PTextureFormatGL& format, GLenum attachment,
                      uint32_t mipLevel, bool depthSlot)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // The texture's current buffer is the one attached, so a texture with several buffers is drawn
    // into through whichever is current now.
    const GLuint name = texture.getGLName(texture.m_currentBufferIndex);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, texture.getTarget(), name,
                                 static_cast<GLint>(mipLevel));
    if (depthSlot)
    {
        // A depth-stencil format also supplies the stencil attachment from the same image. Any
        // other format has the stencil attachment cleared, so a stencil from an earlier target
        // does not stay attached.
        if (format.m_glFormat == GL_DEPTH_STENCIL_EXT)
        {
            gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                         texture.getTarget(), name, static_cast<GLint>(mipLevel));
        }
        else
        {
            gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                            GL_RENDERBUFFER_EXT, 0);
        }
    }
    // Only GL_INVALID_ENUM is taken as a refused format. glGetError returns and clears one pending
    // error.
    if (glGetError() == GL_INVALID_ENUM)
    {
        PLINTH_REPORT_ERROR(kUnit, kBindMRTState,
                            "The texture format was unsupported for use as a render target.");
        return PE_INVALID_ARGUMENT;
    }
    return PE_NO_ERROR;
}

// The viewport and scissor over the levels drawn into, and the colour
// attachments drawn and read; none without a colour target.
void SelectDrawBuffers(const MRTLayout& layout)
{
    // The viewport and scissor start at the origin and span the smallest level drawn into.
    // m_viewport is not changed, so endScene can restore the window's viewport.
    const GLsizei width = static_cast<GLsizei>(layout.m_minimumWidth);
    const GLsizei height = static_cast<GLsizei>(layout.m_minimumHeight);
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    if (layout.m_drawBufferCount == 0)
    {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        return;
    }
    // Without glDrawBuffersARB, only the first colour attachment is drawn into; reads always use
    // the first.
    if (g_coreGLFunctions.glDrawBuffersARB != nullptr)
    {
        g_coreGLFunctions.glDrawBuffersARB(layout.m_drawBufferCount, layout.m_drawBuffers);
    }
    else
    {
        glDrawBuffer(layout.m_drawBuffers[0]);
    }
    glReadBuffer(layout.m_drawBuffers[0]);
}

}  // namespace

PResult PRenderInterfaceGL::bindMRTState()
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // With no target in any slot, scenes draw to the default frame buffer over m_viewport.
    bool anyTarget = false;
    for (const PRenderTargetBinding& record : m_boundTargets)
    {
        anyTarget = anyTarget || record.m_renderTarget != nullptr;
    }
    if (!anyTarget)
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        glScissor(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        return PE_NO_ERROR;
    }

    // Every slot is visited, colour slots first and then the depth-stencil slot, so each empty one
    // is detached from the scene's frame buffer object.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_frameBufferObjects[0]);
    MRTLayout layout;
    for (uint32_t slot = 0; slot < kTargetSlotCount; ++slot)
    {
        const bool depthSlot = slot == kDepthStencilSlot;
        const GLenum attachment =
            depthSlot ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT + slot;
        const PRenderTargetBinding& record = m_boundTargets[slot];
        PRenderTarget* target = record.m_renderTarget;
        if (target == nullptr)
        {
            DetachSlot(attachment, depthSlot);
            continue;
        }
        const PTextureFormatGL* format = nullptr;
        PResult result = AddTarget(record, slot, layout, &format);
        // Returning early leaves frame buffer object 0 bound with some slots already attached.
        // beginScene answers any failure by binding the default frame buffer.
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // Creates the GL texture when it has none; 7 for a texture whose
        // format is not set.
        PTexture2D& texture = *target->getTexture2D();
        result = texture.bind();
        if (result == PE_NO_ERROR)
        {
            // A multisampled target attaches its renderbuffer instead of its texture. The texture
            // gets the image only through resolveMSAA.
            result =
                target->isMultisampled()
                    ? allocateMSAAFrameBufferObject(target, GL_FRAMEBUFFER_EXT, attachment)
                    : AttachTexture(texture, *format, attachment, record.m_mipLevel, depthSlot);
        }
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        if (!depthSlot)
        {
            // A colour attachment joins the draw list only after it attached without error.
            layout.m_drawBuffers[layout.m_drawBufferCount++] = attachment;
        }
    }

    SelectDrawBuffers(layout);
    // Checked after the draw and read buffers are chosen, because EXT frame buffer completeness
    // also depends on them.
    if (gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
    {
        PLINTH_REPORT_ERROR(kUnit, kBindMRTState, "Invalid FBO state.");
        return PE_INVALID_ARGUMENT;
    }
    // Records are marked attached only when the frame buffer is complete. That mark is what makes
    // setRenderTarget resolve them and rebuild their mipmaps when they are replaced.
    for (PRenderTargetBinding& record : m_boundTargets)
    {
        if (record.m_renderTarget != nullptr)
        {
            record.m_attached = 1;
        }
    }
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Frame buffer objects and MSAA

PResult PRenderInterfaceGL::setAndValidateFBO(GLenum frameBufferTarget, GLenum attachment,
                                              GLuint texture, GLenum textureTarget, GLint level,
                                              bool withStencil)
{
    // The caller binds a frame buffer object at frameBufferTarget first. On an incomplete status,
    // the texture (and the stencil when asked) is detached and frameBufferTarget is bound back to
    // 0 before the status is reported in hex, so the caller has nothing left to undo.
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    gl.glFramebufferTexture2DEXT(frameBufferTarget, attachment, textureTarget, texture, level);
    if (withStencil)
    {
        gl.glFramebufferTexture2DEXT(frameBufferTarget, GL_STENCIL_ATTACHMENT_EXT, textureTarget,
                                     texture, level);
    }
    const GLenum status = gl.glCheckFramebufferStatusEXT(frameBufferTarget);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
    {
        return PE_NO_ERROR;
    }
    gl.glFramebufferTexture2DEXT(frameBufferTarget, attachment, textureTarget, 0, level);
    if (withStencil)
    {
        gl.glFramebufferTexture2DEXT(frameBufferTarget, GL_STENCIL_ATTACHMENT_EXT, textureTarget, 0,
                                     level);
    }
    gl.glBindFramebufferEXT(frameBufferTarget, 0);
    PLINTH_REPORT_ERROR(kUnit, PLINTH_RI_FUNCTION("setAndValidateFBO"),
                        "There was an error setting up the FBO. FBO status is (0x%08x)", status);
    return PE_INVALID_ARGUMENT;
}

PResult PRenderInterfaceGL::allocateMSAAFrameBufferObject(PRenderTarget* target,
                                                          GLenum frameBufferTarget,
                                                          GLenum attachment)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("allocateMSAAFrameBufferObject");
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Only targets with a 2-D texture can be multisampled here; a null target is refused the same
    // way.
    PTexture2D* texture = target != nullptr ? target->getTexture2D() : nullptr;
    if (texture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "MSAA is only supported for 2D render targets.");
        return PE_INVALID_ARGUMENT;
    }
    // The renderbuffer is made once per target and kept in m_renderBuffer, so its samples and size
    // are those of the first call. Later calls only attach it.
    if (target->m_renderBuffer == 0)
    {
        // The sample count and the size come from asset files and callers:
        // both are checked before GL is asked for storage, so that a refusal
        // leaves no GL error and no half-made renderbuffer behind.
        const uint32_t samples = target->getSampleCount();
        GLint maximumSamples = 0;
        if (gl.glRenderbufferStorageMultisampleEXT != nullptr)
        {
            glGetIntegerv(GL_MAX_SAMPLES_EXT, &maximumSamples);
        }
        // Without glRenderbufferStorageMultisampleEXT the limit stays 0, and every sample count
        // above 0 is refused. With a limit of 8, 4 samples pass and 16 do not.
        if (samples > static_cast<uint32_t>(maximumSamples))
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "The MSAA type (%d) asks for %u samples; this context offers at "
                                "most %d.",
                                static_cast<int>(target->m_msaaType), samples, maximumSamples);
            return PE_INVALID_ARGUMENT;
        }
        const PResult result = CheckDrawableSize(*texture, 0, kFunction);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        const PTextureFormatGL* format = PTextureFormatGL::From(texture->m_format);
        GLuint name = 0;
        gl.glGenRenderbuffersEXT(1, &name);
        gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
        gl.glRenderbufferStorageMultisampleEXT(
            GL_RENDERBUFFER_EXT, static_cast<GLsizei>(samples), format->m_glInternalFormat,
            static_cast<GLsizei>(texture->m_width), static_cast<GLsizei>(texture->m_height));
        // The error is read while the new renderbuffer is still bound, and the binding is cleared
        // either way.
        const GLenum error = glGetError();
        gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        if (error != GL_NO_ERROR)
        {
            // A refused renderbuffer is deleted and m_renderBuffer stays 0, so the next attempt
            // starts over.
            gl.glDeleteRenderbuffersEXT(1, &name);
            if (error == GL_INVALID_ENUM)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The texture format was unsupported for use as an MSAA render "
                                    "target.");
            }
            else
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "The MSAA render target's storage was refused (GL error "
                                    "0x%04x)",
                                    error);
            }
            return PE_INVALID_ARGUMENT;
        }
        target->m_renderBuffer = name;
    }
    // Attaches to whatever frame buffer object is bound at frameBufferTarget, so callers must bind
    // it first.
    gl.glFramebufferRenderbufferEXT(frameBufferTarget, attachment, GL_RENDERBUFFER_EXT,
                                    target->m_renderBuffer);
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::resolveMSAA(PRenderTarget* destination, PRenderTarget* source)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("resolveMSAA");
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Refused inside a scene because the resolve binds the default frame buffer below, which would
    // drop the scene's attachments.
    if ((m_flags & RENDERINTERFACE_SCENE_OPEN) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Error: MSAA resolves can only be issued outside of a "
                            "beginScene()/endScene() pair.");
        return PE_INVALID_ARGUMENT;
    }
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (source == nullptr || !source->isMultisampled())
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot resolve MSAA from a non-MSAA render target.");
        return PE_INVALID_ARGUMENT;
    }
    // A multisampled destination is accepted only when it is the source itself. The target's
    // renderbuffer is then resolved into its own texture, as setRenderTarget and
    // stretchBlitToBackBuffer request.
    if (destination != nullptr && destination->isMultisampled() && destination != source)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot resolve MSAA to an MSAA render target.");
        return PE_INVALID_ARGUMENT;
    }
    PTexture2D* sourceTexture = source->getTexture2D();
    if (sourceTexture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The source target for the MSAA resolve is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    PTexture2D* destinationTexture = destination != nullptr ? destination->getTexture2D() : nullptr;
    if (destinationTexture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The destination target for the MSAA resolve is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    if (sourceTexture->m_width != destinationTexture->m_width ||
        sourceTexture->m_height != destinationTexture->m_height)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Can only resolve MSAA to a render target of matching size.");
        return PE_INVALID_ARGUMENT;
    }
    // Formats must be the same format object.
    if (sourceTexture->m_format != destinationTexture->m_format)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Can only resolve MSAA to a render target of matching format.");
        return PE_INVALID_ARGUMENT;
    }
    const bool depth = IsDepthFormat(sourceTexture);
    if (depth != IsDepthFormat(destinationTexture))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot mix depth and color formats in stretchBlit.");
        return PE_UNSUPPORTED;
    }
    // The destination is bound before its GL name is read. A failure here returns before the blit
    // frame buffers are touched.
    PResult result = destinationTexture->bind();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const GLenum attachment = depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT;
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, m_frameBufferObjects[kBlitReadFrameBuffer]);
    // The source's renderbuffer goes on the read side. On failure, the read side is unbound and
    // the error returned.
    result = allocateMSAAFrameBufferObject(source, GL_READ_FRAMEBUFFER_EXT, attachment);
    if (result != PE_NO_ERROR)
    {
        gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
        return result;
    }
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, m_frameBufferObjects[kBlitDrawFrameBuffer]);
    const GLenum textureTarget = destinationTexture->getTarget();
    // For a depth format the destination is attached as the stencil too. On failure,
    // setAndValidateFBO has already unbound the draw side.
    result =
        setAndValidateFBO(GL_DRAW_FRAMEBUFFER_EXT, attachment,
                          destinationTexture->getGLName(destinationTexture->m_currentBufferIndex),
                          textureTarget, 0, depth);
    if (result == PE_NO_ERROR)
    {
        const GLint width = static_cast<GLint>(sourceTexture->m_width);
        const GLint height = static_cast<GLint>(sourceTexture->m_height);
        // The source and destination rectangles are the same, which the size check above
        // guarantees. GL_NEAREST is used, which GL requires for depth blits.
        BlitWithoutScissor(0, 0, width, height, 0, 0, width, height,
                           depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Let go of the images, so that deleting them later frees them.
        gl.glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, attachment, textureTarget, 0, 0);
        if (depth)
        {
            gl.glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                         textureTarget, 0, 0);
        }
    }
    // Clean-up runs whether or not the draw side was set up: the read attachment is removed and
    // both sides return to the default frame buffer. Only then is a setup failure returned.
    gl.glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, 0);
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // This status is read with both sides back on the default frame buffer.
    const GLenum status = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "MSAA resolve has resulted in an FBO error (0x%08x)",
                            status);
        return PE_INVALID_ARGUMENT;
    }
    return PE_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Stretch blits and read-back

bool PRenderInterfaceGL::refuseBlitInsideScene(const char* function) const
{
    // Reports and returns true while a scene is open, and callers then return PE_INVALID_ARGUMENT.
    // Blits end by binding both frame buffer sides to 0, which would drop the scene's frame buffer
    // object.
    if ((m_flags & RENDERINTERFACE_SCENE_OPEN) == 0)
    {
        return false;
    }
    PLINTH_REPORT_ERROR(kUnit, function,
                        "Error: stretch blits can only be issued outside of a "
                        "beginScene()/endScene() pair.");
    return true;
}

PResult PRenderInterfaceGL::stretchBlitTexture(PTexture2D* destination, PTexture2D* source,
                                               uint32_t filter)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("stretchBlitTexture");
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (refuseBlitInsideScene(kFunction))
    {
        return PE_INVALID_ARGUMENT;
    }
    // Only like-for-like blits are allowed: both depth or both colour.
    const bool depth = IsDepthFormat(source);
    if (depth != IsDepthFormat(destination))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot mix depth and color formats in stretchBlit.");
        return PE_UNSUPPORTED;
    }
    // Filter 1 asks for linear filtering, which GL refuses for depth blits.
    if (depth && filter == 1)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot filter depth blits.");
        return PE_UNSUPPORTED;
    }
    // Both textures are checked at level 0, the level the blit reads and writes.
    PResult result = CheckDrawableSize(*source, 0, kFunction);
    if (result == PE_NO_ERROR)
    {
        result = CheckDrawableSize(*destination, 0, kFunction);
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const GLenum attachment = depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT;
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, m_frameBufferObjects[kBlitReadFrameBuffer]);
    // The read side is set first. If it fails, setAndValidateFBO has already detached and unbound
    // it.
    result = setAndValidateFBO(GL_READ_FRAMEBUFFER_EXT, attachment,
                               source->getGLName(source->m_currentBufferIndex), source->getTarget(),
                               0, depth);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, m_frameBufferObjects[kBlitDrawFrameBuffer]);
    result = setAndValidateFBO(GL_DRAW_FRAMEBUFFER_EXT, attachment,
                               destination->getGLName(destination->m_currentBufferIndex),
                               destination->getTarget(), 0, depth);
    if (result == PE_NO_ERROR)
    {
        // The whole texture goes to the whole texture, so sizes may differ and the image is
        // scaled; 512 x 512 into 256 x 256 halves each axis. Filter 0 gives GL_NEAREST and any
        // other value GL_LINEAR.
        BlitWithoutScissor(
            0, 0, static_cast<GLint>(source->m_width), static_cast<GLint>(source->m_height), 0, 0,
            static_cast<GLint>(destination->m_width), static_cast<GLint>(destination->m_height),
            depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
            filter == 0 ? GL_NEAREST : GL_LINEAR);
        // The draw side is detached only when it was attached; on failure setAndValidateFBO
        // already removed it.
        detachTexture(GL_DRAW_FRAMEBUFFER_EXT, attachment, destination->getTarget(), depth);
    }
    detachTexture(GL_READ_FRAMEBUFFER_EXT, attachment, source->getTarget(), depth);
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
    return result;
}

void PRenderInterfaceGL::detachTexture(GLenum frameBufferTarget, GLenum attachment,
                                       GLenum textureTarget, bool withStencil)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    gl.glFramebufferTexture2DEXT(frameBufferTarget, attachment, textureTarget, 0, 0);
    if (withStencil)
    {
        gl.glFramebufferTexture2DEXT(frameBufferTarget, GL_STENCIL_ATTACHMENT_EXT, textureTarget, 0,
                                     0);
    }
}

PResult PRenderInterfaceGL::stretchBlitFramebuffer(PTexture2D* destination)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("stretchBlitFramebuffer");
    if (refuseBlitInsideScene(kFunction))
    {
        return PE_INVALID_ARGUMENT;
    }
    // The destination must match the viewport's size. The 64-bit comparison means a negative
    // viewport width or height never matches.
    if (static_cast<int64_t>(destination->m_width) != m_viewport[2] ||
        static_cast<int64_t>(destination->m_height) != m_viewport[3])
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The destination must be the same size as the back buffer when "
                            "blitting from the back buffer.");
        return PE_UNSUPPORTED;
    }
    if (IsDepthFormat(destination))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot blit from default depth buffer.");
        return PE_UNSUPPORTED;
    }
    const GLenum target = destination->getTarget();
    // glCopyTexSubImage2D copies from the bound read frame buffer, so the default one is bound
    // first. The copy starts at the window's origin, not at the viewport's x and y.
    g_coreGLFunctions.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
    glBindTexture(target, destination->getGLName(destination->m_currentBufferIndex));
    glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, static_cast<GLsizei>(destination->m_width),
                        static_cast<GLsizei>(destination->m_height));
    // The active unit's binding for this texture target is left at 0 afterwards, not restored.
    glBindTexture(target, 0);
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::stretchBlit(const PRenderTargetBinding* source,
                                        const PRenderTargetBinding* destination, uint32_t filter)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("stretchBlit");
    if (refuseBlitInsideScene(kFunction))
    {
        return PE_INVALID_ARGUMENT;
    }
    if (g_coreGLFunctions.glBlitFramebufferEXT == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "glBlitFramebufferEXT extension is not available.");
        return PE_UNSUPPORTED;
    }
    PRenderTarget* destinationTarget =
        destination != nullptr ? destination->m_renderTarget : nullptr;
    PTexture2D* destinationTexture =
        destinationTarget != nullptr ? destinationTarget->getTexture2D() : nullptr;
    if (destinationTexture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The destination target for the stretchBlit is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    // The destination is bound first, then the source decides the path. A null source copies the
    // back buffer, a multisampled source is resolved (without using the filter), and any other
    // source is bound and stretched.
    PResult result = destinationTexture->bind();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    PRenderTarget* sourceTarget = source != nullptr ? source->m_renderTarget : nullptr;
    if (sourceTarget == nullptr)
    {
        // The back buffer is copied at full size, so filtering cannot apply.
        if (filter != 0)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot filter blits from the back buffer.");
            return PE_UNSUPPORTED;
        }
        return stretchBlitFramebuffer(destinationTexture);
    }
    PTexture2D* sourceTexture = sourceTarget->getTexture2D();
    if (sourceTexture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The source for the blit is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    if (sourceTarget->isMultisampled())
    {
        return resolveMSAA(destinationTarget, sourceTarget);
    }
    result = sourceTexture->bind();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return stretchBlitTexture(destinationTexture, sourceTexture, filter);
}

PResult PRenderInterfaceGL::stretchBlitToTarget(const PRenderTargetBinding* source,
                                                PRenderTarget* destination, uint32_t filter)
{
    // Same paths as stretchBlit, but the destination target is given directly. A missing blit
    // entry point returns PE_UNSUPPORTED without a report, and the source is bound before the
    // destination.
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("stretchBlit");
    if (refuseBlitInsideScene(kFunction))
    {
        return PE_INVALID_ARGUMENT;
    }
    if (g_coreGLFunctions.glBlitFramebufferEXT == nullptr)
    {
        return PE_UNSUPPORTED;
    }
    PTexture2D* destinationTexture = destination != nullptr ? destination->getTexture2D() : nullptr;
    if (destinationTexture == nullptr)
    {
        // The binding form's check: a target without 2-D texture cannot be
        // blitted into.
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The destination target for the stretchBlit is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    PRenderTarget* sourceTarget = source != nullptr ? source->m_renderTarget : nullptr;
    if (sourceTarget == nullptr)
    {
        if (filter != 0)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot filter blits from the back buffer.");
            return PE_UNSUPPORTED;
        }
        const PResult result = destinationTexture->bind();
        return result != PE_NO_ERROR ? result : stretchBlitFramebuffer(destinationTexture);
    }
    PTexture2D* sourceTexture = sourceTarget->getTexture2D();
    if (sourceTexture == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The source for the blit is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    PResult result = sourceTexture->bind();
    if (result == PE_NO_ERROR)
    {
        result = destinationTexture->bind();
    }
    return result != PE_NO_ERROR ? result
                                 : stretchBlitTexture(destinationTexture, sourceTexture, filter);
}

PResult PRenderInterfaceGL::stretchBlitToBackBuffer(const PRenderTargetBinding* source, int32_t x,
                                                    int32_t y, int32_t width, int32_t height,
                                                    uint32_t filter)
{
    constexpr const char* kFunction = PLINTH_RI_FUNCTION("stretchBlitToBackBuffer");
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (refuseBlitInsideScene(kFunction))
    {
        return PE_INVALID_ARGUMENT;
    }
    if (gl.glBlitFramebufferEXT == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "glBlitFramebufferEXT extension is not available.");
        return PE_UNSUPPORTED;
    }
    PRenderTarget* sourceTarget = source != nullptr ? source->m_renderTarget : nullptr;
    PTexture2D* sourceTexture = sourceTarget != nullptr ? sourceTarget->getTexture2D() : nullptr;
    // Depth sources are refused along with missing ones, since only colour is blitted to the back
    // buffer.
    if (sourceTexture == nullptr || IsDepthFormat(sourceTexture))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The source for the blit is invalid.");
        return PE_INVALID_ARGUMENT;
    }
    // A multisampled image is resolved into its own texture first.
    PResult result =
        sourceTarget->isMultisampled() ? resolveMSAA(sourceTarget, sourceTarget) : PE_NO_ERROR;
    if (result == PE_NO_ERROR)
    {
        // The size is checked after the resolve, at level 0, before the texture is bound and
        // attached.
        result = CheckDrawableSize(*sourceTexture, 0, kFunction);
    }
    if (result == PE_NO_ERROR)
    {
        result = sourceTexture->bind();
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, m_frameBufferObjects[kBlitReadFrameBuffer]);
    result = setAndValidateFBO(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                               sourceTexture->getGLName(sourceTexture->m_currentBufferIndex),
                               sourceTexture->getTarget(), 0, false);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The draw side is the default frame buffer, which is the back buffer itself.
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
    // x, y, width and height place the image in the back buffer: x 10, y 20, width 320, height 240
    // stretch the whole source onto the corners (10, 20) and (330, 260).
    BlitWithoutScissor(0, 0, static_cast<GLint>(sourceTexture->m_width),
                       static_cast<GLint>(sourceTexture->m_height), x, y, x + width, y + height,
                       GL_COLOR_BUFFER_BIT, filter == 0 ? GL_NEAREST : GL_LINEAR);
    detachTexture(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, sourceTexture->getTarget(),
                  false);
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, 0);
    // The blit's GL error, if any, is not read; success is returned once setup passed.
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::copyViewportImage(void* buffer)
{
    if (buffer == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RI_FUNCTION("copyViewportImage"),
                            "The buffer supplied was NULL");
        return PE_NULL_POINTER;
    }
    // An empty or negative viewport reads nothing and leaves the buffer untouched, yet still
    // returns success.
    if (m_viewport[2] <= 0 || m_viewport[3] <= 0)
    {
        return PE_NO_ERROR;
    }
    // Reads three bytes per pixel, RGB, over the viewport rectangle, so the buffer must hold a
    // full viewport's rows.
    glReadPixels(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3], GL_RGB,
                 GL_UNSIGNED_BYTE, buffer);
    return PE_NO_ERROR;
}

#undef PLINTH_RI_FUNCTION

}  // namespace Plinth::PRendering
