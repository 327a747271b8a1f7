/*
 * Builds a small GL scene for render tests: a textured quad drawn by a vertex and fragment program
 * pair, fed through parameter buffers laid out by hand. The constructor needs a valid GL context,
 * initialises the render interface and checks for a compile process before build runs; any failure
 * is kept in m_error. build sets up the programs, two passes that share them, the vertex,
 * instance-offset and index blocks, a 2×2 texture and the material buffer. segmentBuffer and
 * quadDraw make the parameters and draw commands. play submits them between a clear and a read of
 * the pixels, and waits for the render thread to finish.
 */
#define GL_GLEXT_PROTOTYPES
#include "DrawGLTestScene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "Geometry/PlinthRenderDataType.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthTextureFormat.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "rendering/gl/PlinthVertexStreamGL.h"

namespace PlinthTest
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;
using Plinth::PGeometry::PDataBlockGL;
using Plinth::PGeometry::PDataBlockMapping;
using Plinth::PGeometry::PIndexDataBlockGL;
using Plinth::PGeometry::PRenderDataType;
using Plinth::PGeometry::PRenderDataTypeId;

namespace
{

// Each corner's x and y are multiplied by scale.xy and moved by offset.xy, which comes from a
// per-instance stream bound as TEXCOORD3.
constexpr const char* kVertexSource = R"(
struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
struct VertexOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
VertexOut main(VertexIn IN, float4 offset : TEXCOORD3, uniform float4 scale)
{
    VertexOut OUT;
    OUT.position = float4(IN.position.xy * scale.xy + offset.xy, 0.0, 1.0);
    OUT.uv = IN.uv;
    return OUT;
}
)";

// With a white tint, the output colour is the sampled texel unchanged.
constexpr const char* kFragmentSource = R"(
uniform sampler2D diffuse;
float4 main(float2 uv : TEXCOORD0, uniform float4 tint) : COLOR
{
    return tex2D(diffuse, uv) * tint;
}
)";

constexpr uint8_t kConstant = 64;
constexpr uint8_t kColor = 65;

// Where the parameter buffers hold what: each buffer's byte size is its first
// word, stream bindings are three native words.
constexpr uint16_t kPositionBinding = 8;
// Each binding follows the one before it. For example, where a binding is 24 bytes, the offsets
// are 32, 56 and 80, and the segment buffer is 96 bytes.
constexpr uint16_t kTexCoordBinding =
    kPositionBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint16_t kOffsetBinding = kTexCoordBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint16_t kScale = kOffsetBinding + sizeof(PShaderParameterCaptureBufferStream);
constexpr uint32_t kSegmentBufferSize = kScale + 4 * sizeof(float);
constexpr uint16_t kTextureSlot = 8;
constexpr uint16_t kTint = kTextureSlot + sizeof(PShaderParameterTextureSlot);
constexpr uint32_t kMaterialBufferSize = kTint + 4 * sizeof(float);

template <class T>
void Put(std::vector<uint8_t>& buffer, uint32_t offset, const T& value)
{
    // memcpy has no alignment requirement, so a value can go at any byte offset; the caller keeps
    // offset plus the value's size within the buffer.
    std::memcpy(buffer.data() + offset, &value, sizeof(value));
}

std::vector<uint8_t> SizedBuffer(uint32_t size)
{
    // The buffer starts zero-filled, so a binding that is never written stays all zero.
    std::vector<uint8_t> buffer(size);
    // The byte size is written as a uint32_t at offset 0, as the layout above expects.
    Put(buffer, 0, size);
    return buffer;
}

void AddDefinition(PShaderProgramParamsAndStreamsGL& program, const char* name, uint8_t type)
{
    PShaderParameterDefinitionGL definition;
    definition.m_name.set(name);
    definition.m_parameterType = type;
    program.m_parameterDefinitions.add(definition);
}

void AddStream(PShaderProgramParamsAndStreamsGL& program, const char* name)
{
    Plinth::PString stream;
    stream.set(name);
    // Stream names are the program's input names, added in the same order as the stream locations
    // that build adds for each pass.
    program.m_streamDefinitions.add(stream);
}

