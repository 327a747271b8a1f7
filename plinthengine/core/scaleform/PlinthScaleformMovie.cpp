/*
 * Loads a kit movie and drives it from the engine. All movies share one reference-counted set of
 * shared components (loader, HAL and 2D renderer), which lives in file statics. init takes a
 * reference to it, loads the movie definition, creates an instance and sets the viewport. On the
 * main thread, advance steps the movie and render records a command into the engine renderer. That
 * command's trampoline later runs DrawCallback on the render thread, which draws into the current
 * colour target and clears the GL vertex state the kit left behind. The destructor syncs the
 * render thread before releasing the kit objects and the shared reference.
 */
#include "scaleform/PlinthScaleformMovie.h"

#include <GL/gl.h>

#include <cstring>
#include <new>

#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "scaleform/PlinthScaleformMovieSharedComponents.h"

namespace Plinth::PScaleform
{

namespace
{

constexpr const char* kMovieUnit = "Scaleform\\PlinthScaleformMovie";

// Main thread only, as are the movies that count them.
PScaleformMovieSharedComponents* s_sharedComponents = nullptr;
// Number of successful InitShared calls not yet matched by ReleaseShared. The components exist
// while this count is above zero.
int32_t s_sharedUserCount = 0;
// Set through SetAS2Support and SetAudio. Shared components read these only when they are created,
// so a state set later does not reach an existing loader.
Scaleform::GFx::AS2Support* s_as2Support = nullptr;
Scaleform::GFx::State* s_audio = nullptr;

// GL's polygon mode index of GL_FILL in the engine's table.
constexpr uint32_t kPolygonModeFill = 2;

}  // namespace

// ---- Shared components

PResult PScaleformMovieBase::InitShared(const PScaleformInitOptions&)
{
    // Only the first user builds the components. They are placed in engine memory, so Free matches
    // the Allocate.
    if (s_sharedComponents == nullptr)
    {
        void* memory = Allocate(sizeof(PScaleformMovieSharedComponents));
        if (memory == nullptr)
        {
            PLINTH_REPORT_ERROR(kMovieUnit, "Plinth::PScaleform::PScaleformMovieBase::InitShared",
                                "Failed to allocate PScaleformMovieSharedComponents");
            return PE_OUT_OF_MEMORY;
        }
        auto* components = new (memory) PScaleformMovieSharedComponents();
        const PResult result = components->init();
        if (result != PE_NO_ERROR)
        {
            // On a failed init the object is destroyed and its memory freed, and the count is not
            // raised, so the next call tries again from scratch.
            components->~PScaleformMovieSharedComponents();
            Free(memory);
            return result;
        }
        s_sharedComponents = components;
    }
    ++s_sharedUserCount;
    return PE_NO_ERROR;
}

PResult PScaleformMovieBase::ReleaseShared()
{
    // The user whose release brings the count to zero destroys and frees the components. The
    // static is cleared before destruction so nothing reads a dying object.
    if (s_sharedUserCount == 1 && s_sharedComponents != nullptr)
    {
        PScaleformMovieSharedComponents* components = s_sharedComponents;
        s_sharedComponents = nullptr;
        components->~PScaleformMovieSharedComponents();
        Free(components);
    }
    --s_sharedUserCount;
    return PE_NO_ERROR;
}

void PScaleformMovieBase::SetAS2Support(Scaleform::GFx::AS2Support* state)
{
    s_as2Support = state;
}

void PScaleformMovieBase::SetAudio(Scaleform::GFx::State* state)
{
    s_audio = state;
}

Scaleform::GFx::AS2Support* PScaleformMovieBase::GetAS2Support()
{
    return s_as2Support;
}

Scaleform::GFx::State* PScaleformMovieBase::GetAudio()
{
    return s_audio;
}

PScaleformMovieSharedComponents* PScaleformMovieBase::GetSharedComponents()
{
    return s_sharedComponents;
}

int32_t PScaleformMovieBase::GetSharedUserCount()
{
    return s_sharedUserCount;
}

// ---- Movie

PResult PScaleformMovieBase::init(const char* path, int32_t width, int32_t height,
                                  const PScaleformInitOptions& options)
{
    constexpr const char* kFunction = "Plinth::PScaleform::PScaleformMovieBase::init";
    PResult result = InitShared(options);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Set as soon as the shared reference is taken. The destructor then releases it even if a
    // later step of init fails.
    m_holdsShared = 1;
    m_movieDef = s_sharedComponents->m_loader.CreateMovie(
        path != nullptr ? path : "", Scaleform::GFx::Loader::LoadWaitCompletion, 0);
    if (m_movieDef == nullptr)
    {
        PLINTH_REPORT_ERROR(kMovieUnit, kFunction, "Failed to open file %s",
                            path != nullptr ? path : "(null)");
        return PE_FILE_NOT_FOUND;
    }

    Scaleform::GFx::MemoryParams memoryParams;
    memoryParams.Desc.Flags = 0;
    memoryParams.Desc.MinAlign = 16;
    memoryParams.Desc.Granularity = 8192;
    memoryParams.Desc.Reserve = 8192;
    memoryParams.Desc.Threshold = ~std::size_t(0);
    memoryParams.Desc.Limit = 0;
    memoryParams.Desc.HeapId = 0;
    memoryParams.Desc.Arena = 0;
    memoryParams.HeapLimitMultiplier = 0.25f;
    memoryParams.MaxCollectionRoots = 50000;
    memoryParams.FramesBetweenCollections = ~0u;
    memoryParams.InitialDynamicLimit = ~0u;
    memoryParams.YoungRunsToPromote = ~0u;
    memoryParams.YoungRunsToCollect = ~0u;
    memoryParams.OldRunsToCollect = ~0u;
    m_movie = m_movieDef->CreateInstance(memoryParams, false);
    if (m_movie == nullptr)
    {
        PLINTH_REPORT_ERROR(kMovieUnit, kFunction, "Failed to allocate GFx Movie");
        return PE_OUT_OF_MEMORY;
    }

    // The display handle is what DrawCallback later hands to the 2D renderer on the render thread.
    m_displayHandle = m_movie->GetDisplayHandle();
    // Alpha 0 makes the movie's background transparent over the engine's target.
    m_movie->SetBackgroundAlpha(0.0f);
    // The first viewport covers the whole buffer: a width by height area at the origin of a buffer
    // of that same size.
    result = setViewport(0, 0, width, height, width, height);
    return result;
}

PResult PScaleformMovieBase::setViewport(int32_t left, int32_t top, int32_t width, int32_t height,
                                         int32_t bufferWidth, int32_t bufferHeight)
{
    // The sizes are stored before the movie check, so they are kept even when setViewport fails
    // for lack of a movie.
    m_width = width;
    m_height = height;
    m_bufferWidth = bufferWidth;
    m_bufferHeight = bufferHeight;
    if (m_movie == nullptr)
    {
        PLINTH_REPORT_ERROR(kMovieUnit, "Plinth::PScaleform::PScaleformMovieBase::setViewport",
                            "The Scaleform(R) movie object does not exist.");
        return PE_INSUFFICIENT_INFORMATION;
    }
    Scaleform::Render::Viewport viewport;
    viewport.BufferWidth = bufferWidth;
    viewport.BufferHeight = bufferHeight;
    viewport.Left = left;
    viewport.Top = top;
    viewport.Width = width;
    viewport.Height = height;
    viewport.ScissorLeft = 0;
    viewport.ScissorTop = 0;
    viewport.ScissorWidth = 0;
    viewport.ScissorHeight = 0;
    viewport.Flags = 0;
    viewport.Scale = 1.0f;
    viewport.AspectRatio = 1.0f;
    m_movie->SetViewport(viewport);
    return PE_NO_ERROR;
}

PResult PScaleformMovieBase::advance(float deltaTime, uint32_t frameCatchUpCount, bool capture)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (m_movie == nullptr)
    {
        return PE_INSUFFICIENT_INFORMATION;
    }
    m_movie->Advance(deltaTime, frameCatchUpCount, capture);
    // Remembers whether the last advance asked for a capture.
    m_capture = capture ? 1 : 0;
    return PE_NO_ERROR;
}

