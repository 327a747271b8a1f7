// Writes the GL loader target's seed corpus into the folder given: files of
// the running engine's classes whose objects take platform data (index and
// vertex blocks, a mesh segment with its own indices, 2-D and 3-D textures,
// a cube map, a sampler state), in a few sizes and both byte orders, and
// parameter buffers of either pointer width.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzEngineOnGL.h"
#include "Geometry/PlinthMesh.h"
#include "GeometryExtrasSeeds.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ParameterBufferSeeds.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;

namespace
{

// Each value is the index of the list that MakeFile adds for that class, so this order must match
// the order of the names passed to addList.
enum List : uint32_t
{
    INDICES,
    VERTICES,
    SEGMENT,
    TEXTURE,
    SAMPLER,
    VOLUME,
    CUBE,
};

// The sizes of one seed. The byte order applies to the whole file.
struct Shape
{
    uint32_t indexCount;     // 16-bit indices in the index block
    uint32_t vertexCount;    // of 8 bytes each
    uint32_t textureSize;    // square 2-D texture, RGBA8
    uint32_t textureLevels;  // levels after the first
    ByteOrder order;
};

// Looks the member up in the class's runtime descriptor. A missing member gives offset 0.
uint32_t MemberOffset(const PClassDescriptor* descriptor, const char* member)
{
    const PClassDataMember* found = descriptor->findDataMember(member);
    return found != nullptr ? uint32_t(found->m_offset) : 0;
}

// Byte i is first + 7 * i, wrapping at 256: first 3 gives 3, 10, 17, 24 and so on.
std::vector<uint8_t> Pattern(size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        bytes[i] = uint8_t(first + 7 * i);
    }
    return bytes;
}

