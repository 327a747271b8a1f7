/*
 * Moves a cluster's platform data from the stream into OpenGL while the cluster loads.
 * allocateDataForPlatform sizes an index buffer, a vertex buffer and a staging pixel-unpack buffer
 * from the cluster header, and maps the first two. readDataForPlatform then fills them in stream
 * order: index bytes, vertex bytes, then each texture's levels through the staging buffer. Along
 * the way it hands the buffers to the registered classes' objects and finally binds samplers.
 * releaseDataForPlatform undoes whatever mapping or staging a failed load left behind. A
 * per-thread loader behind a single installed hook carries state between these calls, and a
 * process-wide registry, filled by AddRenderingPlatformDataClassesGL, says which classes take
 * part.
 */
#include "rendering/gl/PlinthPlatformLoaderGL.h"

#include <GL/gl.h>

#include <type_traits>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/PlinthStreamReader.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/PlinthTextureFormat.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PPlatform
{

namespace
{

// Unit and function names passed to this loader's error reports.
constexpr const char* kUnit = "core\\platform\\GL\\PlinthPlatformLoaderGL";
constexpr const char* kAllocateFunction =
    "Plinth::PPlatform::PPlatformLoaderGL::allocateDataForPlatform";
constexpr const char* kReadFunction = "Plinth::PPlatform::PPlatformLoaderGL::readDataForPlatform";
// Texture dimensions are 32-bit, so no chain has more levels than this.
constexpr uint32_t kMaximumLevels = 33;

// Only the pointer is stored, so the registry must outlive every load. While it is null the raw
// index and vertex bytes are still read, but no buffer user is served, no texture is read and no
// sampler is bound.
const PPlatformDataClassesGL* g_platformDataClasses = nullptr;

using PRendering::PRenderContextLock;
using PRendering::PRenderInterfaceGL;

// Reads exactly size bytes into the mapping; the stream's error otherwise.
PResult ReadExactly(PSerialization::PStreamReader& stream, void* mapping, uint32_t size)
{
    // A zero size returns success without calling the stream.
    return size == 0 ? PE_NO_ERROR : stream.getWithCheck(mapping, size);
}

// Hands the buffer to every object of the users' classes; the first refusal
// (an object whose data lies outside the buffer) ends it.
PResult ServeBufferUsers(const PCluster& cluster, const PPlatformDataClassesGL::BufferUser* users,
                         size_t count, uint32_t buffer, uint32_t bufferSize)
{
    for (size_t i = 0; i < count; ++i)
    {
        // A user entry lacking its class or its attach callback is skipped rather than treated as
        // an error.
        if (users[i].m_class == nullptr || users[i].m_attach == nullptr)
        {
            continue;
        }
        for (PClusterObjectIterator it(cluster, users[i].m_class); !it.isDone(); it.advance())
        {
            // The callback gets the GL buffer name and the whole buffer's size, so each object can
            // check its own range against the buffer.
            const PResult result = users[i].m_attach(it.getObject(), buffer, bufferSize);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    return PE_NO_ERROR;
}

// The bytes of one level of one face: bits per pixel x width x height / 8,
// width and height first rounded up to whole 4 x 4 blocks for block-compressed
// formats, times the depth.
uint64_t LevelBytes(const PPlatformTextureInfoGL& info, uint32_t width, uint32_t height,
                    uint32_t depth)
{
    uint64_t levelWidth = width;
    uint64_t levelHeight = height;
    if (info.m_blockCompressed)
    {
        // Rounds up to a multiple of 4: width 5 becomes (5 + 3) & ~3 = 8.
        levelWidth = (levelWidth + 3) & ~uint64_t{3};
        levelHeight = (levelHeight + 3) & ~uint64_t{3};
    }
    // Computed in 64 bits, with the division by 8 last, so sub-byte formats do not truncate. With
    // 4 bits per pixel and a block-compressed 5 x 3 image: 8 x 4 x 4 / 8 = 16 bytes, times depth
    // 1.
    return uint64_t{depth} * (levelWidth * info.m_bitsPerPixel * levelHeight / 8);
}

// A level must fit the buffer the header sized for the file's largest image.
// The file is named: the refusal fails the whole cluster, and nothing else in
// the report says which one.
void ReportLevelTooLarge(const PSerialization::PStreamReader& stream, uint32_t level,
                         uint64_t bytes, uint32_t largestImage)
{
    PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                        "Texture level %u of %llu bytes in file '%s' is larger than the file's "
                        "largest image (%u bytes)",
                        level, static_cast<unsigned long long>(bytes),
                        stream.getPrintableName("UNSET"), largestImage);
}

}  // namespace

void PPlatformLoaderGL::SetPlatformDataClasses(const PPlatformDataClassesGL* classes)
{
    // Replaces any previous registry for every thread at once, including loads already running.
    g_platformDataClasses = classes;
}

const PPlatformDataClassesGL* PPlatformLoaderGL::GetPlatformDataClasses()
{
    return g_platformDataClasses;
}

// The index flag selects the size, buffer name and mapping by reference, so one body fills either
// the index or the vertex members.
PResult PPlatformLoaderGL::allocateMappedBuffer(PCluster* cluster, bool index)
{
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    const char* const kind = index ? "index" : "vertex";
    const uint32_t size = index ? m_indexDataSize : m_vertexDataSize;
    uint32_t& buffer = index ? m_indexBuffer : m_vertexBuffer;
    void*& mapping = index ? m_indexMapping : m_vertexMapping;
    buffer =
        index ? renderInterface.createIndexBuffer(size) : renderInterface.createVertexBuffer(size);
    // A buffer name of 0 means creation failed; nothing is recorded in the cluster.
    if (buffer == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kAllocateFunction,
                            "Unable to allocate %d byte %s buffer to store platform data",
                            static_cast<int>(size), kind);
        return PE_OUT_OF_MEMORY;
    }
    // Recorded before mapping, so that the cluster owns the buffer whatever
    // follows.
    if (index)
    {
        cluster->setIndexBuffer(buffer);
        mapping = renderInterface.mapIndexBuffer(buffer, GL_WRITE_ONLY);
    }
    else
    {
        cluster->setVertexBuffer(buffer);
        mapping = renderInterface.mapVertexBuffer(buffer, GL_WRITE_ONLY);
    }
    // A failed mapping leaves the buffer recorded in the cluster and in this loader, with the
    // mapping null.
    if (mapping == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kAllocateFunction,
                            "Unable to map %s buffer to store platform data", kind);
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

PResult PPlatformLoaderGL::allocateDataForPlatform(
    PCluster* cluster, const PSerialization::PBinary::PClusterHeader& header)
{
    // Sizes are stored before the early return, so readDataForPlatform sees the same zeros and
    // also does nothing.
    m_indexDataSize = header.m_indexBufferSize;
    m_vertexDataSize = header.m_vertexBufferSize;
    m_pixelDataSize = header.m_maxTextureBufferSize;
    if (m_indexDataSize == 0 && m_vertexDataSize == 0 && m_pixelDataSize == 0)
    {
        return PE_NO_ERROR;
    }
    // The render context is held for every GL call that follows; it is released when the function
    // returns.
    PRenderContextLock lock;
    PResult result = PE_NO_ERROR;
    // The index buffer comes first, and the vertex buffer is made only if it succeeded. result
    // keeps the code of whichever call failed.
    if ((m_indexDataSize > 0 && (result = allocateMappedBuffer(cluster, true)) != PE_NO_ERROR) ||
        (m_vertexDataSize > 0 && (result = allocateMappedBuffer(cluster, false)) != PE_NO_ERROR))
    {
        return result;
    }
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    if (m_pixelDataSize > 0)
    {
        // The staging buffer is never handed to the cluster; readDataForPlatform or
        // releaseDataForPlatform deletes it.
        m_pixelBuffer = renderInterface.createPixelUnpackBuffer(m_pixelDataSize);
        if (m_pixelBuffer == 0)
        {
            PLINTH_REPORT_ERROR(kUnit, kAllocateFunction,
                                "Unable to allocate %d byte pixel buffer to store platform data",
                                static_cast<int>(m_pixelDataSize));
            // Any index or vertex buffer made above stays with the cluster after this failure.
            return PE_OUT_OF_MEMORY;
        }
    }
    return PE_NO_ERROR;
}

PResult PPlatformLoaderGL::readBufferData(PSerialization::PStreamReader& stream, PCluster* cluster,
                                          bool index)
{
    const char* const kind = index ? "index" : "vertex";
    const uint32_t buffer = index ? m_indexBuffer : m_vertexBuffer;
    void*& mapping = index ? m_indexMapping : m_vertexMapping;
    if (buffer == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                            "No %s buffer has been allocated to store platform data", kind);
        return PE_NOT_INITIALIZED;
    }
    if (mapping == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                            "No %s buffer has been mapped to store platform data", kind);
        return PE_NOT_INITIALIZED;
    }
    const uint32_t size = index ? m_indexDataSize : m_vertexDataSize;
    // On a failed read the buffer stays mapped and the mapping set, leaving releaseDataForPlatform
    // to unmap it.
    const PResult result = ReadExactly(stream, mapping, size);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    if (index)
    {
        renderInterface.unmapIndexBuffer(buffer);
    }
    else
    {
        renderInterface.unmapVertexBuffer(buffer);
    }
    // Cleared so that releaseDataForPlatform does not unmap the same buffer a second time.
    mapping = nullptr;
    if (g_platformDataClasses == nullptr)
    {
        return PE_NO_ERROR;
    }
    // Users receive the buffer only after it is unmapped and holds all of its bytes.
    return index ? ServeBufferUsers(*cluster, g_platformDataClasses->m_indexBufferUsers,
                                    std::size(g_platformDataClasses->m_indexBufferUsers), buffer,
                                    size)
                 : ServeBufferUsers(*cluster, g_platformDataClasses->m_vertexBufferUsers,
                                    std::size(g_platformDataClasses->m_vertexBufferUsers), buffer,
                                    size);
}