PResult PScaleformMovieBase::render(PRendering::PRenderer* renderer)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // A null renderer is a successful no-op and leaves m_renderer as it was.
    if (renderer == nullptr)
    {
        return PE_NO_ERROR;
    }
    void* extra = nullptr;
    // recordFunctionCall reserves room for a PScaleformRenderCommandData and returns it through
    // extra. Placement new fills that room with this movie and DrawCallback. The command is
    // submitted only when recording succeeded.
    if (renderer->recordFunctionCall(&RenderCommandTrampoline, sizeof(PScaleformRenderCommandData),
                                     &extra) == PE_NO_ERROR &&
        extra != nullptr)
    {
        new (extra) PScaleformRenderCommandData{this, &DrawCallback};
        renderer->submit();
    }
    // Stored even if recording failed, so the destructor flushes the last renderer this movie was
    // given.
    m_renderer = renderer;
    return PE_NO_ERROR;
}

void PScaleformMovieBase::RenderCommandTrampoline(PRendering::PRenderCallArguments* arguments)
{
    // m_user points at the payload that render built in the recorded command.
    const auto* data = reinterpret_cast<const PScaleformRenderCommandData*>(arguments->m_user);
    if (data != nullptr && data->m_callback != nullptr)
    {
        data->m_callback(data->m_movie, arguments);
    }
}

