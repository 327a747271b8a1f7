// PPlatformLoaderGL: puts the platform data of a binary asset file (index
// data, vertex data and texture images, stored after the objects) into GL
// buffers and textures, and hands the buffers to the cluster's data blocks,
// mesh segments and textures. The asset-file reader calls it through its
// platform-data hook; every GL call runs under the render-context lock.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"

namespace Plinth
{
class PBase;
class PClassDescriptor;
}  // namespace Plinth

namespace Plinth::PPlatform
{

// What a texture tells the loader about its images.
struct PPlatformTextureInfoGL
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 1;
    uint32_t m_mipmapCount = 0;  // levels after the first
    uint32_t m_bitsPerPixel = 0;
    bool m_formatKnown = false;  // false for the UNKNOWN format
    bool m_blockCompressed = false;
};

// The objects of a cluster that take platform data, by class. The modules
// that define those classes give their rows (AddRenderingPlatformDataClassesGL
// here, PGeometry::AddGeometryPlatformDataClassesGL) and the geometry
// module's start-up installs the joined table; a class left null is not looked for.
struct PPlatformDataClassesGL
{
    // Objects whose data lies in the cluster's index or vertex buffer: each
    // takes the buffer (of bufferSize bytes) as its first GL buffer and marks
    // its data as shared. An object whose data would lie outside the buffer
    // refuses it with the error that ends the load.
    struct BufferUser
    {
        const PClassDescriptor* m_class = nullptr;
        PResult (*m_attach)(PBase* object, uint32_t buffer, uint32_t bufferSize) = nullptr;
    };
    // Textures of one shape: 1 face (2-D, 3-D) or 6 (cube maps, square faces).
    struct TextureUser
    {
        const PClassDescriptor* m_class = nullptr;
        uint32_t m_faceCount = 1;
        void (*m_describe)(PBase* texture, PPlatformTextureInfoGL* info) = nullptr;
        // Creates the GL object when the texture has none yet.
        PResult (*m_createGLObject)(PBase* texture) = nullptr;
        // Uploads one level of one face from the bound pixel-unpack buffer.
        void (*m_uploadLevel)(PBase* texture, uint32_t face, uint32_t level, uint32_t width,
                              uint32_t height, uint32_t depth) = nullptr;
    };
    struct SamplerUser
    {
        const PClassDescriptor* m_class = nullptr;
        // Creates the GL sampler object.
        PResult (*m_bind)(PBase* sampler) = nullptr;
    };

    // In the order the loader serves them: index data blocks, then mesh
    // segments.
    BufferUser m_indexBufferUsers[2];
    // Vertex data blocks.
    BufferUser m_vertexBufferUsers[1];
    // 2-D, then 3-D textures, then cube maps.
    TextureUser m_textures[3];
    SamplerUser m_samplers;
};

class PPlatformLoaderGL final : public PSerialization::PBinary::PPlatformDataLoader
{
public:
    static constexpr uint32_t kPlatformID = 0x5043474Cu;  // 'P' 'C' 'G' 'L'

    PPlatformLoaderGL() = default;

    static uint32_t getPlatformID() { return kPlatformID; }

    // Creates and maps the index and vertex buffers and creates the pixel
    // buffer that the header's sizes ask for. 0, or PE_OUT_OF_MEMORY.
    PResult allocateDataForPlatform(PCluster* cluster,
                                    const PSerialization::PBinary::PClusterHeader& header) override;
    // Reads the index and vertex data into their buffers and hands them to
    // the cluster's objects, uploads every texture level from the images,
    // and creates the sampler objects. 0, or the first error.
    PResult readDataForPlatform(PSerialization::PStreamReader& stream, PCluster* cluster) override;
    // Unmaps what a failed load left mapped; the buffers stay the cluster's.
    void releaseDataForPlatform();
    void unmapData() override { releaseDataForPlatform(); }

    // The classes served; the loader keeps the pointer.
    static void SetPlatformDataClasses(const PPlatformDataClassesGL* classes);
    static const PPlatformDataClassesGL* GetPlatformDataClasses();

private:
    // Creates, records in the cluster and maps the index or vertex buffer.
    PResult allocateMappedBuffer(PCluster* cluster, bool index);
    PResult readBufferData(PSerialization::PStreamReader& stream, PCluster* cluster, bool index);
    PResult readTextures(PSerialization::PStreamReader& stream, PCluster* cluster,
                         const PPlatformDataClassesGL::TextureUser& user);

    void* m_vertexMapping = nullptr;
    void* m_indexMapping = nullptr;
    uint32_t m_vertexBuffer = 0;
    uint32_t m_indexBuffer = 0;
    uint32_t m_pixelBuffer = 0;
    uint32_t m_vertexDataSize = 0;
    uint32_t m_indexDataSize = 0;
    uint32_t m_pixelDataSize = 0;
};

// The asset-file reader's platform loader: one PPlatformLoaderGL per load on
// each loading thread. Installed by InstallPlatformLoaderGL, which the
// rendering module's platform start calls.
void InstallPlatformLoaderGL();

// The rendering module's rows of the table: 2-D textures, 3-D textures and
// cube maps take their images, sampler states their GL sampler objects.
void AddRenderingPlatformDataClassesGL(PPlatformDataClassesGL& classes);

}  // namespace Plinth::PPlatform
