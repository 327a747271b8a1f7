/*
 * Builds and drives the off-screen picture and its copy into the window. initializeMaterialParams
 * must run first: it finds the viewport effect's ColorBuffer parameter, binds both sampler states,
 * and creates in this cluster the colour and depth targets, the triangle mesh, a one-material set
 * and the mesh instance. Each frame, beginRenderToTexture points the renderer at the two targets.
 * renderToBackBuffer then unbinds them, binds the colour texture to ColorBuffer with one of the
 * two samplers, and draws the triangle into the letterbox rectangle. release and the destructor
 * free the samplers, then everything the cluster made.
 */
#include "src/game/game_render_to_texture_context.h"

#include <glog/logging.h>

#include <cstring>

#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTextureFormat.h"
#include "src/game/game_render_pass.h"

namespace game
{

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PResult;
using namespace Plinth::PRendering;
using Plinth::PGeometry::PMesh;

constexpr const char* kReportUnit = "src\\game\\game_render_to_texture_context";

// Sampler values of the preset.
constexpr uint32_t kFilterNearest = 0;
constexpr uint32_t kFilterLinear = 1;
constexpr uint32_t kWrapClampToEdge = 2;

// The full-screen triangle: clip-space corners and texture coordinates that
// run from 0 to 1 across the viewport.
constexpr float kTriangleVertices[3][3] = {{-1, -1, 1}, {3, -1, 1}, {-1, 3, 1}};
// The texture coordinate is (x+1)/2 of the clip position: x = 3 gives s = 2, so at the viewport's
// right edge, x = 1, s is 1. The part of the triangle outside the viewport is clipped.
constexpr float kTriangleST[3][2] = {{0, 0}, {2, 0}, {0, 2}};

// Minification and magnification filter, clamp to edge on all three axes.
// Each setter reports for itself when the state is already bound; the others
// still run.
void SetFilterAndClamp(PSamplerState* state, uint32_t filter)
{
    (void)state->setMinFilter(filter);
    (void)state->setMagFilter(filter);
    (void)state->setWrapS(kWrapClampToEdge);
    (void)state->setWrapT(kWrapClampToEdge);
    (void)state->setWrapR(kWrapClampToEdge);
}

// Creates one object of T in the cluster and converts it from the base pointer; null when the
// cluster cannot make it. The object goes with the cluster's deleteAll.
template <class T>
T* CreateObject(Plinth::PCluster& cluster)
{
    Plinth::PBase* object = cluster.create(1, T::GetClassDescriptor());
    return object != nullptr ? Plinth::PFromBase<T>(object) : nullptr;
}

// Fills one vertex block of a single stream with count elements of floats.
PResult FillBlock(Plinth::PGeometry::PDataBlockGL& block, Plinth::PGeometry::PRenderDataTypeId type,
                  uint32_t floatsPerVertex, const float* data, uint32_t count)
{
    // Bytes per vertex: 3 floats give 12, so the three positions fill 36 bytes; 2 floats give 8,
    // and 24 bytes of texture coordinates.
    const uint32_t stride = floatsPerVertex * sizeof(float);
    PResult result = block.initialize(stride, count, 1);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    block.setDataSize(stride * count);
    Plinth::PGeometry::PVertexStream& stream = block.m_streams[0];
    stream.m_offset = 0;
    stream.m_renderDataType = Plinth::PGeometry::PRenderDataType::GetBuiltIn(type);
    // Only 3 and 2 are passed in, so any count but 3 is taken as two floats.
    stream.m_type = floatsPerVertex == 3 ? Plinth::PTYPEID_FLOAT3 : Plinth::PTYPEID_FLOAT2;
    Plinth::PGeometry::PDataBlockMapping mapping;
    result = block.mapNextBuffer(&mapping);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    std::memcpy(mapping.m_data, data, stride * count);
    return block.unmapNextBuffer(&mapping);
}

}  // namespace

// The setters' results are dropped; only the bind decides the result.
PResult setRenderTargetDefaults(PSamplerState* state)
{
    SetFilterAndClamp(state, kFilterLinear);
    LOG(INFO) << "  binding texture sampler.";
    return state->bind();
}

// A function-local static, so the type is constructed once, on the first call, and every call
// returns that same object.
PSceneRenderPassType& ApplyPostEffectPassType()
{
    // Registered by name on first use, which the game's entry point makes
    // before the engine starts, so that start-up numbers it with the others.
    static PSceneRenderPassType s_type(kApplyPostEffectPass, 0);
    return s_type;
}

RenderToTextureContext::~RenderToTextureContext()
{
    // release takes no lock of its own, so the destructor holds the render-context lock around it.
    PRenderContextLock lock;
    release();
}