void SetRun(PShaderPassParameterLocationTypes& table, uint32_t type,
            PShaderParameterCaptureBufferLocationType entry)
{
    // Each call starts a run of one entry at the end of the table; on an empty table the run
    // starts at 0.
    table.m_parameterStart[type] = uint16_t(table.m_parameterLocations.getCount());
    table.m_parameterCount[type] = 1;
    table.m_parameterLocations.add(entry);
}

// Lays the block out with its streams (offset, render data type, PTypeID)
// and writes the data through the block's own buffer.
bool FillBlock(PDataBlockGL& block, uint32_t stride,
               std::initializer_list<std::tuple<uint32_t, PRenderDataTypeId, uint8_t>> streams,
               const std::vector<float>& data)
{
    const uint32_t bytes = uint32_t(data.size() * sizeof(float));
    // The element count is bytes divided by stride: 16 floats make 64 bytes, which is 4 elements
    // at a stride of 16.
    block.initialize(stride, bytes / stride, uint32_t(streams.size()));
    uint32_t i = 0;
    for (const auto& [offset, type, element] : streams)
    {
        block.m_streams[i].m_offset = offset;
        block.m_streams[i].m_renderDataType = PRenderDataType::GetBuiltIn(type);
        block.m_streams[i].m_type = element;
        ++i;
    }
    // The data size is set before mapping, because the copy below writes exactly that many bytes
    // into the mapping.
    block.setDataSize(bytes);
    PDataBlockMapping mapping;
    if (block.mapNextBuffer(&mapping) != PE_NO_ERROR)
    {
        return false;
    }
    std::memcpy(mapping.m_data, data.data(), bytes);
    return block.unmapNextBuffer(&mapping) == PE_NO_ERROR;
}

template <class Program>
void SetSource(Program& program, Plinth::PString& code, const char* source)
{
    code.set(source);
    // The program keeps a pointer to code, so code must live as long as the program; the scene's
    // own strings are passed for this.
    program.m_source.m_code = &code;
    program.m_source.m_entry.set("main");
}

void ReadFrame(PRenderCallArguments* arguments)
{
    // Runs on the render thread as the last command of play; m_user is play's frame vector.
    auto* frame = reinterpret_cast<std::vector<uint32_t>*>(arguments->m_user);
    frame->assign(size_t(DrawGLTestScene::kSize) * DrawGLTestScene::kSize, 0);
    // Each pixel is read as four RGBA bytes packed into one uint32_t, with rows starting at the
    // bottom-left.
    glReadPixels(0, 0, DrawGLTestScene::kSize, DrawGLTestScene::kSize, GL_RGBA, GL_UNSIGNED_BYTE,
                 frame->data());
}

}  // namespace

DrawGLTestScene::DrawGLTestScene()
{
    if (!m_gl.isValid())
    {
        // The scene is left unbuilt, and m_error says why.
        m_error = m_gl.error();
        return;
    }
    // The render context is held while the interface initialises and the scene is built.
    PRenderContextLock lock;
    const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
    if (PRenderInterfaceGL::getInstance().initialize(&window) != PE_NO_ERROR)
    {
        m_error = "the render interface did not initialise";
        return;
    }
    // As the game's start does: a compile process is ready before the first
    // frame waits for its programs, however long a loaded machine takes to
    // start one.
    if (PCgBindingGL::CheckCompiler() != PE_NO_ERROR)
    {
        m_error = "no compile process";
        return;
    }
    build();
}

