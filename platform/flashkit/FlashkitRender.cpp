// The GL renderer back end: wrapped textures, render targets and the drawing
// of captured movies. Every function here needs a current GL context.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <Scaleform/Render/GL/HAL.h>
#include <Scaleform/Render/ImageFileHandlerRegistry.h>
#include <Scaleform/Render/Renderer2D.h>

#include <cstdlib>
#include <cstring>

namespace Scaleform::Render
{

// ---- Image file readers

namespace
{

class SignatureReader : public ImageFileReader
{
public:
    SignatureReader(ImageFileFormat format, const char* signature, std::size_t length)
        : m_format(format), m_signature(signature), m_length(length)
    {
    }
    ImageFileFormat GetFormat() const override { return m_format; }
    bool MatchFormat(const std::uint8_t* header, std::size_t size) const override
    {
        return size >= m_length && std::memcmp(header, m_signature, m_length) == 0;
    }

private:
    ImageFileFormat m_format;
    const char* m_signature;
    std::size_t m_length;
};

// TGA has no signature: its 18-byte header is taken when the colour-map
// type is 0 or 1 and the image type one of the defined ones.
class TgaReader : public ImageFileReader
{
public:
    ImageFileFormat GetFormat() const override { return ImageFileFormat::TGA; }
    bool MatchFormat(const std::uint8_t* header, std::size_t size) const override
    {
        if (size < 18 || header[1] > 1)
        {
            return false;
        }
        switch (header[2])
        {
            case 1:
            case 2:
            case 3:
            case 9:
            case 10:
            case 11:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

const ImageFileReader& JPEG::FileReader()
{
    static const SignatureReader reader(ImageFileFormat::JPEG, "\xFF\xD8", 2);
    return reader;
}

const ImageFileReader& TGA::FileReader()
{
    static const TgaReader reader;
    return reader;
}

const ImageFileReader& PNG::FileReader()
{
    static const SignatureReader reader(ImageFileFormat::PNG, "\x89PNG\r\n\x1A\n", 8);
    return reader;
}

const ImageFileReader& DDS::FileReader()
{
    static const SignatureReader reader(ImageFileFormat::DDS, "DDS ", 4);
    return reader;
}

void ImageFileHandlerRegistry::AddHandler(const ImageFileReader* reader)
{
    if (reader)
    {
        m_readers.push_back(reader);
    }
}

const ImageFileReader* ImageFileHandlerRegistry::DetectFormat(const std::uint8_t* header,
                                                              std::size_t size) const
{
    for (const ImageFileReader* reader : m_readers)
    {
        if (reader->MatchFormat(header, size))
        {
            return reader;
        }
    }
    return nullptr;
}

// ---- Textures and render targets

Texture::Texture(unsigned name, bool deleteTexture, ImageSize size)
    : m_name(name), m_deleteTexture(deleteTexture), m_size(size)
{
}

// The texture name is deleted only when the wrapper was created with deleteTexture set; a wrapper
// around a texture owned elsewhere leaves it alive.
Texture::~Texture()
{
    if (m_deleteTexture)
    {
        const GLuint name = m_name;
        glDeleteTextures(1, &name);
    }
}

RenderTarget::~RenderTarget()
{
    // The framebuffer is deleted only when this target made it; the fast path in
    // CreateRenderTarget borrows the caller's bound framebuffer, which must outlive this target
    // and is left alone. The stencil renderbuffer is only ever created here, so it is always
    // deleted.
    if (m_framebuffer && m_ownsFramebuffer)
    {
        glDeleteFramebuffers(1, &m_framebuffer);
    }
    if (m_stencil)
    {
        glDeleteRenderbuffers(1, &m_stencil);
    }
}

Ptr<Texture> GL::TextureManager::CreateTexture(unsigned name, bool deleteTexture, ImageSize size)
{
    // Returns an empty pointer for name 0 or a name GL does not know as a texture.
    if (name == 0 || !glIsTexture(name))
    {
        return {};
    }
    // A size of 0 by 0 asks for the size to be read from level 0; the old GL_TEXTURE_2D binding is
    // saved and rebound, so the caller's state is unchanged. For example, a 256 by 128 texture
    // given {0, 0} is wrapped as 256 by 128. A size with only one zero side is kept as given.
    if (size.Width == 0 && size.Height == 0)
    {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.Width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.Height);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    return Ptr<Texture>::Adopt(new Texture(name, deleteTexture, size));
}

// ---- HAL

namespace
{

// Whether the bound draw framebuffer draws into level 0 of the
// two-dimensional texture name and nowhere else: its first colour attachment
// is that texture, its first draw buffer that attachment and every other
// draw buffer none, so that drawing through it reaches the texture alone.
bool DrawsInto(GLuint name)
{
    GLint drawBuffer = GL_NONE;
    // The first draw buffer must be the first colour attachment, or drawing would land somewhere
    // other than the texture.
    glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
    if (drawBuffer != GL_COLOR_ATTACHMENT0)
    {
        return false;
    }
    GLint drawBufferCount = 1;
    // Draw buffers 1 up to the implementation's maximum must all be GL_NONE, so no second output
    // is written.
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBufferCount);
    for (GLint index = 1; index < drawBufferCount; ++index)
    {
        glGetIntegerv(GL_DRAW_BUFFER0 + index, &drawBuffer);
        if (drawBuffer != GL_NONE)
        {
            return false;
        }
    }
    GLint type = GL_NONE;
    // The attachment must be a texture and not a renderbuffer before its name and level are
    // compared.
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE)
    {
        return false;
    }
    GLint attached = 0;
    GLint level = -1;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    return GLuint(attached) == name && level == 0;
}

}  // namespace

bool GL::HAL::InitHAL(const HALInitParams& params)
{
    // std::atoi reads the leading major number of the version string, so a string starting "4.6"
    // gives 4. A null string, as with no current context, or a major version below 3 fails.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atoi(version) < 3)
    {
        return false;
    }
    // The texture manager from the params is used when given; otherwise the HAL's own one is.
    m_textureManager = params.pTextureManager ? params.pTextureManager : &m_ownTextureManager;
    m_functions.glDisableVertexAttribArray = &glDisableVertexAttribArray;
    // BeginFrame opens a frame only once the HAL reports itself initialized.
    m_initialized = true;
    return true;
}

void GL::HAL::ShutdownHAL()
{
    // Drops the HAL's reference to the current render target.
    m_target.Clear();
    m_initialized = false;
}

Ptr<RenderTarget> GL::HAL::CreateRenderTarget(Texture* texture, bool needsStencil)
{
    if (!texture)
    {
        return {};
    }
    RenderTarget* created = new RenderTarget();
    if (!created)
    {
        return {};
    }
    Ptr<RenderTarget> target = Ptr<RenderTarget>::Adopt(created);
    // The target keeps its own reference to the texture it draws into.
    target->m_texture = Ptr<Texture>(texture);

    GLint bound = 0;
    // The caller's draw framebuffer is recorded both for the fast path below and to be rebound
    // once a new framebuffer is set up.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    // The borrowed framebuffer is taken only when no stencil is asked for, since one cannot be
    // added to it, and when it is not the default framebuffer 0, which has no texture attachment.
    if (!needsStencil && bound != 0 && DrawsInto(texture->GetGLName()))
    {
        // The bound framebuffer already draws into the texture: drawing
        // through it keeps the caller's frame in one pass over the target.
        target->m_framebuffer = GLuint(bound);
        target->m_ownsFramebuffer = false;
        return target;
    }
    // Otherwise a new framebuffer gets the texture's level 0 as its first colour attachment.
    glGenFramebuffers(1, &target->m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target->m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture->GetGLName(), 0);
    if (needsStencil)
    {
        // The stencil comes as a combined 24-bit depth, 8-bit stencil renderbuffer sized to the
        // texture, attached to both depth and stencil.
        glGenRenderbuffers(1, &target->m_stencil);
        glBindRenderbuffer(GL_RENDERBUFFER, target->m_stencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, texture->GetSize().Width,
                              texture->GetSize().Height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  target->m_stencil);
    }
    // Completeness is checked while the new framebuffer is still bound, since the status refers to
    // the bound one.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    // An incomplete target is not returned; its last reference is released here.
    return complete ? target : Ptr<RenderTarget>();
}

void GL::HAL::SetRenderTarget(RenderTarget* target, bool setState)
{
    // The HAL holds a reference to the target until the next call or ShutdownHAL.
    m_target = Ptr<RenderTarget>(target);
    // With setState false only the reference is stored and the caller binds the framebuffer; a
    // null target binds the default framebuffer 0.
    if (setState)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target ? target->m_framebuffer : 0);
    }
}

// ---- Renderer2D

bool Renderer2D::BeginFrame()
{
    // A frame opens only with a HAL that exists and is initialized; outside a frame Display draws
    // nothing.
    m_inFrame = m_hal && m_hal->IsInitialized();
    return m_inFrame;
}

void Renderer2D::EndFrame()
{
    m_inFrame = false;
}

void Renderer2D::Display(const GFx::MovieDisplayHandle& handle)
{
    if (!m_inFrame)
    {
        return;
    }
    const Capture& capture = handle.GetDisplayedCapture();
    const Viewport& viewport = capture.MovieViewport;
    RenderTarget* target = m_hal->GetRenderTarget();

    GLint framebuffer = 0;
    GLint savedViewport[4];
    GLint savedScissor[4];
    GLfloat savedClear[4];
    // Framebuffer, viewport, scissor box, scissor enable and clear colour are saved here and
    // restored after drawing, so the caller's GL state is unchanged.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    glGetIntegerv(GL_SCISSOR_BOX, savedScissor);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, savedClear);
    const GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);