PResult PPlatformLoaderGL::readTextures(PSerialization::PStreamReader& stream, PCluster* cluster,
                                        const PPlatformDataClassesGL::TextureUser& user)
{
    // A texture entry without class, describe or upload callback is passed over without reading
    // any bytes.
    if (user.m_class == nullptr || user.m_describe == nullptr || user.m_uploadLevel == nullptr)
    {
        return PE_NO_ERROR;
    }
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    for (PClusterObjectIterator it(*cluster, user.m_class); !it.isDone(); it.advance())
    {
        PBase* texture = it.getObject();
        renderInterface.bindPixelUnpackBuffer(0);
        PPlatformTextureInfoGL info;
        user.m_describe(texture, &info);
        if (!info.m_formatKnown)
        {
            PLINTH_REPORT_ERROR("core\\rendering\\gl\\PlinthTextureGL",
                                "Plinth::PRendering::PTextureGL::bind",
                                "The texture cannot be bound because its format and dimensions "
                                "have not been set");
            return PE_INSUFFICIENT_INFORMATION;
        }
        // The chain's length comes from the file: more levels than 32-bit
        // dimensions allow is a corrupt file, not a long loop.
        if (info.m_mipmapCount >= kMaximumLevels)
        {
            PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                                "Texture with %u mipmap levels: at most %u levels exist",
                                info.m_mipmapCount, kMaximumLevels - 1);
            return PE_CORRUPT_DATA;
        }
        // With six faces the height is taken from the width, so every face is square.
        const uint32_t faceHeight = user.m_faceCount == 6 ? info.m_width : info.m_height;
        // Level 0, the largest of a chain of whole dimensions, is checked
        // before the GL objects are made: a damaged texture's dimensions
        // would otherwise have the driver make storage of their size first.
        const uint64_t largestLevel = LevelBytes(info, info.m_width, faceHeight, info.m_depth);
        if (largestLevel > m_pixelDataSize)
        {
            ReportLevelTooLarge(stream, 0, largestLevel, m_pixelDataSize);
            return PE_CORRUPT_DATA;
        }
        // GL objects are created once per texture, after the level-0 check and before any level is
        // read.
        if (user.m_createGLObject != nullptr)
        {
            const PResult result = user.m_createGLObject(texture);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        // The stream holds faces one after another, each with its full chain starting from the
        // level-0 dimensions.
        for (uint32_t face = 0; face < user.m_faceCount; ++face)
        {
            uint32_t width = info.m_width;
            uint32_t height = faceHeight;
            uint32_t depth = info.m_depth;
            // The loop is inclusive, so m_mipmapCount is the number of levels below level 0: a
            // count of 2 reads levels 0, 1 and 2.
            for (uint32_t level = 0; level <= info.m_mipmapCount; ++level)
            {
                // The staging buffer is mapped again for each level. Bytes are read into it while
                // mapped, and the upload callback runs only after it is unmapped.
                void* mapping =
                    renderInterface.mapPixelUnpackBuffer(m_pixelBuffer, m_pixelDataSize);
                if (mapping == nullptr)
                {
                    PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                                        "Unable to map pixel buffer to store platform data");
                    return PE_UNKNOWN_ERROR;
                }
                // Checked again: a dimension of 0 at level 0 grows to 1 at the
                // next, so a later level can be larger.
                const uint64_t levelBytes = LevelBytes(info, width, height, depth);
                if (levelBytes > m_pixelDataSize)
                {
                    renderInterface.unmapPixelUnpackBuffer(m_pixelBuffer);
                    ReportLevelTooLarge(stream, level, levelBytes, m_pixelDataSize);
                    return PE_CORRUPT_DATA;
                }
                // The cast keeps every bit, because levelBytes has just been checked against the
                // 32-bit m_pixelDataSize.
                const PResult result =
                    ReadExactly(stream, mapping, static_cast<uint32_t>(levelBytes));
                renderInterface.unmapPixelUnpackBuffer(m_pixelBuffer);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
                user.m_uploadLevel(texture, face, level, width, height, depth);
                // Each dimension halves and stops at 1: 5 x 3 x 1 becomes 2 x 1 x 1, then 1 x 1 x
                // 1.
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                depth = depth > 1 ? depth / 2 : 1;
            }
        }
    }
    return PE_NO_ERROR;
}

