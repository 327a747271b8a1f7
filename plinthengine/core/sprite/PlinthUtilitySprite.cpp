/*
 * Registers the sprite classes' descriptors when the utility initializes, and builds on request a
 * unit quad mesh that lives inside the utility. createQuadMesh gives the mesh one segment, a
 * triangle strip of four 2D float positions with a 16-bit index block, and copies the constant
 * tables in by mapping and then unmapping each block. releaseQuadMesh clears that mesh.
 * RegisterSpriteModule creates the single function-local instance and publishes it for
 * GetInstance, which returns null until that call.
 */
#include "sprite/PlinthUtilitySprite.h"

#include <cstring>

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthSpriteCollection.h"

namespace Plinth::PSprite
{

namespace
{

// Set only by RegisterSpriteModule; GetInstance returns it, null before registration.
PUtilitySprite* g_module = nullptr;

// The unit quad as a triangle strip.
constexpr float kQuadPositions[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
// Strip order 0,1,2,3 gives triangles (0,1,2) and (1,2,3). These are top-left, bottom-left,
// top-right, then bottom-left, top-right, bottom-right, covering the square from -0.5 to 0.5 on
// both axes.
constexpr uint16_t kQuadIndices[4] = {0, 1, 2, 3};

}  // namespace

PUtilitySprite::PUtilitySprite() : PUtility("Sprite") {}

PResult PUtilitySprite::initialize()
{
    using ClassGetter = PClassDescriptor* (*)();
    // Each descriptor's declare() runs on every initialize call, in this table's order.
    static constexpr ClassGetter kClasses[] = {
        &PSpriteCollection::GetClassDescriptor,    &PSpriteAttributes::GetClassDescriptor,
        &PSubTextureInfo::GetClassDescriptor,      &PTextureAtlasInfo::GetClassDescriptor,
        &PSpriteAnimationInfo::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
    return PE_NO_ERROR;
}

// Reuses m_quadMesh: the segment and vertex-block arrays are resized to one only when their count
// differs, so a repeated call rewrites the same storage. Any failed resize, initialize, map or
// unmap returns null, and steps already done stay in the mesh.
PGeometry::PMesh* PUtilitySprite::createQuadMesh()
{
    using namespace PGeometry;
    if (m_quadMesh.m_meshSegments.getCountWord() != 1 &&
        m_quadMesh.m_meshSegments.resize(1) != PE_NO_ERROR)
    {
        return nullptr;
    }
    PMeshSegment& segment = m_quadMesh.m_meshSegments[0];
    segment.m_primitiveType = PRIMITIVE_TRIANGLE_STRIP;
    if (segment.m_vertexData.getCountWord() != 1 && segment.m_vertexData.resize(1) != PE_NO_ERROR)
    {
        return nullptr;
    }
    PDataBlockGL& vertices = segment.m_vertexData[0];
    // sizeof(kQuadPositions[0]) is 8 bytes, one vertex's two floats; the 4 matches the four quad
    // corners.
    if (vertices.initialize(sizeof(kQuadPositions[0]), 4, 1) != PE_NO_ERROR)
    {
        return nullptr;
    }
    // 32 bytes: 4 vertices of 2 floats of 4 bytes each.
    vertices.setDataSize(sizeof(kQuadPositions));
    PVertexStream& stream = vertices.m_streams[0];
    stream.m_offset = 0;
    stream.m_renderDataType = PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex);
    stream.m_type = PTYPEID_FLOAT2;

    PIndexDataBlockGL& indices = segment.m_indexData;
    indices.m_minimumIndex = 0;
    // Range 0..3 and count 4 match kQuadIndices; at 2 bytes each the data size is 8 bytes.
    indices.m_maximumIndex = 3;
    indices.m_elementCount = 4;
    indices.m_type = PTYPEID_INDEX16;
    indices.setDataSize(sizeof(kQuadIndices));

    PDataBlockMapping indexMapping;
    PDataBlockMapping vertexMapping;
    // Indices are mapped first, so if the vertex map then fails, the open index mapping is
    // released before returning.
    if (indices.mapNextBuffer(&indexMapping) != PE_NO_ERROR)
    {
        return nullptr;
    }
    if (vertices.mapNextBuffer(&vertexMapping) != PE_NO_ERROR)
    {
        indices.unmapNextBuffer(&indexMapping);
        return nullptr;
    }
    std::memcpy(indexMapping.m_data, kQuadIndices, sizeof(kQuadIndices));
    std::memcpy(vertexMapping.m_data, kQuadPositions, sizeof(kQuadPositions));
    // Both blocks are unmapped before either result is checked, so a failed index unmap still
    // releases the vertex mapping.
    const PResult indexResult = indices.unmapNextBuffer(&indexMapping);
    const PResult vertexResult = vertices.unmapNextBuffer(&vertexMapping);
    return indexResult == PE_NO_ERROR && vertexResult == PE_NO_ERROR ? &m_quadMesh : nullptr;
}

void PUtilitySprite::releaseQuadMesh()
{
    m_quadMesh.clear();
}

PUtilitySprite* PUtilitySprite::GetInstance()
{
    return g_module;
}

PUtilitySprite& RegisterSpriteModule()
{
    // Function-local static: built on the first call and the same object on every later call.
    static PUtilitySprite s_module;
    g_module = &s_module;
    return s_module;
}

}  // namespace Plinth::PSprite
