/*
 * Sets up an offscreen GL scene that draws sprite collections. The constructor starts the engine
 * modules (only once per process), the render interface, the render thread and a renderer on a
 * 16-byte-aligned ring buffer. It then builds a small effect, a coloured atlas texture and the
 * sprite quad. Collections made here share the material, atlas and quad and are placed through one
 * pixel-to-clip matrix. A frame is recorded as a viewport, a clear, one draw per non-empty
 * collection and a read-back or finish call, then submitted; drawFrame also waits for the render
 * thread. GL_GLEXT_PROTOTYPES comes before the GL headers so glext.h declares functions such as
 * glGenerateMipmap.
 */
#define GL_GLEXT_PROTOTYPES
#include "SpriteTestScene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "Geometry/PlinthUtilityGeometry.h"
#include "Geometry/gl/PlinthDrawPlaybackGL.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthTextureFormat.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthPlatformLoaderGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "sprite/PlinthUtilitySprite.h"

namespace PlinthTest
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using Plinth::PGeometry::PRenderDataType;
using Plinth::PGeometry::PRenderDataTypeId;
using Plinth::PSprite::PSpriteCollection;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Vector4;

namespace
{

constexpr const char* kVertexSource = R"(
struct SpriteOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
SpriteOut main(float2 corner : POSITION, float4 placement : TEXCOORD1, float4 picture : TEXCOORD2,
               float4 size : TEXCOORD3, uniform float4x4 model)
{
    SpriteOut OUT;
    float2 local = corner * size.xy;
    float2 turned = float2(local.x * placement.w - local.y * placement.z,
                           local.x * placement.z + local.y * placement.w);
    OUT.position = mul(model, float4(turned + placement.xy, 0.0, 1.0));
    OUT.uv = picture.xy + (corner + 0.5) * picture.zw;
    return OUT;
}
)";

// The sprite's colour is the atlas texel at the interpolated uv, unchanged.
constexpr const char* kFragmentSource = R"(
uniform sampler2D atlas;
float4 main(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(atlas, uv);
}
)";

// The per-draw buffer: its size word, then one stream binding per input in
// the order of kStreams; the node buffer: its size word, then the matrix.
struct StreamInput
{
    // Name of the vertex program input that this stream feeds.
    const char* m_name;
    // Engine data type that supplies the input.
    PRenderDataTypeId m_type;
};
// Order matters: entry i gets binding offset kFirstBinding + i *
// sizeof(PShaderParameterCaptureBufferStream), and the program's inputs are declared in this same
// order.
constexpr StreamInput kStreams[4] = {{"corner", PRenderDataTypeId::Vertex},
                                     {"placement", PRenderDataTypeId::InstanceTransform0},
                                     {"picture", PRenderDataTypeId::InstanceTransform1},
                                     {"size", PRenderDataTypeId::InstanceTransform2}};
// Stream bindings start at byte 8 of the per-draw buffer, after its size word.
constexpr uint16_t kFirstBinding = 8;
// This total becomes the shader's parameter buffer size.
constexpr uint32_t kPerDrawSize =
    kFirstBinding + 4 * uint32_t(sizeof(PShaderParameterCaptureBufferStream));
// The model matrix starts at byte 16 of the node buffer; its 64 bytes (16 floats) make the node
// buffer 80 bytes.
constexpr uint16_t kModelOffset = 16;
constexpr uint32_t kNodeSize = kModelOffset + 64;

// 256 KiB (1 << 18) for captured parameters and 36,864 bytes (16 * 72 * 32) for commands.
constexpr uint32_t kCaptureBytes = 1u << 18;
constexpr uint32_t kCommandBytes = 16 * 72 * 32;

