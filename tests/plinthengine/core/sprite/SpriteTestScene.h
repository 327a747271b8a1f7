// Sprite drawing for tests and benchmarks on Mesa's software renderer: a
// window of its own with the render interface, the render thread and a
// renderer; a sprite effect of the tests' own standing where the game loads
// its sprite effect from an asset file; an atlas texture of 4 x 4 pictures;
// and frames played with their pixels read back.
//
// The effect: one pass whose vertex program scales the unit quad by a
// sprite's size, turns it by the sine and cosine, moves it to the sprite's
// position and maps the result through the instance's world matrix (node
// parameter "model"), and whose fragment program samples the material's
// "TextureSampler" at the sprite's rectangle of the atlas (v grows upwards,
// as GL's rows do). The material's parameter buffer holds "TextureSampler"
// and "LinearClampSampler", as a sprite collection expects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthMaterialSet.h"
#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthString.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"
#include "sprite/PlinthSpriteCollection.h"
#include "support/GLTestContext.h"

namespace PlinthTest
{

// A picture of the atlas in normalized texture coordinates.
struct SpritePicture
{
    float u, v, width, height;
};

class SpriteTestScene
{
public:
    // The atlas: 64 x 64 texels, 4 x 4 pictures of 16 x 16, each a colour of
    // its own with a darker border.
    static constexpr uint32_t kAtlasSize = 64;
    static constexpr uint32_t kPicturesPerRow = 4;

    // A window of width x height pixels. isValid() says whether all of it
    // worked; the render thread runs from here on.
    SpriteTestScene(int width, int height);
    ~SpriteTestScene();
    SpriteTestScene(const SpriteTestScene&) = delete;
    SpriteTestScene& operator=(const SpriteTestScene&) = delete;

    bool isValid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // A collection of capacity sprites in the scene's cluster over the
    // effect's material, the atlas and the sprite module's quad; null (with
    // error() set) when initialize fails.
    Plinth::PSprite::PSpriteCollection* makeCollection(uint32_t capacity, bool sortByDepth);

    // Records one frame (viewport, clear, the collections' draws in order,
    // each placed in pixels by the scene's world matrix, a read of the
    // window) and submits it without waiting. The pixels land in frame once
    // played: bottom row first, RGBA bytes read as a little-endian word.
    // Without frame, the frame ends with a glFinish in place of the read.
    Plinth::PResult recordFrame(const std::vector<Plinth::PSprite::PSpriteCollection*>& collections,
                                std::vector<uint32_t>* frame);
    // The same with the draws that record makes in place of the
    // collections'; its failure ends the recording and is returned.
    Plinth::PResult recordFrame(
        const std::function<Plinth::PResult(Plinth::PRendering::PRendererBase&)>& record,
        std::vector<uint32_t>* frame);
    // Returns once everything submitted has been played.
    void sync();
    // recordFrame and sync.
    std::vector<uint32_t> drawFrame(
        const std::vector<Plinth::PSprite::PSpriteCollection*>& collections);

    // The picture of the atlas at index (row by row from the bottom left).
    static SpritePicture Picture(uint32_t index);
    // The colour (RGBA bytes as a little-endian word) inside a picture.
    static uint32_t PictureColor(uint32_t index);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Plinth::PRendering::PRenderer& renderer() { return m_renderer; }
    Plinth::PRendering::PMaterial& material() { return m_material; }
    Plinth::PRendering::PShader& shader() { return m_variant.m_sceneRenderPasses[0].m_shaders[0]; }
    Plinth::PRendering::PTexture2D& atlas() { return *m_atlas; }
    // Compiled once a frame has been played.
    Plinth::PRendering::PShaderVertexProgram& vertexProgram() { return *m_vertex; }
    Plinth::PRendering::PShaderFragmentProgram& fragmentProgram() { return *m_fragment; }
    // The effect's two programs, for a wait until frames have made them.
    std::vector<const Plinth::PRendering::PCgBindingGL*> programBindings() const
    {
        return {&m_vertex->m_binding, &m_fragment->m_binding};
    }
    Plinth::PGeometry::PMesh& quad() { return *m_quad; }
    const Plinth::PWorldMatrix& placement() const { return m_placement; }
    Plinth::PCluster& cluster() { return m_cluster; }

private:
    void build();
    void buildEffect();
    bool buildAtlas();

    int m_width;
    int m_height;
    GLTestContext m_gl;
    std::string m_error;
    Plinth::PCluster m_cluster;
    std::vector<uint8_t> m_ringMemory;
    // An identity camera: sprites are placed in clip space by their
    // collection's world matrix alone.
    Plinth::PCamera m_camera;
    Plinth::PRendering::PRenderer m_renderer;

    Plinth::PString m_vertexCode;
    Plinth::PString m_fragmentCode;
    Plinth::PRendering::PShaderVertexProgram* m_vertex = nullptr;
    Plinth::PRendering::PShaderFragmentProgram* m_fragment = nullptr;
    Plinth::PRendering::PEffectVariant m_variant;
    Plinth::PRendering::PMaterial m_material{nullptr, nullptr};
    std::vector<Plinth::PSprite::PSpriteCollection*> m_collections;
    Plinth::PRendering::PTexture2D* m_atlas = nullptr;
    Plinth::PGeometry::PMesh* m_quad = nullptr;
    // Pixels to clip space.
    Plinth::PWorldMatrix m_placement;
};

}  // namespace PlinthTest
