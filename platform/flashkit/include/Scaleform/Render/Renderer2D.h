// Draws captured movies through the GL HAL into its current render target.
#pragma once

#include <Scaleform/GFx/Movie.h>
#include <Scaleform/Kernel.h>
#include <Scaleform/Render/GL/HAL.h>

namespace Scaleform::Render
{

class Renderer2D : public RefCountBase
{
public:
    explicit Renderer2D(GL::HAL* hal) : m_hal(hal) {}
    GL::HAL* GetHAL() const { return m_hal.GetPtr(); }

    // False, and nothing is drawn until the next frame, when the HAL is not
    // initialised.
    bool BeginFrame();
    void EndFrame();
    // Draws the capture that the handle's NextCapture took: the movie's
    // background (when its alpha is not 0) over the viewport, then the
    // capture's drawing. The framebuffer binding, viewport, scissor and clear
    // colour are restored afterwards.
    void Display(const GFx::MovieDisplayHandle& handle);

private:
    Ptr<GL::HAL> m_hal;
    bool m_inFrame = false;
};

}  // namespace Scaleform::Render