    // Without a target, drawing goes to framebuffer 0 at the buffer size given by the viewport; a
    // target with a texture uses the texture's size instead.
    DrawContext context{target ? target->GetFramebuffer() : 0u, viewport.BufferWidth,
                        viewport.BufferHeight, viewport};
    if (target && target->GetTexture())
    {
        context.TargetWidth = target->GetTexture()->GetSize().Width;
        context.TargetHeight = target->GetTexture()->GetSize().Height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, context.Framebuffer);
    // The viewport counts from the buffer's top; GL from its bottom.
    const GLint bottom = viewport.BufferHeight - viewport.Top - viewport.Height;
    glViewport(viewport.Left, bottom, viewport.Width, viewport.Height);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear below to the viewport rectangle.
    glScissor(viewport.Left, bottom, viewport.Width, viewport.Height);
    // The background is cleared only when its alpha is above 0. The colour is read as 0xRRGGBB, so
    // 0x336699 gives 0.2, 0.4 and 0.6.
    if (capture.BackgroundAlpha > 0.0f)
    {
        glClearColor(float((capture.BackgroundColor >> 16) & 0xFF) / 255.0f,
                     float((capture.BackgroundColor >> 8) & 0xFF) / 255.0f,
                     float(capture.BackgroundColor & 0xFF) / 255.0f, capture.BackgroundAlpha);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A capture without a Draw callback leaves only the cleared background.
    if (capture.Draw)
    {
        capture.Draw(context);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    glScissor(savedScissor[0], savedScissor[1], savedScissor[2], savedScissor[3]);
    // The scissor test is switched off again only when it was off before Display.
    if (!scissorWasOn)
    {
        glDisable(GL_SCISSOR_TEST);
    }
    glClearColor(savedClear[0], savedClear[1], savedClear[2], savedClear[3]);
}

}  // namespace Scaleform::Render