void RenderToTextureContext::release()
{
    // The samplers go before deleteAll. The pointers are nulled afterwards because every object
    // they point at belonged to the cluster and is now freed.
    m_sampler.release();
    m_copySampler.release();
    deleteAll();
    m_colorBufferParameter = nullptr;
    m_colorTarget = nullptr;
    m_depthTarget = nullptr;
    m_meshInstance = nullptr;
}

// Reports through result: PE_RESOURCE_UNAVAILABLE when the texture or target cannot be made, or
// the setter's code when the dimensions are refused. Returns null on each failure, and a texture
// already made stays in the cluster until release.
PRenderTarget* RenderToTextureContext::createTarget(uint32_t width, uint32_t height,
                                                    const char* format, PResult* result)
{
    LOG(INFO) << "  allocating render target texture.";
    PTexture2D* texture = CreateObject<PTexture2D>(*this);
    if (texture == nullptr)
    {
        *result = Plinth::PE_RESOURCE_UNAVAILABLE;
        return nullptr;
    }
    LOG(INFO) << "  seting render target texture properties.";
    *result = texture->setDimensions(width, height, PTextureFormatBase::FindObject(format), 0);
    if (*result != PE_NO_ERROR)
    {
        return nullptr;
    }
    // Mipmap generation is cleared and the level count recomputed afterwards, so the count follows
    // the cleared flag.
    texture->m_textureFlags &= ~TEXTURE_FLAG_GENERATE_MIPMAPS;
    texture->updateMipLevelCount();
    LOG(INFO) << "  allocating render target.";
    PRenderTarget* target = CreateRenderTarget(this, texture);
    *result = target != nullptr ? PE_NO_ERROR : Plinth::PE_RESOURCE_UNAVAILABLE;
    return target;
}

