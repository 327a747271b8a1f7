// What a movie hands the renderer: its viewport and a capture of its drawing.
// The kit rasterises no vector art; a movie's program draws through a
// callback that the renderer runs on the render thread, with the target
// framebuffer bound and the movie's viewport set.
#pragma once

#include <cstdint>
#include <functional>

namespace Scaleform::Render
{

// Where a movie draws, in pixels of a buffer whose origin is its top left.
struct Viewport
{
    int BufferWidth = 0;
    int BufferHeight = 0;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int ScissorLeft = 0;
    int ScissorTop = 0;
    int ScissorWidth = 0;
    int ScissorHeight = 0;
    unsigned Flags = 0;
    float Scale = 1.0f;
    float AspectRatio = 1.0f;
};

enum EdgeAAMode
{
    EdgeAA_Inherit,
    EdgeAA_On,
    EdgeAA_Off,
    EdgeAA_Disable,  // off for the whole subtree, whatever children ask
};

// Render thread: the state a draw callback runs in.
struct DrawContext
{
    unsigned Framebuffer;  // GL framebuffer bound for drawing (0: the window's)
    int TargetWidth;
    int TargetHeight;
    Viewport MovieViewport;
};

using DrawCallback = std::function<void(const DrawContext&)>;

// One captured frame. The callback must not touch the movie: it runs later,
// on the render thread, while the movie may be advancing.
struct Capture
{
    Viewport MovieViewport;
    std::uint32_t BackgroundColor = 0xFFFFFF;  // 0xRRGGBB
    float BackgroundAlpha = 1.0f;
    DrawCallback Draw;  // empty: the movie draws nothing
};

}  // namespace Scaleform::Render