PResult PPlatformLoaderGL::readDataForPlatform(PSerialization::PStreamReader& stream,
                                               PCluster* cluster)
{
    // The same emptiness test as allocateDataForPlatform: a cluster with no platform data never
    // takes the context lock.
    if (m_indexDataSize == 0 && m_vertexDataSize == 0 && m_pixelDataSize == 0)
    {
        return PE_NO_ERROR;
    }
    PRenderContextLock lock;
    PResult result = PE_NO_ERROR;
    // The checks run in the order the data sits in the stream, so a failure stops the read before
    // any later block is reached.
    if (m_indexDataSize > 0 && (result = readBufferData(stream, cluster, true)) != PE_NO_ERROR)
    {
        return result;
    }
    if (m_vertexDataSize > 0 && (result = readBufferData(stream, cluster, false)) != PE_NO_ERROR)
    {
        return result;
    }
    if (m_pixelDataSize > 0)
    {
        if (m_pixelBuffer == 0)
        {
            PLINTH_REPORT_ERROR(kUnit, kReadFunction,
                                "No pixel buffer has been allocated to store platform data");
            return PE_NOT_INITIALIZED;
        }
        PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
        if (g_platformDataClasses != nullptr)
        {
            // Texture classes are read in registry order, and the stream must hold them in that
            // order. break keeps the failing result so the staging buffer is still deleted below.
            for (const auto& user : g_platformDataClasses->m_textures)
            {
                if ((result = readTextures(stream, cluster, user)) != PE_NO_ERROR)
                {
                    break;
                }
            }
        }
        // The staging buffer is not the cluster's: it goes on every path.
        renderInterface.bindPixelUnpackBuffer(0);
        renderInterface.deletePixelUnpackBuffer(m_pixelBuffer);
        m_pixelBuffer = 0;
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    // Samplers are bound last, after all texture data, and only when everything before them
    // succeeded.
    if (g_platformDataClasses != nullptr)
    {
        const auto& samplers = g_platformDataClasses->m_samplers;
        if (samplers.m_class != nullptr && samplers.m_bind != nullptr)
        {
            for (PClusterObjectIterator it(*cluster, samplers.m_class); !it.isDone(); it.advance())
            {
                if ((result = samplers.m_bind(it.getObject())) != PE_NO_ERROR)
                {
                    return result;
                }
            }
        }
    }
    return PE_NO_ERROR;
}

void PPlatformLoaderGL::releaseDataForPlatform()
{
    // Only mappings and the staging buffer are undone. The index and vertex buffers themselves
    // stay with the cluster.
    if (m_vertexMapping == nullptr && m_indexMapping == nullptr && m_pixelBuffer == 0)
    {
        return;
    }
    PRenderContextLock lock;
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    if (m_indexMapping != nullptr)
    {
        renderInterface.unmapIndexBuffer(m_indexBuffer);
        m_indexMapping = nullptr;
    }
    if (m_vertexMapping != nullptr)
    {
        renderInterface.unmapVertexBuffer(m_vertexBuffer);
        m_vertexMapping = nullptr;
    }
    // A pixel buffer still held belongs to a load that never read its images.
    if (m_pixelBuffer != 0)
    {
        renderInterface.deletePixelUnpackBuffer(m_pixelBuffer);
        m_pixelBuffer = 0;
    }
}

namespace
{

// The reader's hook: a fresh loader for each load, one per loading thread.
class PlatformLoaderHook final : public PSerialization::PBinary::PPlatformDataLoader
{
public:
    PResult allocateDataForPlatform(PCluster* cluster,
                                    const PSerialization::PBinary::PClusterHeader& header) override
    {
        // Resetting to a default loader drops the previous load's sizes, names and mappings on
        // this thread before the new header is read.
        t_loader = PPlatformLoaderGL();
        return t_loader.allocateDataForPlatform(cluster, header);
    }
    PResult readDataForPlatform(PSerialization::PStreamReader& stream, PCluster* cluster) override
    {
        return t_loader.readDataForPlatform(stream, cluster);
    }
    void unmapData() override { t_loader.releaseDataForPlatform(); }

private:
    // One loader per thread, so loads on different threads share the hook without sharing state.
    static thread_local PPlatformLoaderGL t_loader;
};

thread_local PPlatformLoaderGL PlatformLoaderHook::t_loader;

}  // namespace

void InstallPlatformLoaderGL()
{
    // Registers the same function-local hook each time this is called.
    static PlatformLoaderHook s_hook;
    PSerialization::PBinary::SetPlatformDataLoader(&s_hook);
}

namespace
{

using PRendering::PSamplerState;
using PRendering::PTexture2D;
using PRendering::PTexture3D;
using PRendering::PTextureCubeMap;

// What the loader needs of a texture of any shape; cube faces are square.
template <class Texture>
void DescribeTexture(PBase* object, PPlatformTextureInfoGL* info)
{
    // Bits per pixel and block compression are filled only when a format is attached.
    const Texture* texture = PFromBase<Texture>(object);
    info->m_mipmapCount = texture->m_mipmapCount;
    info->m_formatKnown = texture->hasFormat();
    if (texture->m_format != nullptr)
    {
        info->m_bitsPerPixel = texture->m_format->m_bitsPerPixel;
        info->m_blockCompressed = texture->m_format->isCompressed();
    }
    // Cube maps report their single size as both width and height.
    if constexpr (std::is_same_v<Texture, PTextureCubeMap>)
    {
        info->m_width = texture->m_size;
        info->m_height = texture->m_size;
    }
    else
    {
        info->m_width = texture->m_width;
        info->m_height = texture->m_height;
    }
    // Only 3D textures set a depth; other shapes keep the depth the info starts with.
    if constexpr (std::is_same_v<Texture, PTexture3D>)
    {
        info->m_depth = texture->m_depth;
    }
}

// A texture's bind creates its GL objects. A binding it refuses (a loaded mip
// count its dimensions cannot hold) is reported there but still returns 0;
// asking again gives the refusal's result, so that no level is uploaded into
// a texture without objects and the load does not pass for a success.
template <class Texture>
PResult CreateGLObjects(PBase* object)
{
    Texture* texture = PFromBase<Texture>(object);
    // A texture that already has a GL name is left as it is.
    if (texture->getGLName(0) != 0)
    {
        return PE_NO_ERROR;
    }
    const PResult result = texture->bind();
    if (result != PE_NO_ERROR || texture->getGLName(0) != 0)
    {
        return result;
    }
    // Reached only when bind reported success but produced no GL name.
    return texture->updateBinding();
}

// The face and depth arguments go unused for 2D textures.
void UploadTexture2D(PBase* object, uint32_t, uint32_t level, uint32_t width, uint32_t height,
                     uint32_t)
{
    PFromBase<PTexture2D>(object)->uploadLevel(level, width, height);
}

void UploadTexture3D(PBase* object, uint32_t, uint32_t level, uint32_t width, uint32_t height,
                     uint32_t depth)
{
    PFromBase<PTexture3D>(object)->uploadLevel(level, width, height, depth);
}

void UploadCubeMapFace(PBase* object, uint32_t face, uint32_t level, uint32_t size, uint32_t,
                       uint32_t)
{
    // The face's square size arrives in the width argument.
    PFromBase<PTextureCubeMap>(object)->uploadFace(face, level, size);
}

PResult BindSampler(PBase* object)
{
    return PFromBase<PSamplerState>(object)->bind();
}

}  // namespace

void AddRenderingPlatformDataClassesGL(PPlatformDataClassesGL& classes)
{
    // Slot order sets the order in which readDataForPlatform reads textures from the stream: 2D,
    // then 3D, then cube maps.
    classes.m_textures[0] = {PTexture2D::GetClassDescriptor(), 1, &DescribeTexture<PTexture2D>,
                             &CreateGLObjects<PTexture2D>, &UploadTexture2D};
    classes.m_textures[1] = {PTexture3D::GetClassDescriptor(), 1, &DescribeTexture<PTexture3D>,
                             &CreateGLObjects<PTexture3D>, &UploadTexture3D};
    classes.m_textures[2] = {PTextureCubeMap::GetClassDescriptor(), PRendering::kCubeMapFaceCount,
                             &DescribeTexture<PTextureCubeMap>, &CreateGLObjects<PTextureCubeMap>,
                             &UploadCubeMapFace};
    // Samplers need only their class and a bind callback; they read no bytes from the stream.
    classes.m_samplers = {PSamplerState::GetClassDescriptor(), &BindSampler};
}

}  // namespace Plinth::PPlatform