void PScaleformMovieBase::DrawCallback(PScaleformMovieBase* movie,
                                       PRendering::PRenderCallArguments* arguments)
{
    PLINTH_ASSERT_RENDER_THREAD();
    PScaleformMovieSharedComponents* shared = s_sharedComponents;
    // If any piece is missing, drawing is skipped silently; this happens when shared components
    // were released or the movie never loaded.
    if (shared == nullptr || movie == nullptr || movie->m_movie == nullptr || !shared->m_hal ||
        !shared->m_renderer2D)
    {
        return;
    }
    PRendering::PRenderInterfaceGL& renderInterface = *arguments->m_renderInterface;
    Scaleform::Render::GL::HAL& hal = *shared->m_hal;

    if (PRendering::PRenderTarget* target = renderInterface.getColorTarget(0))
    {
        // The movie draws into the engine's current colour target.
        PRendering::PTexture2D* texture = target->getTexture2D();
        // A target without a texture is wrapped as GL texture name 0.
        const GLuint name = texture != nullptr ? texture->getGLName(0) : 0;
        Scaleform::Ptr<Scaleform::Render::Texture> kitTexture =
            hal.GetTextureManager() != nullptr
                ? hal.GetTextureManager()->CreateTexture(name, false, {})
                : Scaleform::Ptr<Scaleform::Render::Texture>();
        Scaleform::Ptr<Scaleform::Render::RenderTarget> kitTarget =
            hal.CreateRenderTarget(kitTexture.GetPtr(), false);
        hal.SetRenderTarget(kitTarget.GetPtr(), false);
    }

    // Forces filled polygons before the kit draws, whatever mode the engine had set.
    renderInterface.setPolygonMode(kPolygonModeFill);

    Scaleform::Render::Renderer2D& renderer2D = *shared->m_renderer2D;
    if (renderer2D.BeginFrame())
    {
        // The handle is displayed only when NextCapture returns true; BeginFrame and EndFrame
        // still run as a pair.
        if (movie->m_displayHandle.NextCapture())
        {
            renderer2D.Display(movie->m_displayHandle);
        }
        renderer2D.EndFrame();
    }

    // The kit leaves vertex state of its own; the engine's cache expects none.
    GLint attributeCount = 0;
    // Disables every vertex attribute array up to the implementation's maximum, through the HAL's
    // own function table. Unbinding both buffers then leaves none of the kit's vertex state for
    // the engine's cache to meet.
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributeCount);
    if (auto disable = hal.GetFunctions().glDisableVertexAttribArray)
    {
        for (GLint index = 0; index < attributeCount; ++index)
        {
            disable(GLuint(index));
        }
    }
    renderInterface.bindVertexBuffer(0);
    renderInterface.bindIndexBuffer(0);
}

PScaleformMovie* PScaleformMovie::Create(int32_t width, int32_t height, const char* path)
{
    // The memory is zeroed and the object constructed in place. init's result is not returned: a
    // movie that failed to load is still handed back, with m_movie null, so advance and
    // setViewport answer PE_INSUFFICIENT_INFORMATION.
    void* memory = Allocate(sizeof(PScaleformMovie));
    if (memory == nullptr)
    {
        return nullptr;
    }
    std::memset(memory, 0, sizeof(PScaleformMovie));
    auto* movie = new (memory) PScaleformMovie();
    movie->init(path, width, height, PScaleformInitOptions{});
    return movie;
}

PScaleformMovie::~PScaleformMovie()
{
    // Flushing first makes sure no recorded DrawCallback still uses this movie when its objects
    // are released.
    if (m_renderer != nullptr)
    {
        m_renderer->flushAndSyncRenderThread();
    }
    {
        // The kit objects are released with the render context held, the instance before the
        // definition it came from, and the shared reference last.
        PRendering::PRenderContextLock lock;
        if (m_movie != nullptr)
        {
            m_movie->Release();
            m_movie = nullptr;
        }
        if (m_movieDef != nullptr)
        {
            m_movieDef->Release();
            m_movieDef = nullptr;
        }
        // m_holdsShared stops a movie whose init failed before InitShared from dropping another
        // movie's reference.
        if (m_holdsShared != 0)
        {
            ReleaseShared();
            m_holdsShared = 0;
        }
    }
    m_displayHandle.Clear();
}

}  // namespace Plinth::PScaleform
