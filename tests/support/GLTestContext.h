// A GL context for tests: a hidden SDL window (the offscreen video driver in
// CI, no display and no GPU) with an OpenGL compatibility-profile context on
// Mesa's software renderer.
#pragma once

#include <string>

struct SDL_Window;

namespace PlinthTest
{

class GLTestContext
{
public:
    // Initialises SDL's video, creates the window (colour 8 bits a channel,
    // depth 24, stencil 8, double-buffered) and its context. On success the
    // context is current on the constructing thread; on failure isValid() is
    // false and error() says which step failed.
    explicit GLTestContext(int width = 64, int height = 64);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool isValid() const { return m_context != nullptr; }
    const std::string& error() const { return m_error; }

    SDL_Window* window() const { return m_window; }
    // The SDL_GLContext, which SDL declares as a plain pointer.
    void* context() const { return m_context; }

    // Makes the context current on the calling thread; false with error()
    // set when SDL refuses.
    bool makeCurrent();
    // Leaves the calling thread with no current context.
    void release();
    // Whether this context is the one current on the calling thread.
    bool isCurrent() const;

private:
    bool m_videoStarted = false;
    SDL_Window* m_window = nullptr;
    void* m_context = nullptr;
    std::string m_error;
};

}  // namespace PlinthTest
