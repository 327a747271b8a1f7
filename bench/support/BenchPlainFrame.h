// The baseline of a whole game frame: the least a frame of the game's shape
// costs on the same GL context. A 1920 x 1080 colour target of its own is
// cleared and blitted into the window through plain GL calls played on the
// render thread, up to a glFinish.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderThread.h"

namespace PlinthBench
{

class PlainFrame
{
public:
    static constexpr GLsizei kWidth = 1920;
    static constexpr GLsizei kHeight = 1080;

    // Creates the target on the render thread.
    void create() { play(&Create); }
    // Releases it on the render thread; nothing when it was not made.
    void release()
    {
        if (m_frameBuffer != 0)
        {
            play(&Release);
        }
    }
    // One baseline frame.
    void clearAndBlit() { play(&ClearAndBlit); }
    // Waits until GL has done everything played before: the software
    // renderer draws behind the calls, so a frame is timed up to this.
    void finish() { play(&Finish); }

private:
    // Plays one call of the function with this target on the render thread
    // and waits for it.
    void play(Plinth::PRendering::PRenderCallFunction function)
    {
        Plinth::PRendering::PRenderCommand command = {};
        Plinth::PRendering::PCallCommand::encode(command, function, this);
        Plinth::PRendering::PRenderThread::getInstance().submit(&command, &command + 1, nullptr);
        Plinth::PRendering::PRenderThread::getInstance().sync();
    }

    static PlainFrame& Of(Plinth::PRendering::PRenderCallArguments* arguments)
    {
        return *reinterpret_cast<PlainFrame*>(arguments->m_user);
    }

    static void Create(Plinth::PRendering::PRenderCallArguments* arguments)
    {
        PlainFrame& target = Of(arguments);
        glGenFramebuffers(1, &target.m_frameBuffer);
        glGenRenderbuffers(1, &target.m_colour);
        glBindRenderbuffer(GL_RENDERBUFFER, target.m_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, target.m_frameBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  target.m_colour);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    static void Release(Plinth::PRendering::PRenderCallArguments* arguments)
    {
        PlainFrame& target = Of(arguments);
        glDeleteFramebuffers(1, &target.m_frameBuffer);
        glDeleteRenderbuffers(1, &target.m_colour);
        target.m_frameBuffer = 0;
        target.m_colour = 0;
    }

    static void ClearAndBlit(Plinth::PRendering::PRenderCallArguments* arguments)
    {
        const PlainFrame& target = Of(arguments);
        // The render interface's scissor and colour mask are put back
        // afterwards; both would limit the clear and the blit.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindFramebuffer(GL_FRAMEBUFFER, target.m_frameBuffer);
        glClearColor(0.447f, 0.478f, 0.431f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.m_frameBuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor)
        {
            glEnable(GL_SCISSOR_TEST);
        }
        glFinish();
    }

    static void Finish(Plinth::PRendering::PRenderCallArguments*) { glFinish(); }

    GLuint m_frameBuffer = 0;
    GLuint m_colour = 0;
};

}  // namespace PlinthBench
