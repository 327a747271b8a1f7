// The kit's OpenGL renderer back end: GL textures wrapped as kit textures,
// render targets over them, and the target that a movie draws into. All of
// it runs on the thread whose GL context is current.
#pragma once

#include <Scaleform/Kernel.h>
#include <Scaleform/Render/ThreadCommandQueue.h>

#include <string>

namespace Scaleform::Render
{

namespace GL
{
class HAL;
class TextureManager;
}  // namespace GL

struct ImageSize
{
    int Width = 0;
    int Height = 0;
};

class Texture : public RefCountBase
{
public:
    unsigned GetGLName() const { return m_name; }
    ImageSize GetSize() const { return m_size; }

protected:
    ~Texture() override;

private:
    friend class GL::TextureManager;
    Texture(unsigned name, bool deleteTexture, ImageSize size);

    unsigned m_name;
    bool m_deleteTexture;
    ImageSize m_size;
};

// A framebuffer drawing into a kit texture; released on the thread whose
// context made it.
class RenderTarget : public RefCountBase
{
public:
    Texture* GetTexture() const { return m_texture.GetPtr(); }
    unsigned GetFramebuffer() const { return m_framebuffer; }
    bool HasStencil() const { return m_stencil != 0; }

protected:
    ~RenderTarget() override;

private:
    friend class GL::HAL;
    RenderTarget() = default;

    Ptr<Texture> m_texture;
    unsigned m_framebuffer = 0;
    unsigned m_stencil = 0;
    // False when the target draws through a framebuffer its creator owns.
    bool m_ownsFramebuffer = true;
};

namespace GL
{

class TextureManager
{
public:
    // Wraps an existing GL texture. With deleteTexture the kit deletes it
    // with the last reference. A 0 x 0 size is read from GL. Null when name
    // is not a texture or the kit's heap is exhausted.
    Ptr<Texture> CreateTexture(unsigned name, bool deleteTexture, ImageSize size = {});
};

struct HALInitParams
{
    void* pMemoryManager = nullptr;
    unsigned ConfigFlags = 0;
    void* RenderThreadId = nullptr;             // null: the thread that initialises
    TextureManager* pTextureManager = nullptr;  // null: the HAL's own
    void* pRenderBufferManager = nullptr;
    // Settings of a shader cache; this HAL compiles no shaders and keeps them
    // only as given.
    unsigned TableCount = 256;
    std::string ShaderCacheDirectory;
    bool RebuildShaderCache = false;
    bool ReadOnlyShaderCache = false;
};

class HAL : public RefCountBase
{
public:
    // The GL entry points the HAL has loaded, for callers that restore state.
    struct Functions
    {
        void (*glDisableVertexAttribArray)(unsigned index) = nullptr;
    };

    explicit HAL(ThreadCommandQueue* queue = nullptr) : m_queue(queue) {}

    // Needs a current GL context with framebuffer objects (GL 3.0); false
    // without one.
    bool InitHAL(const HALInitParams& params);
    void ShutdownHAL();
    bool IsInitialized() const { return m_initialized; }

    TextureManager* GetTextureManager() const { return m_textureManager; }
    ThreadCommandQueue* GetThreadCommandQueue() const { return m_queue; }
    const Functions& GetFunctions() const { return m_functions; }

    // A framebuffer over texture (with a depth-stencil buffer when asked);
    // null when texture is null or the framebuffer is incomplete. Without a
    // depth-stencil buffer, a bound draw framebuffer that already draws into
    // level 0 of texture serves, and stays its creator's.
    Ptr<RenderTarget> CreateRenderTarget(Texture* texture, bool needsStencil);
    // The target movies draw into; null returns to the default framebuffer.
    // With setState the framebuffer is bound at once.
    void SetRenderTarget(RenderTarget* target, bool setState = true);
    RenderTarget* GetRenderTarget() const { return m_target.GetPtr(); }

private:
    ThreadCommandQueue* m_queue;
    bool m_initialized = false;
    TextureManager m_ownTextureManager;
    TextureManager* m_textureManager = nullptr;
    Functions m_functions;
    Ptr<RenderTarget> m_target;
};

}  // namespace GL
}  // namespace Scaleform::Render
