// PApplicationViewport: a rectangle of the window that the frame step renders
// before the application's own render, optionally keeping an aspect ratio by
// letterboxing or pillarboxing. The application owns its viewports. Stands on
// the renderer. Main thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthResult.h"

namespace Plinth
{
class PClassDescriptor;
namespace PRendering
{
class PRenderer;
}
}  // namespace Plinth

namespace Plinth::PFramework
{

class PApplicationViewport : public PBase
{
public:
    // Records into renderer; an aspect ratio of exactly 1.0 fills the
    // rectangle.
    explicit PApplicationViewport(PRendering::PRenderer* renderer, float aspectRatio = 1.0f);
    PApplicationViewport(const PApplicationViewport&) = delete;
    PApplicationViewport& operator=(const PApplicationViewport&) = delete;
    virtual ~PApplicationViewport() = default;

    // Never called by the framework.
    virtual PResult hook() { return PE_NO_ERROR; }
    // Before the application deletes the viewport.
    virtual PResult terminate() { return PE_NO_ERROR; }
    // Records the renderer viewport of the rectangle (the renderer's origin
    // is bottom left). PE_NOT_INITIALIZED without an application, PE_NULL_POINTER without a
    // renderer.
    virtual PResult render();
    // After the rectangle changed.
    virtual PResult resize() { return PE_NO_ERROR; }

    // Sets the rectangle (top-left origin), fitted to the aspect ratio with
    // bars after clearing the whole target, then calls resize. A failed
    // clear leaves the rectangle and calls nothing.
    PResult setRectangle(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    uint32_t getX() const { return m_x; }
    uint32_t getY() const { return m_y; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

protected:
    PRendering::PRenderer* m_renderer;
    float m_aspectRatio;
    uint32_t m_x = 0;
    uint32_t m_y = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_spare = 0;
};

}  // namespace Plinth::PFramework