// Colours of the 16 pictures (RGBA bytes as a little-endian word).
constexpr uint32_t kPictureColors[16] = {0xFF2030E0u, 0xFF20C040u, 0xFFE04020u, 0xFF20D0D0u,
                                         0xFFD020D0u, 0xFFD0D020u, 0xFF808080u, 0xFFF0F0F0u,
                                         0xFF104080u, 0xFF408010u, 0xFF801040u, 0xFF90C0F0u,
                                         0xFFF090C0u, 0xFFC0F090u, 0xFF6060A0u, 0xFFA06060u};

// Halves every colour channel and keeps alpha opaque; the mask clears the alpha bit that the shift
// moves into red. For example, 0xFF2030E0 becomes 0xFF101870.
uint32_t Darker(uint32_t color)
{
    return 0xFF000000u | ((color >> 1) & 0x007F7F7Fu);
}

// recordFrame copies this into the recorded call for ReadFrame: the destination vector and the
// frame's size.
struct FrameRead
{
    std::vector<uint32_t>* m_frame;
    int m_width;
    int m_height;
};

// Recorded when no read-back is wanted; it blocks the render thread until GL has completed the
// frame.
void FinishGL(PRenderCallArguments*)
{
    glFinish();
}

// Runs on the render thread and fills the caller's vector from the framebuffer as RGBA bytes, so
// each word is a little-endian RGBA pixel and row 0 is the bottom row. The caller has to sync
// before reading the vector.
void ReadFrame(PRenderCallArguments* arguments)
{
    const auto* read = reinterpret_cast<const FrameRead*>(arguments->m_user);
    read->m_frame->assign(size_t(read->m_width) * size_t(read->m_height), 0);
    glReadPixels(0, 0, read->m_width, read->m_height, GL_RGBA, GL_UNSIGNED_BYTE,
                 read->m_frame->data());
}

// The program's source points at code, which the caller owns, so code must outlive the program.
template <class Program>
void SetSource(Program& program, Plinth::PString& code, const char* source)
{
    code.set(source);
    program.m_source.m_code = &code;
    program.m_source.m_entry.set("main");
}

// The modules a sprite draw stands on, started once for the process.
void StartModules()
{
    // The static initialiser runs the whole sequence on the first call only, so later scenes reuse
    // what it registered; s_geometry stays alive for the rest of the process.
    static const bool s_started = []
    {
        Plinth::RegisterObjectModelClasses();
        Plinth::PClassDescriptorBase::initialize();
        Plinth::PTypeRegistry::getInstance().registerBuiltInTypes();
        Plinth::PTypeRegistry::getInstance().registerType(Plinth::PBase::GetClassDescriptor());
        Plinth::GetStringClassDescriptor()->declare();
        Plinth::PSerialization::RegisterSerializationModule().initialize();
        static Plinth::PGeometry::PUtilityGeometry s_geometry;
        s_geometry.initialize();
        DeclareResourceClasses();
        Plinth::PSprite::RegisterSpriteModule().initialize();
        // Loaded files give their GL data to their blocks and textures.
        Plinth::PPlatform::InstallPlatformLoaderGL();
        return true;
    }();
    (void)s_started;
}

}  // namespace

// Every failing step stores its message in m_error and stops construction; the destructor tears
// down only when the GL context was valid.
SpriteTestScene::SpriteTestScene(int width, int height)
    : m_width(width), m_height(height), m_gl(width, height)
{
    if (!m_gl.isValid())
    {
        m_error = m_gl.error();
        return;
    }
    StartModules();
    {
        // The render interface is started on this context's window while the context lock is held.
        PRenderContextLock lock;
        const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        if (PRenderInterfaceGL::getInstance().initialize(&window) != PE_NO_ERROR)
        {
            m_error = "the render interface did not initialise";
            return;
        }
    }
    if (PRenderThread::getInstance().initialize() != PE_NO_ERROR)
    {
        m_error = "the render thread did not start";
        return;
    }
    PRenderThread::setDrawPlayback(&GetDrawPlaybackGL());
    // The 16 spare bytes allow the start to be rounded up to a 16-byte boundary: for example,
    // 0x1009 + 15 = 0x1018, and masking gives 0x1010, 7 bytes further on.
    m_ringMemory.resize(PRendererBase::GetRingMemorySize(kCaptureBytes, kCommandBytes) + 16);
    void* aligned = reinterpret_cast<void*>(
        (reinterpret_cast<uintptr_t>(m_ringMemory.data()) + 15) & ~uintptr_t(15));
    if (m_renderer.initialize(aligned, kCaptureBytes, kCommandBytes) != PE_NO_ERROR)
    {
        m_error = "the renderer did not initialise";
        return;
    }
    build();
}