void DrawGLTestScene::build()
{
    // The programs live on the heap until the destructor deletes them.
    m_vertex = new PShaderVertexProgram;
    m_fragment = new PShaderFragmentProgram;
    SetSource(*m_vertex, m_vertexCode, kVertexSource);
    SetSource(*m_fragment, m_fragmentCode, kFragmentSource);
    PShaderProgramParamsAndStreamsGL& vertex = m_vertex->m_paramsAndStreams;
    AddStream(vertex, "IN.position");
    AddStream(vertex, "IN.uv");
    AddStream(vertex, "offset");
    AddDefinition(vertex, "scale", kConstant);
    PShaderProgramParamsAndStreamsGL& fragment = m_fragment->m_paramsAndStreams;
    AddDefinition(fragment, "diffuse", SEMANTIC_TEXTURE);
    AddDefinition(fragment, "tint", kColor);

    // Both passes get identical programs and bindings; quadDraw uses m_pass unless another pass is
    // given.
    for (PShaderPass* pass : {&m_pass, &m_plainPass})
    {
        pass->m_vertexProgram = m_vertex;
        pass->m_fragmentProgram = m_fragment;
        // These offsets follow the order of the streams added above: position, uv, then offset.
        for (uint16_t offset : {kPositionBinding, kTexCoordBinding, kOffsetBinding})
        {
            pass->m_streamLocations.add(PShaderParameterCaptureBufferLocation{offset});
        }
        // scale comes from the segment buffer; tint and the texture slot come from the material
        // buffer.
        SetRun(pass->m_vertexParameterLocation, PARAMETERS_SEGMENT, {kScale, 3});
        SetRun(pass->m_fragmentParameterLocation, PARAMETERS_MATERIAL, {kTint, 3});
        SetRun(pass->m_fragmentTexParameterLocation, PARAMETERS_MATERIAL, {kTextureSlot, 0});
    }
    m_strip.m_primitiveType = Plinth::PGeometry::PRIMITIVE_TRIANGLE_STRIP;
    m_triangles.m_primitiveType = Plinth::PGeometry::PRIMITIVE_TRIANGLES;

    // Position (x, y) and texture coordinate (u, v) per corner.
    const bool filled =
        FillBlock(m_quad, 16, {{0, PRenderDataTypeId::Vertex, 1}, {8, PRenderDataTypeId::ST, 1}},
                  {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1}) &&
        FillBlock(m_offsets, 16, {{0, PRenderDataTypeId::InstanceTransform0, 3}},
                  {-0.5f, -0.5f, 0, 0, 0.5f, -0.5f, 0, 0, -0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0});
    // The two triangles (0,1,2) and (2,1,3) cover the quad, so the smallest index is 0 and the
    // largest is 3.
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    m_indices.m_type = Plinth::PTYPEID_INDEX16;
    m_indices.m_elementCount = 6;
    m_indices.m_minimumIndex = 0;
    m_indices.m_maximumIndex = 3;
    m_indices.setDataSize(sizeof(indices));
    PDataBlockMapping mapping;
    if (!filled || m_indices.mapNextBuffer(&mapping) != PE_NO_ERROR)
    {
        m_error = "the blocks could not be written";
        return;
    }
    std::memcpy(mapping.m_data, indices, sizeof(indices));
    m_indices.unmapNextBuffer(&mapping);

    // The formats must be registered before RGBA8 can be found by name.
    if (PTextureFormatBase::RegisterBuiltInFormats() != PE_NO_ERROR)
    {
        m_error = "the texture formats did not register";
        return;
    }
    m_texture = new PTexture2D;
    if (m_texture->setDimensions(2, 2, PTextureFormatBase::FindObject("RGBA8"), 0) != PE_NO_ERROR ||
        m_texture->bind() != PE_NO_ERROR)
    {
        m_error = "the texture could not be made";
        return;
    }
    const uint32_t texels[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    glBindTexture(GL_TEXTURE_2D, m_texture->getGLName(0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Nearest filtering gives each texel a quarter of the quad with no blending between texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbinding keeps the texture out of the GL state that the render interface tracks.
    glBindTexture(GL_TEXTURE_2D, 0);

    m_material = SizedBuffer(kMaterialBufferSize);
    // The material buffer holds the texture slot and a white tint, so a draw shows the texture's
    // own colours.
    Put(m_material, kTextureSlot,
        PShaderParameterTextureSlot{SEMANTIC_TEXTURE, 0, nullptr, m_texture});
    const float white[4] = {1, 1, 1, 1};
    Put(m_material, kTint, white);
    // glGetError reports at most one error flag left by the GL calls above.
    if (glGetError() != GL_NO_ERROR)
    {
        m_error = "GL reported an error while the scene was built";
    }
}

DrawGLTestScene::~DrawGLTestScene()
{
    // Waits until the render thread has run every queued command before anything those commands
    // point at is freed.
    PRenderThread::getInstance().sync();
    {
        PRenderContextLock lock;
        // Programs go before the render interface destroys their context.
        delete m_vertex;
        // The blocks, the texture and the formats are freed inside the lock, before the interface
        // ends its context.
        delete m_fragment;
        m_quad.releaseBuffers();
        m_offsets.releaseBuffers();
        m_indices.releaseBuffers();
        delete m_texture;
        PTextureFormatBase::UnregisterBuiltInFormats();
        PRenderInterfaceGL::getInstance().terminate();
    }
    // Clears the state cache, so the next scene starts with no GL state remembered from this
    // context.
    PGLStateCache = PGLStateCacheRecord{};
}

void* DrawGLTestScene::segmentBuffer(float scale, bool withOffsets)
{
    // Each call adds a new buffer, so the segment parameters of earlier draws stay as they were.
    std::vector<uint8_t>& buffer = m_segmentBuffers.emplace_back(SizedBuffer(kSegmentBufferSize));
    Put(buffer, kPositionBinding,
        PShaderParameterCaptureBufferStream{&m_quad, &m_quad.m_streams[0], m_streamSlot});
    Put(buffer, kTexCoordBinding,
        PShaderParameterCaptureBufferStream{&m_quad, &m_quad.m_streams[1], m_streamSlot});
    // Without offsets, that binding stays zero, as SizedBuffer left it.
    if (withOffsets)
    {
        Put(buffer, kOffsetBinding,
            PShaderParameterCaptureBufferStream{&m_offsets, &m_offsets.m_streams[0], 0});
    }
    // The x and y of each corner are scaled, and the last two values are 1.
    const float values[4] = {scale, scale, 1, 1};
    Put(buffer, kScale, values);
    return buffer.data();
}

PRenderCommand DrawGLTestScene::quadDraw(Plinth::PGeometry::PMeshSegment& segment,
                                         void* segmentParameters, PIndexDataBlockGL* indices,
                                         uint32_t count, PShaderPass* pass)
{
    // Zeroed, so the state-record fields that are not set below are zero.
    PRenderCommand command = {};
    command.setID(RENDERCOMMAND_DRAW);
    PRenderStateRecord& record = command.getStateRecord();
    record.m_shaderPass = pass != nullptr ? pass : &m_pass;
    record.m_segment = &segment;
    record.m_parameterBuffers[PARAMETERS_MATERIAL] = m_material.data();
    record.m_parameterBuffers[PARAMETERS_SEGMENT] = segmentParameters;
    record.m_indexData = indices;
    record.m_elementCount = count;
    return command;
}

void DrawGLTestScene::resetLayout()
{
    // Puts back the values that build set and that tests may change: the largest index, the index
    // type, the stride, the uv stream's type and the stream slot.
    m_indices.m_maximumIndex = 3;
    m_indices.m_type = Plinth::PTYPEID_INDEX16;
    m_quad.m_stride = 16;
    m_quad.m_streams[1].m_type = 1;
    m_streamSlot = 0;
}

void DrawGLTestScene::submit(const std::vector<PRenderCommand>& commands)
{
    // The copy stays after this returns, until this thread's next submit, because nothing here
    // waits for the render thread.
    static thread_local std::vector<PRenderCommand> s_list;
    s_list = commands;
    PRenderThread::getInstance().submit(s_list.data(), s_list.data() + s_list.size(), nullptr);
}

std::vector<uint32_t> DrawGLTestScene::play(const std::vector<PRenderCommand>& commands)
{
    std::vector<uint32_t> frame;
    // Three commands come first: viewport, clear colour and clear.
    std::vector<PRenderCommand> list(3);
    PSetViewportCommand::encode(list[0], 0, 0, int32_t(kSize), int32_t(kSize));
    // 0xAARRGGBB: red 0x40, green 0x20, blue 0x10.
    PSetClearColorARGBCommand::encode(list[1], 0xFF402010u);
    PClearCommand::encode(list[2], CLEAR_COLOR | CLEAR_DEPTH);
    list.insert(list.end(), commands.begin(), commands.end());
    PRenderCommand read = {};
    // Goes last, so the pixels are read after every draw.
    PCallCommand::encode(read, &ReadFrame, &frame);
    list.push_back(read);
    PRenderThread::getInstance().submit(list.data(), list.data() + list.size(), nullptr);
    // Waits for the render thread, so ReadFrame has filled frame before it is returned.
    PRenderThread::getInstance().sync();
    return frame;
}

}  // namespace PlinthTest
