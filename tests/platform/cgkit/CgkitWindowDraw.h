// One triangle over the whole window, drawn with the Cg programs bound: the
// vertex program's position input `p` is fed the triangle's corners.
#pragma once

#include <Cg/cgGL.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>

namespace CgkitTest
{

// Draws over the window cleared to black; the pixel at (x, y) as RGBA bytes.
inline std::array<std::uint8_t, 4> DrawOverTheWindow(CGprogram vertex, int x, int y)
{
    const float corners[] = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
    const CGparameter position = cgGetNamedParameter(vertex, "p");
    cgGLSetParameterPointer(position, 4, GL_FLOAT, 0, corners);
    cgGLEnableClientState(position);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::array<std::uint8_t, 4> pixel = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    cgGLDisableClientState(position);
    return pixel;
}

}  // namespace CgkitTest