// Teardown runs in reverse order. The renderer stops and the render thread drains before any GL
// object is freed. Instance buffers are released before the cluster deletes the collections. The
// render thread ends before the render interface does.
SpriteTestScene::~SpriteTestScene()
{
    if (m_gl.isValid())
    {
        m_renderer.terminate();
        PRenderThread::getInstance().sync();
        {
            PRenderContextLock lock;
            for (PSpriteCollection* collection : m_collections)
            {
                collection->m_instanceSegment.m_vertexData[0].releaseBuffers();
            }
            m_cluster.deleteAll();
            Plinth::PSprite::RegisterSpriteModule().releaseQuadMesh();
            delete m_vertex;
            delete m_fragment;
            delete m_atlas;
            PTextureFormatBase::UnregisterBuiltInFormats();
        }
        PRenderThread::getInstance().terminate();
        PRenderThread::setDrawPlayback(nullptr);
        {
            PRenderContextLock lock;
            PRenderInterfaceGL::getInstance().terminate();
        }
        // The GL state cache is reset so that no state cached for this context carries over to a
        // later scene.
        PGLStateCache = PGLStateCacheRecord{};
    }
}

// Stops at the first failure, in this order: effect, atlas, quad.
void SpriteTestScene::build()
{
    buildEffect();
    if (!m_error.empty() || !buildAtlas())
    {
        return;
    }
    m_quad = Plinth::PSprite::RegisterSpriteModule().createQuadMesh();
    if (m_quad == nullptr)
    {
        m_error = "the sprite module built no quad";
        return;
    }
    m_renderer.m_sceneRenderPassType = PSceneRenderPassType::Find("Opaque");
    // The placement below maps pixel x to 2x / width - 1; in a 64-wide scene, x = 32 goes to 0 and
    // x = 64 goes to 1, and y works the same way.
    m_renderer.m_currentCamera = &m_camera;
    // Pixels (origin bottom left, y up) to clip space.
    m_placement.setMatrix(Plinth::PMatrix4(Matrix4(Vector4(2.0f / float(m_width), 0, 0, 0),
                                                   Vector4(0, 2.0f / float(m_height), 0, 0),
                                                   Vector4(0, 0, 1, 0), Vector4(-1, -1, 0, 1))));
}