// The mesh is made before its arrays, so after a later failure *mesh already points at a mesh in
// the cluster. Block 0 holds the positions and block 1 the texture coordinates, three vertices
// each; ST is filled only when the positions succeeded.
PResult RenderToTextureContext::createFullScreenMesh(PMesh** mesh)
{
    *mesh = CreateObject<PMesh>(*this);
    if (*mesh == nullptr)
    {
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    if ((*mesh)->m_meshSegments.resize(1) != PE_NO_ERROR)
    {
        return Plinth::PE_OUT_OF_MEMORY;
    }
    Plinth::PGeometry::PMeshSegment& segment = (*mesh)->m_meshSegments[0];
    segment.m_primitiveType = Plinth::PGeometry::PRIMITIVE_TRIANGLES;
    if (segment.m_vertexData.resize(2) != PE_NO_ERROR)
    {
        return Plinth::PE_OUT_OF_MEMORY;
    }
    using Plinth::PGeometry::PRenderDataTypeId;
    PResult result = FillBlock(segment.m_vertexData[0], PRenderDataTypeId::Vertex, 3,
                               &kTriangleVertices[0][0], 3);
    if (result == PE_NO_ERROR)
    {
        result =
            FillBlock(segment.m_vertexData[1], PRenderDataTypeId::ST, 2, &kTriangleST[0][0], 3);
    }
    return result;
}

PResult RenderToTextureContext::initializeMaterialParams(uint32_t width, uint32_t height,
                                                         PEffectVariant* viewportEffect)
{
    LOG(INFO) << "Initializing render to texture context";
    // Looked up before the lock or any object. A missing parameter, or a null effect, returns
    // PE_UNSUPPORTED with the cluster untouched, and viewportEffect is dereferenced below only
    // past this check.
    m_colorBufferParameter =
        viewportEffect != nullptr
            ? FindShaderParameter(
                  viewportEffect->m_tweakableShaderParameterDefinitions.getElements(),
                  viewportEffect->m_tweakableShaderParameterDefinitions.getCount(), "ColorBuffer")
            : nullptr;
    if (m_colorBufferParameter == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, "game::RenderToTextureContext::initializeMaterialParams",
                            "Can not find ColorBuffer parameter in shader.");
        return Plinth::PE_UNSUPPORTED;
    }

    // Held to the end of the method. A failure from here on returns early and leaves what was
    // already made in the cluster until release.
    PRenderContextLock lock;
    PResult result = setRenderTargetDefaults(&m_sampler);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Nearest filtering, for a copy at the picture's own size; m_sampler is linear, for a scaled
    // copy.
    SetFilterAndClamp(&m_copySampler, kFilterNearest);
    result = m_copySampler.bind();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_colorTarget = createTarget(width, height, "RGBA8", &result);
    if (m_colorTarget == nullptr)
    {
        return result;
    }
    m_depthTarget = createTarget(width, height, "DEPTH24", &result);
    if (m_depthTarget == nullptr)
    {
        return result;
    }

    LOG(INFO) << "  creating full screen mesh.";
    PMesh* mesh = nullptr;
    result = createFullScreenMesh(&mesh);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    LOG(INFO) << "  creating material set.";
    Plinth::PGeometry::PMaterialSet* materials =
        CreateObject<Plinth::PGeometry::PMaterialSet>(*this);
    if (materials == nullptr)
    {
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    LOG(INFO) << "  creating material.";
    PMaterial* material = viewportEffect->createMaterial(this);
    if (material == nullptr)
    {
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    LOG(INFO) << "  adding material to material set.";
    if (materials->m_materials.resize(1) != PE_NO_ERROR)
    {
        return Plinth::PE_OUT_OF_MEMORY;
    }
    // Material 0 is the one renderToBackBuffer later hands the colour texture.
    materials->m_materials[0] = material;
    LOG(INFO) << "  creating mesh instance.";
    m_meshInstance = CreateMeshInstance(this, mesh);
    if (m_meshInstance == nullptr)
    {
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    m_meshInstance->m_materialSet = materials;
    LOG(INFO) << "Finished initializing render to texture context";
    return PE_NO_ERROR;
}

PResult RenderToTextureContext::beginRenderToTexture(PRenderer& renderer)
{
    PLINTH_ASSERT_MAIN_THREAD();
    PRenderTargetBinding binding;
    // Slot 0 of the colour targets. The depth target is bound only when the colour one succeeded,
    // and the same binding object is reset for it.
    binding.set(m_colorTarget, 0);
    PResult result = renderer.setColorTarget(&binding, 0);
    if (result == PE_NO_ERROR)
    {
        binding.set(m_depthTarget, 0);
        result = renderer.setDepthStencilTarget(&binding);
    }
    return result;
}

PResult RenderToTextureContext::renderToBackBuffer(int32_t x, int32_t y, int32_t width,
                                                   int32_t height, PRenderer& renderer)
{
    PLINTH_ASSERT_MAIN_THREAD();
    PRenderTargetBinding none;
    // Empty bindings unbind both targets, so the draw goes to the back buffer.
    PResult result = renderer.setColorTarget(&none, 0);
    if (result == PE_NO_ERROR)
    {
        result = renderer.setDepthStencilTarget(&none);
    }
    // The scene's begin on the window clears the viewport last recorded,
    // which the application set for the picture; the renderer now holds the
    // window's, recorded here so that the clear reaches the bars.
    if (result == PE_NO_ERROR)
    {
        result = renderer.setViewport(renderer.m_viewport[0], renderer.m_viewport[1],
                                      renderer.m_viewport[2], renderer.m_viewport[3]);
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    Plinth::PGeometry::PMaterialSet* materials = m_meshInstance->m_materialSet;
    PTexture2D* picture = m_colorTarget->getTexture2D();
    // A rectangle of the picture's exact size (1920 x 1080 for a 1920 x 1080 target) reads with
    // the nearest sampler. Any other size, e.g. 1280 x 720, reads with the linear one.
    const bool ownSize =
        uint32_t(width) == picture->m_width && uint32_t(height) == picture->m_height;
    const PShaderParameterCaptureBufferTexture2D record(
        PARAMETER_TYPE_TEXTURE, 0, ownSize ? &m_copySampler : &m_sampler, picture);
    // Set on every call, because the sampler depends on this call's rectangle.
    result = materials->m_materials[0]->m_parameterBuffer->setParameter(*m_colorBufferParameter,
                                                                        &record);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Black with zero alpha, the colour of the bars.
    result = renderer.setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Flags 3: colour and depth, so the bars outside the rectangle are black.
    // A picture that fills the window leaves no bar: the opaque copy writes
    // every pixel and nothing reads or writes the window's depth, so the
    // clear would only be a pass over the window that the copy overwrites.
    const int32_t* window = renderer.m_viewport;
    // With a window of (0, 0, 2560, 1440) and a rectangle of (0, 180, 2560, 1080), y = 180 > 0, so
    // the bars are cleared. A rectangle of (0, 0, 2560, 1440) fills the window, and the scene
    // begins with no clear.
    const bool fillsWindow = x <= window[0] && y <= window[1] &&
                             x + width >= window[0] + window[2] &&
                             y + height >= window[1] + window[3];
    result = renderer.beginScene(fillsWindow ? 0u : uint32_t(CLEAR_COLOR_AND_DEPTH));
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Set after beginScene, so the clear covered the whole window while the draw is limited to the
    // rectangle.
    result = renderer.setViewport(x, y, width, height);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Makes the game's own pass the renderer's current one before the triangle is drawn.
    renderer.m_sceneRenderPassType = &ApplyPostEffectPassType();
    result =
        Plinth::PRendering::RenderMeshInstance(renderer, m_meshInstance, materials, nullptr, 0);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return renderer.endScene();
}

}  // namespace game