ClusterFile MakeFile(const Shape& shape)
{
    PClassDescriptor* const indexClass = PGeometry::PIndexDataBlockGL::GetClassDescriptor();
    PClassDescriptor* const segmentClass = PGeometry::PMeshSegment::GetClassDescriptor();
    ClusterFile file =
        NewFileOfRuntimeClasses({indexClass, PGeometry::PDataBlockGL::GetClassDescriptor(),
                                 segmentClass, PRendering::PTexture2D::GetClassDescriptor(),
                                 PRendering::PSamplerState::GetClassDescriptor(),
                                 PRendering::PTexture3D::GetClassDescriptor(),
                                 PRendering::PTextureCubeMap::GetClassDescriptor()});
    file.byteOrder = shape.order;
    // One object per class, added in the List order, so each List value names its class's list.
    for (const char* name : {"PIndexDataBlockGL", "PDataBlockGL", "PMeshSegment", "PTexture2D",
                             "PSamplerState", "PTexture3D", "PTextureCubeMap"})
    {
        file.addList(name, 1);
    }
    // Two bytes per 16-bit index: 6 indices take 12 bytes.
    const uint32_t indexBytes = 2 * shape.indexCount;
    file.set(INDICES, 0, "m_elementCount", shape.indexCount);
    file.set(INDICES, 0, "m_type", uint8_t(PTYPEID_INDEX16));
    // The largest index that may appear: 3 vertices allow 0 to 2.
    file.set(INDICES, 0, "m_maximumIndex", shape.vertexCount - 1);
    file.set(INDICES, 0, "m_dataSize", indexBytes);
    file.set(VERTICES, 0, "m_stride", uint32_t(8));
    file.set(VERTICES, 0, "m_elementCount", shape.vertexCount);
    file.set(VERTICES, 0, "m_dataSize", 8 * shape.vertexCount);

    // The segment draws its own last three indices, after the block's.
    file.set(SEGMENT, 0, "m_primitiveType", uint32_t(2));
    // The segment holds its index block inline. put writes a member of that inline block straight
    // into the segment's object bytes at this offset plus the member's offset in the index class.
    const uint32_t own = MemberOffset(segmentClass, "m_indexData");
    const auto put = [&](const char* member, auto value)
    {
        std::memcpy(file.lists[SEGMENT].objects.data() + own + MemberOffset(indexClass, member),
                    &value, sizeof(value));
    };
    put("m_elementCount", uint32_t(3));
    put("m_type", uint8_t(PTYPEID_INDEX16));
    put("m_dataSize", uint32_t(6));
    // Starting at indexBytes puts the segment's 3 indices (6 bytes) right after the block's own
    // indices in the file's index data.
    put("m_offsetInIndexBuffer", indexBytes);
    // Points the segment's m_vertexData at object 0 of the vertex list. The member index is looked
    // up under PMeshSegmentGL.
    file.lists[SEGMENT].pointerFixups.push_back(
        {file.getMemberIndex("PMeshSegmentGL", "m_vertexData"), 0, 0, VERTICES, 0, 1,
         PSerialization::PBinary::PInternal::kNoUserFixup});

    // A single user fixup naming the RGBA8 format, which the m_format fixups of the 2-D, 3-D and
    // cube textures below refer to.
    file.userFixups.push_back({"PTextureFormatBase", false, NameData("RGBA8"), {}, {}});
    for (const uint32_t list : {TEXTURE, VOLUME, CUBE})
    {
        file.lists[list].pointerFixups.push_back(
            {file.getMemberIndex("PTextureCommonBase", "m_format"), 0, 0, 0, 0, 0, 0});
        file.set(list, 0, "m_textureFlags", int32_t(0));
    }
    file.set(TEXTURE, 0, "m_width", shape.textureSize);
    file.set(TEXTURE, 0, "m_height", shape.textureSize);
    file.set(TEXTURE, 0, "m_mipmapCount", shape.textureLevels);
    // The 2-D texture has textureLevels levels after the first, and that same value is its highest
    // level.
    file.set(TEXTURE, 0, "m_maxMipLevel", shape.textureLevels);
    file.set(VOLUME, 0, "m_width", uint32_t(2));
    file.set(VOLUME, 0, "m_height", uint32_t(1));
    file.set(VOLUME, 0, "m_depth", uint32_t(2));
    // These hold 2 × 1 × 2 volume texels and one texel per cube face; the second image loop below
    // appends their bytes.
    file.set(CUBE, 0, "m_size", uint32_t(1));

    // Holds the block's indices followed by the segment's three.
    file.indexData = Pattern(indexBytes + 6, 0);
    for (size_t i = 0; i < file.indexData.size(); i += 2)
    {
        // Each index is written low byte first as (i / 2) mod vertexCount, which stays under
        // m_maximumIndex: 3 vertices give 0, 1, 2, 0, 1, 2 and so on.
        file.indexData[i] = uint8_t(i / 2 % shape.vertexCount);
        file.indexData[i + 1] = 0;
    }
    file.vertexData = Pattern(8 * shape.vertexCount, 3);
    uint32_t largest = 0;
    // Every level from 0 to textureLevels inclusive, with the side halving but never dropping
    // below 1: side 8 with 3 extra levels gives sides 8, 4, 2, 1.
    for (uint32_t level = 0, size = shape.textureSize; level <= shape.textureLevels;
         ++level, size = size > 1 ? size / 2 : 1)
    {
        // Four bytes per RGBA8 texel, so sides 8, 4, 2, 1 give 256, 64, 16 and 4 bytes.
        const std::vector<uint8_t> image = Pattern(4 * size * size, uint8_t(level));
        file.imageData.insert(file.imageData.end(), image.begin(), image.end());
        largest = std::max(largest, uint32_t(image.size()));
    }
    // The volume's 2 × 1 × 2 texels at 4 bytes each (16 bytes), then the cube's 6 one-texel faces
    // (24 bytes). They follow the 2-D levels in the same order as the texture lists.
    for (const size_t bytes : {size_t(2 * 1 * 2 * 4), size_t(6 * 4)})
    {
        const std::vector<uint8_t> image = Pattern(bytes, 90);
        file.imageData.insert(file.imageData.end(), image.begin(), image.end());
    }
    // The largest single 2-D level, which is always level 0 since the levels only shrink.
    file.maxTextureBufferSize = largest;
    return file;
}

}  // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", arguments[0]);
        return 2;
    }
    // Without a running engine no seed is written, and the tool exits with 1.
    if (!PlinthFuzz::StartEngineOnGL())
    {
        return 1;
    }
    // The first two shapes differ only in byte order. The last is the smallest: 3 indices over 3
    // vertices and a 1×1 texture with no further levels.
    const Shape shapes[] = {
        {6, 3, 4, 1, ByteOrder::LITTLE},
        {6, 3, 4, 1, ByteOrder::BIG},
        {12, 8, 8, 3, ByteOrder::LITTLE},
        {3, 3, 1, 0, ByteOrder::LITTLE},
    };
    int number = 0;
    for (const Shape& shape : shapes)
    {
        // Files are named geometry-0 to geometry-3, in this order.
        const std::vector<uint8_t> bytes = BuildClusterFile(MakeFile(shape));
        std::ofstream out(std::string(arguments[1]) + "/geometry-" + std::to_string(number++),
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    PlinthFuzz::WriteGeometryExtrasSeeds(arguments[1]);
    PlinthFuzz::WriteParameterBufferSeeds(arguments[1]);
    return 0;
}