// Fills the variant with the material's tweakable parameters, one opaque pass whose shader has
// fixed stream and matrix offsets, and the untweakable node capture of the model matrix.
void SpriteTestScene::buildEffect()
{
    m_vertex = new PShaderVertexProgram;
    m_fragment = new PShaderFragmentProgram;
    SetSource(*m_vertex, m_vertexCode, kVertexSource);
    SetSource(*m_fragment, m_fragmentCode, kFragmentSource);

    // The material: the atlas with the collection's sampler, and the
    // sampler on its own.
    auto& tweakable = m_variant.m_tweakableShaderParameterDefinitions;
    // LayoutShaderParameters places both parameters after the fixed part of the buffer, gives each
    // an m_bufferLoc and returns the total size; the texture offset is used later in the fragment
    // table.
    tweakable.resize(2);
    tweakable[0].m_name.set("TextureSampler");
    tweakable[0].m_parameterType = PARAMETER_TYPE_TEXTURE;
    tweakable[1].m_name.set("LinearClampSampler");
    tweakable[1].m_parameterType = PARAMETER_TYPE_SAMPLER;
    uint32_t total = 0;
    if (LayoutShaderParameters(kParameterBufferFixedSize, tweakable.getElements(), 2, &total,
                               nullptr) != PE_NO_ERROR)
    {
        m_error = "the material's parameters could not be laid out";
        return;
    }
    m_variant.m_tweakableParameterBufferSize = uint16_t(total);
    // The buffer is made in m_cluster from the size just laid out, so it has to come after the
    // layout.
    PParameterBuffer* parameters = PParameterBuffer::Create(m_cluster, m_variant);
    if (parameters == nullptr)
    {
        m_error = "the material's parameter buffer could not be made";
        return;
    }
    m_material.m_effectVariant = &m_variant;
    m_material.m_parameterBuffer = parameters;

    // The variant's one scene render pass, of the opaque type, with its one
    // shader.
    m_variant.m_sceneRenderPasses.resize(1);
    PSceneRenderPass& renderPass = m_variant.m_sceneRenderPasses[0];
    renderPass.m_passType = PSceneRenderPassType::Find("Opaque");
    renderPass.m_shaders.resize(1);
    PShader& shader = renderPass.m_shaders[0];
    Plinth::PArray<PShaderStreamDefinition>& streams = shader.m_streamDefinitionsForPasses;
    PShaderProgramParamsAndStreamsGL& vertex = m_vertex->m_paramsAndStreams;
    PShaderProgramParamsAndStreamsGL& fragment = m_fragment->m_paramsAndStreams;
    PShaderPass pass;
    pass.m_vertexProgram = m_vertex;
    pass.m_fragmentProgram = m_fragment;
    // For each stream, the GL program learns the input name, the pass learns where its binding
    // sits, and the shader's requirement gets the same offset plus the engine data type; all three
    // lists follow kStreams' order.
    for (uint32_t i = 0; i < 4; ++i)
    {
        Plinth::PString name;
        name.set(kStreams[i].m_name);
        vertex.m_streamDefinitions.add(name);
        const uint16_t offset =
            uint16_t(kFirstBinding + i * sizeof(PShaderParameterCaptureBufferStream));
        pass.m_streamLocations.add(PShaderParameterCaptureBufferLocation{offset});
        PShaderStreamDefinition requirement;
        requirement.m_renderType = PRenderDataType::GetBuiltIn(kStreams[i].m_type);
        requirement.m_name.set(kStreams[i].m_name);
        requirement.m_bufferLoc.m_offset = offset;
        streams.add(requirement);
    }
    PShaderParameterDefinitionGL model;
    model.m_name.set("model");
    model.m_parameterType = NODE_MODEL;
    vertex.m_parameterDefinitions.add(model);
    // The vertex program's one node parameter, the model matrix, is read from byte kModelOffset of
    // the node buffer.
    PShaderPassParameterLocationTypes& vertexTable = pass.m_vertexParameterLocation;
    vertexTable.m_parameterStart[PARAMETERS_NODE] = 0;
    vertexTable.m_parameterCount[PARAMETERS_NODE] = 1;
    vertexTable.m_parameterLocations.add({kModelOffset, Plinth::PTYPEID_MATRIX4X4});
    PShaderParameterDefinitionGL atlas;
    atlas.m_name.set("atlas");
    atlas.m_parameterType = SEMANTIC_TEXTURE;
    fragment.m_parameterDefinitions.add(atlas);
    // The fragment program's one material texture is found at the offset that layout gave
    // TextureSampler.
    PShaderPassParameterLocationTypes& textureTable = pass.m_fragmentTexParameterLocation;
    textureTable.m_parameterStart[PARAMETERS_MATERIAL] = 0;
    textureTable.m_parameterCount[PARAMETERS_MATERIAL] = 1;
    textureTable.m_parameterLocations.add({tweakable[0].m_bufferLoc.m_offset, 0});

    // The material, node and per-draw buffers are all captured for this shader.
    shader.m_parameterBufferFrequenciesRequired =
        SHADER_CAPTURE_MATERIAL | SHADER_CAPTURE_NODE | SHADER_CAPTURE_PER_DRAW;
    shader.m_passes.add(pass);
    shader.m_parameterBufferSize = kPerDrawSize;
    // The node capture writes the 64-byte model matrix at kModelOffset, which fills the kNodeSize
    // node buffer.
    PShaderParameterDefinition modelCapture;
    modelCapture.m_parameterType = NODE_MODEL;
    modelCapture.m_dataType = Plinth::PTYPEID_MATRIX4X4;
    modelCapture.m_bufferLoc.m_offset = kModelOffset;
    modelCapture.m_bufferLoc.m_size = 64;
    m_variant.m_untweakableShaderParameterDefinitions.add(modelCapture);
    m_variant.m_untweakableParameterBufferSize = kNodeSize;
}

