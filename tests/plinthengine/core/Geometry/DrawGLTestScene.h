// A small scene for draw playback on Mesa's software renderer: a 32 x 32
// window whose context the render interface holds, a Cg program pair compiled
// from source (position and texture coordinate streams, a per-instance offset
// stream, a scale, a texture and a tint), a unit quad as vertex and index data
// blocks, four instance offsets, a 2 x 2 texture (red, green / blue, white,
// bottom row first) and the draw commands that use them, written straight
// into a command list as the renderer would record them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Geometry/PlinthMeshSegment.h"
#include "Geometry/gl/PlinthDataBlockGL.h"
#include "PlinthString.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/PlinthTexture2D.h"
#include "support/GLTestContext.h"

namespace PlinthTest
{

// The clear colour of every played list, as glReadPixels gives it (RGBA
// bytes read as a little-endian word).
constexpr uint32_t kClearColor = 0xFF102040u;

class DrawGLTestScene
{
public:
    static constexpr int kSize = 32;

    // Initialises the render interface on a window of its own and builds the
    // programs' pass and the blocks; the context is left free for the render
    // thread. isValid() says whether all of it worked.
    DrawGLTestScene();
    ~DrawGLTestScene();
    DrawGLTestScene(const DrawGLTestScene&) = delete;
    DrawGLTestScene& operator=(const DrawGLTestScene&) = delete;

    bool isValid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // A segment parameter buffer binding the quad's streams (and, with
    // offsets, the instance offsets) and the scale; it lives as long as the
    // scene.
    void* segmentBuffer(float scale, bool withOffsets = false);
    // A draw of the quad with the textured pass (or another pass): material
    // buffer with the texture and a white tint, the given segment buffer,
    // indices or none, count elements.
    Plinth::PRendering::PRenderCommand quadDraw(Plinth::PGeometry::PMeshSegment& segment,
                                                void* segmentParameters,
                                                Plinth::PGeometry::PIndexDataBlockGL* indices,
                                                uint32_t count,
                                                Plinth::PRendering::PShaderPass* pass = nullptr);
    // Puts back the block fields that tests damage.
    void resetLayout();
    // The buffer slot that segment buffers made from now on name for the
    // quad's streams.
    void setStreamSlot(uint32_t slot) { m_streamSlot = slot; }

    // Plays viewport, clear, the commands and a read of the window on the
    // render thread, and returns the window's pixels bottom row first.
    std::vector<uint32_t> play(const std::vector<Plinth::PRendering::PRenderCommand>& commands);
    // Submits the commands as one list without waiting.
    void submit(const std::vector<Plinth::PRendering::PRenderCommand>& commands);
    static uint32_t pixel(const std::vector<uint32_t>& frame, int x, int y)
    {
        return frame[size_t(y) * kSize + size_t(x)];
    }

    Plinth::PRendering::PShaderPass& pass() { return m_pass; }
    // The same programs with a state that sets nothing.
    Plinth::PRendering::PShaderPass& plainPass() { return m_plainPass; }
    Plinth::PGeometry::PMeshSegment& strip() { return m_strip; }
    Plinth::PGeometry::PMeshSegment& triangles() { return m_triangles; }
    Plinth::PGeometry::PDataBlockGL& quad() { return m_quad; }
    Plinth::PGeometry::PIndexDataBlockGL& indices() { return m_indices; }
    Plinth::PGeometry::PDataBlockGL& offsets() { return m_offsets; }
    Plinth::PRendering::PShaderVertexProgram& vertexProgram() { return *m_vertex; }
    Plinth::PRendering::PShaderFragmentProgram& fragmentProgram() { return *m_fragment; }
    // A frame of the quad drawn with the pass (the scene's own by default),
    // for a wait until frames have made its programs (on a loaded machine
    // they may still be compiling when a first frame is played): false when
    // nothing was read back.
    std::function<bool()> quadFrame(Plinth::PRendering::PShaderPass* pass = nullptr)
    {
        return [this, pass]
        { return !play({quadDraw(m_strip, segmentBuffer(1.0f), nullptr, 4, pass)}).empty(); };
    }
    Plinth::PRendering::PTexture2D& texture() { return *m_texture; }

private:
    void build();

    GLTestContext m_gl{kSize, kSize};
    std::string m_error;
    Plinth::PString m_vertexCode;
    Plinth::PString m_fragmentCode;
    Plinth::PRendering::PShaderVertexProgram* m_vertex = nullptr;
    Plinth::PRendering::PShaderFragmentProgram* m_fragment = nullptr;
    Plinth::PRendering::PShaderPass m_pass;
    Plinth::PRendering::PShaderPass m_plainPass;
    Plinth::PGeometry::PMeshSegment m_strip;
    Plinth::PGeometry::PMeshSegment m_triangles;
    Plinth::PGeometry::PDataBlockGL m_quad;
    Plinth::PGeometry::PIndexDataBlockGL m_indices;
    Plinth::PGeometry::PDataBlockGL m_offsets;
    Plinth::PRendering::PTexture2D* m_texture = nullptr;
    uint32_t m_streamSlot = 0;
    std::vector<uint8_t> m_material;
    // Buffers handed out by segmentBuffer; a deque keeps them in place.
    std::deque<std::vector<uint8_t>> m_segmentBuffers;
};

}  // namespace PlinthTest
