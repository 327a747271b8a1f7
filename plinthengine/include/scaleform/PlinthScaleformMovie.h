// A Flash movie played through the kit: loading from a file, viewport,
// advance, and drawing, which the render thread does during playback of a
// call command that render records. The game reaches the kit's movie (getMovie)
// for variables, invocations and input events. Main thread, except the draw
// callback (render thread).
#pragma once

#include <Scaleform/GFx/Loader.h>
#include <Scaleform/GFx/Movie.h>
#include <Scaleform/Kernel.h>

#include <cstdint>

#include "PlinthMemory.h"
#include "PlinthResult.h"

namespace Plinth::PRendering
{
class PRenderer;
struct PRenderCallArguments;
}  // namespace Plinth::PRendering

namespace Plinth::PScaleform
{

class PScaleformMovieSharedComponents;
class PScaleformMovieBase;

// Options of the shared components and of a movie's load; none so far.
struct PScaleformInitOptions
{
};

// The extra data of a movie's call command.
struct PScaleformRenderCommandData
{
    PScaleformMovieBase* m_movie;
    void (*m_callback)(PScaleformMovieBase* movie, PRendering::PRenderCallArguments* arguments);
};

class PScaleformMovieBase : public PMemoryBase
{
public:
    // Creates the shared components on first use (PE_OUT_OF_MEMORY when they cannot be
    // allocated, or their init's result; the count is then unchanged and
    // nothing is kept) and counts one more user. 0.
    static PResult InitShared(const PScaleformInitOptions& options = {});
    // Drops one user; the last frees the shared components. 0.
    static PResult ReleaseShared();
    // The state the next creation of the shared components installs in the
    // loader; null clears it. Not owned.
    static void SetAS2Support(Scaleform::GFx::AS2Support* state);
    static void SetAudio(Scaleform::GFx::State* state);
    static Scaleform::GFx::AS2Support* GetAS2Support();
    static Scaleform::GFx::State* GetAudio();
    // Null while no user holds them.
    static PScaleformMovieSharedComponents* GetSharedComponents();
    static int32_t GetSharedUserCount();

    // Counts a shared-components user, loads the movie definition (PE_FILE_NOT_FOUND "Failed
    // to open file %s"), creates its instance (PE_OUT_OF_MEMORY "Failed to allocate GFx
    // Movie"), takes its display handle, makes its background transparent and
    // sets the viewport (0, 0, width, height) in a width x height buffer.
    PResult init(const char* path, int32_t width, int32_t height,
                 const PScaleformInitOptions& options);
    // Stores the sizes, then hands the kit movie the viewport (scale 1, aspect
    // ratio 1, no scissor). PE_INSUFFICIENT_INFORMATION without a kit movie (reported).
    PResult setViewport(int32_t left, int32_t top, int32_t width, int32_t height,
                        int32_t bufferWidth, int32_t bufferHeight);
    // Advances the kit movie. PE_INSUFFICIENT_INFORMATION without one (not reported).
    PResult advance(float deltaTime, uint32_t frameCatchUpCount, bool capture);
    // Records the movie's drawing as one call command and submits what the
    // renderer has recorded so far; a failed recording skips this frame's
    // draw. 0.
    PResult render(PRendering::PRenderer* renderer);

    Scaleform::GFx::Movie* getMovie() const { return m_movie; }
    Scaleform::GFx::MovieDef* getMovieDef() const { return m_movieDef; }
    int32_t getBufferWidth() const { return m_bufferWidth; }
    int32_t getBufferHeight() const { return m_bufferHeight; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    PRendering::PRenderer* getRenderer() const { return m_renderer; }
    bool getCapture() const { return m_capture != 0; }

    // Render thread, inside playback: the call command's function.
    static void RenderCommandTrampoline(PRendering::PRenderCallArguments* arguments);
    // Render thread, inside playback: draws the movie's latest capture into the
    // colour target bound at slot 0, then restores the engine's GL state.
    static void DrawCallback(PScaleformMovieBase* movie,
                             PRendering::PRenderCallArguments* arguments);

protected:
    PScaleformMovieBase() = default;
    ~PScaleformMovieBase() = default;
    PScaleformMovieBase(const PScaleformMovieBase&) = delete;
    PScaleformMovieBase& operator=(const PScaleformMovieBase&) = delete;

    // Counted references to kit objects (null when none).
    Scaleform::GFx::MovieDef* m_movieDef = nullptr;
    Scaleform::GFx::Movie* m_movie = nullptr;
    Scaleform::GFx::MovieDisplayHandle m_displayHandle;
    int32_t m_bufferWidth = 0;
    int32_t m_bufferHeight = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    PRendering::PRenderer* m_renderer = nullptr;
    uint8_t m_capture = 0;
    // Whether init counted a shared-components user, which the destructor
    // then drops; a movie whose InitShared failed holds none.
    uint8_t m_holdsShared = 0;
};

class PScaleformMovie : public PScaleformMovieBase
{
public:
    // A new movie loaded from path; null only when its own allocation fails.
    // A failed load gives a movie without a kit movie (getMovie() null).
    static PScaleformMovie* Create(int32_t width, int32_t height, const char* path);

    // Waits until the render thread has played every draw of this movie, then
    // releases the kit movie and its definition under the render-context lock
    // and drops the shared-components user init counted.
    ~PScaleformMovie();

private:
    PScaleformMovie() = default;
};

}  // namespace Plinth::PScaleform