// Gives each square cell of the atlas its picture's colour with a 2-texel border at half
// brightness, uploads level 0, and builds the mip chain under the context lock.
bool SpriteTestScene::buildAtlas()
{
    PRenderContextLock lock;
    if (PTextureFormatBase::RegisterBuiltInFormats() != PE_NO_ERROR)
    {
        m_error = "the texture formats did not register";
        return false;
    }
    m_atlas = new PTexture2D;
    if (m_atlas->setDimensions(kAtlasSize, kAtlasSize, PTextureFormatBase::FindObject("RGBA8"),
                               0) != PE_NO_ERROR ||
        m_atlas->bind() != PE_NO_ERROR)
    {
        m_error = "the atlas texture could not be made";
        return false;
    }
    constexpr uint32_t kCell = kAtlasSize / kPicturesPerRow;
    std::vector<uint32_t> texels(size_t(kAtlasSize) * kAtlasSize);
    for (uint32_t y = 0; y < kAtlasSize; ++y)
    {
        for (uint32_t x = 0; x < kAtlasSize; ++x)
        {
            const uint32_t color = kPictureColors[(y / kCell) * kPicturesPerRow + x / kCell];
            const uint32_t cx = x % kCell;
            const uint32_t cy = y % kCell;
            const bool border = cx < 2 || cy < 2 || cx >= kCell - 2 || cy >= kCell - 2;
            texels[size_t(y) * kAtlasSize + x] = border ? Darker(color) : color;
        }
    }
    glBindTexture(GL_TEXTURE_2D, m_atlas->getGLName(0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(kAtlasSize), GLsizei(kAtlasSize), GL_RGBA,
                    GL_UNSIGNED_BYTE, texels.data());
    // The collection's sampler filters between mip levels.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // An error from the upload or the mip build fails the atlas and so the whole scene.
    if (glGetError() != GL_NO_ERROR)
    {
        m_error = "GL reported an error while the atlas was made";
        return false;
    }
    return true;
}

// The collection is made in m_cluster with the scene's material, atlas and quad. Every collection
// is placed by the shared m_placement, and each is kept in m_collections so the destructor can
// release its instance buffers.
PSpriteCollection* SpriteTestScene::makeCollection(uint32_t capacity, bool sortByDepth)
{
    auto* collection = Plinth::PFromBase<PSpriteCollection>(
        m_cluster.create(1, PSpriteCollection::GetClassDescriptor()));
    if (collection == nullptr)
    {
        m_error = "no collection could be made";
        return nullptr;
    }
    const Plinth::PResult result =
        collection->initialize(&m_cluster, capacity, &m_material, m_atlas, m_quad, sortByDepth);
    if (result != PE_NO_ERROR)
    {
        m_error =
            std::string("the collection did not initialise: ") + Plinth::PError::GetLastError();
        return nullptr;
    }
    collection->m_quadMeshInstance->m_localToWorldMatrix = &m_placement;
    m_collections.push_back(collection);
    return collection;
}

// Records one mesh-instance draw per collection that has sprites; the first draw that fails ends
// the frame with its result.
Plinth::PResult SpriteTestScene::recordFrame(const std::vector<PSpriteCollection*>& collections,
                                             std::vector<uint32_t>* frame)
{
    return recordFrame(
        [&collections](PRendererBase& renderer)
        {
            for (PSpriteCollection* collection : collections)
            {
                // A collection without sprites is not drawn.
                if (collection->getCurrentSpriteCount() == 0)
                {
                    continue;
                }
                const Plinth::PResult result = RenderMeshInstance(
                    renderer, collection->m_quadMeshInstance, nullptr, nullptr, 0);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
            }
            return PE_NO_ERROR;
        },
        frame);
}

// The viewport and clear come first, then the draws with RENDERER_SCENE_OPEN set, and then the
// read-back or finish call as the last command. submit hands the frame over without waiting, so a
// read-back vector is filled only after sync.
Plinth::PResult SpriteTestScene::recordFrame(
    const std::function<Plinth::PResult(PRendererBase&)>& record, std::vector<uint32_t>* frame)
{
    Plinth::PResult result;
    // The clear colour is given as ARGB; read back as RGBA bytes, it becomes the word 0xFF102040
    // (R 0x40, G 0x20, B 0x10).
    if ((result = m_renderer.setViewport(0, 0, m_width, m_height)) != PE_NO_ERROR ||
        (result = m_renderer.setClearColorARGB(0xFF402010u)) != PE_NO_ERROR ||
        (result = m_renderer.clear(CLEAR_COLOR | CLEAR_DEPTH)) != PE_NO_ERROR)
    {
        return result;
    }
    m_renderer.m_flags |= RENDERER_SCENE_OPEN;
    result = record(m_renderer);
    // The flag is cleared whether or not recording failed, so a failed frame never leaves the
    // scene open.
    m_renderer.m_flags &= ~RENDERER_SCENE_OPEN;
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    if (frame != nullptr)
    {
        void* extra = nullptr;
        // The FrameRead is copied into space inside the recorded command, so the local struct may
        // go out of scope before the render thread runs.
        if ((result = m_renderer.recordFunctionCall(&ReadFrame, sizeof(FrameRead), &extra)) !=
            PE_NO_ERROR)
        {
            return result;
        }
        const FrameRead read{frame, m_width, m_height};
        std::memcpy(extra, &read, sizeof(read));
    }
    else if ((result = m_renderer.recordFunctionCall(&FinishGL, 0, nullptr)) != PE_NO_ERROR)
    {
        return result;
    }
    return m_renderer.submit();
}

// Flushes and waits for the render thread; after this, any read-back vector has been written.
void SpriteTestScene::sync()
{
    m_renderer.flushAndSyncRenderThread();
}

// If recording fails, this returns an empty vector without a sync.
std::vector<uint32_t> SpriteTestScene::drawFrame(const std::vector<PSpriteCollection*>& collections)
{
    std::vector<uint32_t> frame;
    if (recordFrame(collections, &frame) == PE_NO_ERROR)
    {
        sync();
    }
    return frame;
}

// Picture i sits at column i % kPicturesPerRow and row (i / kPicturesPerRow) % kPicturesPerRow,
// with each side 1 / kPicturesPerRow; indexes past a full grid wrap.
SpritePicture SpriteTestScene::Picture(uint32_t index)
{
    const float cell = 1.0f / float(kPicturesPerRow);
    return SpritePicture{float(index % kPicturesPerRow) * cell,
                         float((index / kPicturesPerRow) % kPicturesPerRow) * cell, cell, cell};
}

// The index wraps at 16, so 17 gives picture 1's colour.
uint32_t SpriteTestScene::PictureColor(uint32_t index)
{
    return kPictureColors[index % 16];
}

}  // namespace PlinthTest
