/*
 * Batches up to a fixed number of textured quads, drawn as instances of one quad mesh. Each sprite
 * has a stable id. m_indexMap maps a live id to its dense slot and a free id to the next free id,
 * so the free list is threaded through the map. m_reverseIndexMap maps a slot back to its id.
 * Attributes are edited in CPU storage between map and unmap. unmap copies the live slots into the
 * next instance buffer, optionally sorted by depth, and sets how many instances to draw.
 * Reflection exposes the data and the methods to scripts.
 */
#include "sprite/PlinthSpriteCollection.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthResourceAccess.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthTexture2DBase.h"

namespace Plinth::PSprite
{

namespace
{

constexpr const char* kUnit = "include\\sprite\\PlinthSpriteCollection";
constexpr const char* kNotMapped =
    "PSpriteCollection needs to be mapped before this function call.";
// Marks a slot in the reverse map that holds no sprite.
constexpr uint32_t kNoSprite = 0xFFFFFFFFu;

// The material's parameter of that name, or null (no material, no buffer,
// no such parameter).
const PRendering::PShaderParameterDefinition* FindParameter(const PRendering::PMaterial* material,
                                                            const char* name)
{
    const PRendering::PParameterBuffer* buffer =
        material != nullptr ? material->m_parameterBuffer : nullptr;
    return buffer != nullptr ? buffer->findParameter(name) : nullptr;
}

// Orders by ascending depth. A NaN depth compares equal to everything, so its place after sorting
// is not fixed.
int CompareDepth(const void* left, const void* right)
{
    const float a = static_cast<const PSpriteAttributes*>(left)->m_depth;
    const float b = static_cast<const PSpriteAttributes*>(right)->m_depth;
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Builds the id maps, the instance data, the material set, the sampler and its parameters, the
// mesh instance and the storage, in that order. An early return leaves the parts already built in
// place.
PResult PSpriteCollection::initialize(PCluster* cluster, uint32_t maxSpriteCount,
                                      PRendering::PMaterial* material,
                                      PRendering::PTexture2D* texture, PGeometry::PMesh* quadMesh,
                                      bool sortByDepth)
{
    PLINTH_ASSERT_MAIN_THREAD();
    m_maxSpriteCount = maxSpriteCount;
    if (m_indexMap.resize(maxSpriteCount) != PE_NO_ERROR ||
        m_reverseIndexMap.resize(maxSpriteCount) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < maxSpriteCount; ++i)
    {
        // For maxSpriteCount 3 the map becomes {1, 2, 3}, a free chain 0 -> 1 -> 2 -> 3, where 3
        // equals the maximum and ends the chain. Every reverse entry is empty.
        m_indexMap[i] = i + 1;
        m_reverseIndexMap[i] = kNoSprite;
    }
    PResult result = initializeInstanceData(maxSpriteCount);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_material = material;
    if (m_quadMaterialSet.m_materials.resize(1) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    m_quadMaterialSet.m_materials[0] = material;

    m_samplerState.setMinFilter(5);
    m_samplerState.setMagFilter(1);
    m_samplerState.setWrapS(2);
    m_samplerState.setWrapT(2);
    m_samplerState.setWrapR(2);
    result = m_samplerState.bind();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_textureAtlas = texture;
    // Null selects this collection's own m_samplerState.
    result = drawThroughSampler(nullptr);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_quadMeshInstance = PRendering::CreateMeshInstance(cluster, quadMesh);
    if (m_quadMeshInstance == nullptr)
    {
        return PE_UNKNOWN_ERROR;
    }
    // The mesh instance keeps the addresses of these two members, so the collection must stay
    // where it is while the instance is in use.
    m_quadMeshInstance->m_materialSet = &m_quadMaterialSet;
    m_quadMeshInstance->m_instanceSegment = &m_instanceSegment;
    if (m_spriteStorage.resize(maxSpriteCount) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    m_sortByDepth = sortByDepth;
    return PE_NO_ERROR;
}

// Sets up one vertex data block with an element stride of one sprite record and count elements.
// Its three streams feed the instance transform from each record.
PResult PSpriteCollection::initializeInstanceData(uint32_t count)
{
    PArray<PGeometry::PDataBlockGL, 4>& blocks = m_instanceSegment.m_vertexData;
    // Resized only when the block count is not already 1.
    if (blocks.getCount() != 1 && blocks.resize(1) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    PGeometry::PDataBlockGL& block = blocks[0];
    const PResult result = block.initialize(sizeof(PSpriteAttributes), count, 3);
    // The data size is set even when initialize failed. The product is formed in 64 bits and then
    // cast to 32.
    block.setDataSize(uint32_t(uint64_t(count) * sizeof(PSpriteAttributes)));
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    using PGeometry::PRenderDataTypeId;
    static constexpr PRenderDataTypeId kTypes[3] = {PRenderDataTypeId::InstanceTransform0,
                                                    PRenderDataTypeId::InstanceTransform1,
                                                    PRenderDataTypeId::InstanceTransform2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        PGeometry::PVertexStream& stream = block.m_streams[i];
        // Three float4 streams at byte offsets 0, 16 and 32; for example, stream 2 starts at 16 *
        // 2 = 32.
        stream.m_offset = 16 * i;
        stream.m_renderDataType = PGeometry::PRenderDataType::GetBuiltIn(kTypes[i]);
        stream.m_type = PTYPEID_FLOAT4;
    }
    return PE_NO_ERROR;
}

// Binds the sampler and the atlas texture into the material. The linear clamp sampler is optional,
// but a material without TextureSampler fails with PE_UNKNOWN_ERROR, which stops initialize.
PResult PSpriteCollection::drawThroughSampler(PRendering::PSamplerState* state)
{
    PRendering::PSamplerState* sampler = state != nullptr ? state : &m_samplerState;
    // A material without the parameter is no error.
    if (const PRendering::PShaderParameterDefinition* linear =
            FindParameter(m_material, "LinearClampSampler"))
    {
        const PResult result = m_material->m_parameterBuffer->setParameter(*linear, sampler);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    const PRendering::PShaderParameterDefinition* atlas =
        FindParameter(m_material, "TextureSampler");
    if (atlas == nullptr)
    {
        return PE_UNKNOWN_ERROR;
    }
    const PRendering::PShaderParameterCaptureBufferTexture2D record(
        PRendering::PARAMETER_TYPE_TEXTURE, 0, sampler, m_textureAtlas);
    return m_material->m_parameterBuffer->setParameter(*atlas, &record);
}

// Points m_sprites at the CPU storage so edits go there and not to a GPU buffer. Calling map while
// already mapped changes nothing.
PResult PSpriteCollection::map()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (m_sprites == nullptr)
    {
        m_sprites = m_spriteStorage.getElements();
    }
    return PE_NO_ERROR;
}

// Unmapping when not mapped is a successful no-op.
PResult PSpriteCollection::unmap()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (m_sprites == nullptr)
    {
        return PE_NO_ERROR;
    }
    PGeometry::PDataBlockGL& block = m_instanceSegment.m_vertexData[0];
    PGeometry::PDataBlockMapping mapping;
    PResult result = block.mapNextBuffer(&mapping);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Only slots 0 to count - 1 are copied: removal keeps live sprites packed at the front.
    const size_t bytes = size_t(m_currentSpriteCount) * sizeof(PSpriteAttributes);
    if (bytes != 0)
    {
        std::memcpy(mapping.m_data, m_spriteStorage.getElements(), bytes);
        // Only the buffer copy is sorted; storage order and the id maps stay as they were, so ids
        // remain valid.
        if (m_sortByDepth)
        {
            std::qsort(mapping.m_data, m_currentSpriteCount, sizeof(PSpriteAttributes),
                       &CompareDepth);
        }
    }
    // If unmapping the buffer fails, m_sprites stays set and the collection remains mapped.
    result = block.unmapNextBuffer(&mapping);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_sprites = nullptr;
    // The element count tells the draw how many instances to render this time.
    block.m_elementCount = m_currentSpriteCount;
    return PE_NO_ERROR;
}

// Takes the head of the free list. Right after initialize with maximum 3 and head 0, it returns id
// 0, moves the head to 1, points id 0 at slot 0, records id 0 in slot 0 and raises the count to 1.
// The new record is then reset to default attributes, which needs the collection mapped.
PResult PSpriteCollection::addSprite(uint32_t* id)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (m_currentSpriteCount >= m_maxSpriteCount)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSprite::PSpriteCollection::addSprite",
                            "The sprite collection is full. No new sprite can be added.");
        return PE_INVALID_ARGUMENT;
    }
    if (m_sprites == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSprite::PSpriteCollection::addSprite", kNotMapped);
        return PE_INVALID_ARGUMENT;
    }
    // A free list damaged by a caller's stale id cannot hand out an id past
    // the maps.
    const uint32_t added = m_nextAvailableSpriteID;
    if (added >= m_maxSpriteCount)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSprite::PSpriteCollection::addSprite",
                            "Invalid sprite index used.");
        return PE_INVALID_ARGUMENT;
    }
    m_nextAvailableSpriteID = m_indexMap[added];
    m_indexMap[added] = m_currentSpriteCount;
    m_reverseIndexMap[m_currentSpriteCount] = added;
    ++m_currentSpriteCount;
    *id = added;
    return setSpriteAttributes(added, PSpriteAttributes());
}

// Gives the storage record for a live id while the collection is mapped. Errors are reported under
// the getSpriteAttributes name for every caller.
PSpriteAttributes* PSpriteCollection::lookup(uint32_t id, PResult* result) const
{
    if (m_sprites == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSprite::PSpriteCollection::getSpriteAttributes",
                            kNotMapped);
        *result = PE_UNKNOWN_ERROR;
        return nullptr;
    }
    if (!isInCollection(id))
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PSprite::PSpriteCollection::getSpriteAttributes",
                            "Invalid sprite index used.");
        *result = PE_INVALID_ARGUMENT;
        return nullptr;
    }
    *result = PE_NO_ERROR;
    return &m_sprites[m_indexMap[id]];
}

// Swap-removes the sprite: the last slot's record moves into the freed slot, its id is repointed
// there, and the removed id becomes the new head of the free list. With ids 0, 1 and 2 in slots 0,
// 1 and 2, removing 0 copies slot 2 into slot 0, points id 2 at slot 0, leaves slot 2 empty and
// makes the count 2.
PResult PSpriteCollection::removeSprite(uint32_t id)
{
    PLINTH_ASSERT_MAIN_THREAD();
    PResult result;
    if (lookup(id, &result) == nullptr)
    {
        return result;
    }
    const uint32_t slot = m_indexMap[id];
    const uint32_t last = m_currentSpriteCount - 1;
    const uint32_t lastId = m_reverseIndexMap[last];
    m_spriteStorage[slot] = m_spriteStorage[last];
    // Removing the sprite in the last slot gives slot == last and lastId == id. The writes that
    // follow then overwrite these, so the id ends in the free list and the slot ends empty; the
    // order of these lines matters.
    m_indexMap[lastId] = slot;
    m_indexMap[id] = m_nextAvailableSpriteID;
    m_reverseIndexMap[slot] = lastId;
    m_reverseIndexMap[last] = kNoSprite;
    --m_currentSpriteCount;
    m_nextAvailableSpriteID = id;
    return PE_NO_ERROR;
}

// Rebuilds the free chain 0 -> 1 -> ... over the whole map. Records and mapping state are left
// untouched.
PResult PSpriteCollection::removeAllSprites()
{
    PLINTH_ASSERT_MAIN_THREAD();
    m_currentSpriteCount = 0;
    m_nextAvailableSpriteID = 0;
    for (uint32_t i = 0; i < m_indexMap.getCount(); ++i)
    {
        m_indexMap[i] = i + 1;
    }
    for (uint32_t& id : m_reverseIndexMap)
    {
        id = kNoSprite;
    }
    return PE_NO_ERROR;
}

bool PSpriteCollection::isInCollection(uint32_t id) const
{
    // Ids come from callers and scripts. A free id's entry holds the next free
    // id, which can be below the count; only a live id's slot names it back.
    if (id >= m_indexMap.getCount())
    {
        return false;
    }
    const uint32_t slot = m_indexMap[id];
    return slot < m_currentSpriteCount && slot < m_reverseIndexMap.getCount() &&
           m_reverseIndexMap[slot] == id;
}

// On failure *attributes is not written. The pointer names a slot, so removing another sprite can
// move a different sprite into it.
PResult PSpriteCollection::getSpriteAttributes(uint32_t id, PSpriteAttributes** attributes)
{
    PResult result;
    PSpriteAttributes* record = lookup(id, &result);
    if (record != nullptr)
    {
        *attributes = record;
    }
    return result;
}

PResult PSpriteCollection::setSpriteAttributes(uint32_t id, const PSpriteAttributes& attributes)
{
    PResult result;
    PSpriteAttributes* record = lookup(id, &result);
    if (record != nullptr)
    {
        // The whole record is overwritten byte for byte.
        std::memcpy(static_cast<void*>(record), &attributes, sizeof(PSpriteAttributes));
    }
    return result;
}

// Each generated setter looks the id up and writes its fields only when the lookup succeeded,
// returning the lookup's result.
#define PLINTH_SPRITE_SETTER(name, params, body)         \
    PResult PSpriteCollection::name params               \
    {                                                    \
        PResult result;                                  \
        PSpriteAttributes* record = lookup(id, &result); \
        if (record != nullptr)                           \
        {                                                \
            body;                                        \
        }                                                \
        return result;                                   \
    }

// setRotation stores the angle along with its sine and cosine, worked out in double from phi in
// radians.
PLINTH_SPRITE_SETTER(setPosition, (uint32_t id, float x, float y), record->m_posX = x;
                     record->m_posY = y)
PLINTH_SPRITE_SETTER(setRotation, (uint32_t id, float phi),
                     record->m_sinPhi = float(std::sin(double(phi)));
                     record->m_cosPhi = float(std::cos(double(phi))); record->m_phi = phi)
PLINTH_SPRITE_SETTER(setSpriteSize, (uint32_t id, float width, float height),
                     record->m_spriteSizeX = width;
                     record->m_spriteSizeY = height)
PLINTH_SPRITE_SETTER(setDepth, (uint32_t id, float depth), record->m_depth = depth)
PLINTH_SPRITE_SETTER(setSpriteTextureOriginNormalized, (uint32_t id, float u, float v),
                     record->m_uOrigin = u;
                     record->m_vOrigin = v)
PLINTH_SPRITE_SETTER(setSpriteTextureSizeNormalized, (uint32_t id, float width, float height),
                     record->m_textureSizeX = width;
                     record->m_textureSizeY = height)

#undef PLINTH_SPRITE_SETTER

PResult PSpriteCollection::setSpriteTextureOrigin(uint32_t id, uint32_t u, uint32_t v)
{
    if (m_textureAtlas == nullptr)
    {
        return PE_NULL_POINTER;
    }
    const PRendering::PTexture2DBase* atlas = PRendering::AsBase(m_textureAtlas);
    // Pixel values are divided by the atlas size: u = 64 on a 256-wide atlas gives 0.25.
    return setSpriteTextureOriginNormalized(id, float(u) / float(atlas->m_width),
                                            float(v) / float(atlas->m_height));
}

PResult PSpriteCollection::setSpriteTextureSize(uint32_t id, uint32_t width, uint32_t height)
{
    if (m_textureAtlas == nullptr)
    {
        return PE_NULL_POINTER;
    }
    const PRendering::PTexture2DBase* atlas = PRendering::AsBase(m_textureAtlas);
    return setSpriteTextureSizeNormalized(id, float(width) / float(atlas->m_width),
                                          float(height) / float(atlas->m_height));
}

// Needs the single block that initializeInstanceData makes, otherwise it returns
// PE_NOT_INITIALIZED. After a change, buffer use starts again from index 0.
PResult PSpriteCollection::setBufferCount(uint32_t count)
{
    if (m_instanceSegment.m_vertexData.getCount() != 1)
    {
        return PE_NOT_INITIALIZED;
    }
    PGeometry::PDataBlockGL& block = m_instanceSegment.m_vertexData[0];
    const PResult result = block.setBufferCount(count);
    if (result == PE_NO_ERROR)
    {
        block.m_currentBufferIndex = 0;
    }
    return result;
}

int32_t PSpriteCollection::addSpriteForScript()
{
    // A head above 0x7FFFFFFF, such as 0x80000000, could not be returned as a non-negative int32,
    // so the call gives -2 instead. Any other failure gives -1.
    if (m_nextAvailableSpriteID > 0x7FFFFFFFu)
    {
        return -2;
    }
    uint32_t id = 0;
    return addSprite(&id) == PE_NO_ERROR ? int32_t(id) : -1;
}

// ---------------------------------------------------------------------------
// Reflection

PClassDescriptor* PSpriteAttributes::GetClassDescriptor()
{
    return PRegisterClass<PSpriteAttributes, PClassDescriptorConcrete, PBase>("PSpriteAttributes");
}

void PSpriteAttributes::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
// Each float field is declared by name at its offset within the record, with no flags.
#define PLINTH_SPRITE_FLOAT(member)                                            \
    static PClassDataMember s_##member(descriptor, PGetType<float>(), #member, \
                                       PLINTH_OFFSET_OF(PSpriteAttributes, member), 0)
    PLINTH_SPRITE_FLOAT(m_posX);
    PLINTH_SPRITE_FLOAT(m_posY);
    PLINTH_SPRITE_FLOAT(m_sinPhi);
    PLINTH_SPRITE_FLOAT(m_cosPhi);
    PLINTH_SPRITE_FLOAT(m_uOrigin);
    PLINTH_SPRITE_FLOAT(m_vOrigin);
    PLINTH_SPRITE_FLOAT(m_textureSizeX);
    PLINTH_SPRITE_FLOAT(m_textureSizeY);
    PLINTH_SPRITE_FLOAT(m_spriteSizeX);
    PLINTH_SPRITE_FLOAT(m_spriteSizeY);
    PLINTH_SPRITE_FLOAT(m_depth);
    PLINTH_SPRITE_FLOAT(m_phi);
#undef PLINTH_SPRITE_FLOAT
    descriptor->addToNamespace();
}

PClassDescriptor* PSpriteCollection::GetClassDescriptor()
{
    return PRegisterClass<PSpriteCollection, PClassDescriptorConcrete, PBase>("PSpriteCollection");
}

void PSpriteCollection::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Pointer members carry both flags; the value members further down carry only
    // PMEMBER_FLAG_MARK_8.
    constexpr uint32_t kPointer = PMEMBER_FLAG_POINTER | PMEMBER_FLAG_MARK_8;
    static PClassDataMember s_quad(
        descriptor, PGetType<PRendering::PMeshInstance>(), "m_quadMeshInstance",
        PLINTH_OFFSET_OF(PSpriteCollection, m_quadMeshInstance), kPointer);
    static PClassDataMember s_materialSet(
        descriptor, PGetType<PGeometry::PMaterialSet>(), "m_quadMaterialSet",
        PLINTH_OFFSET_OF(PSpriteCollection, m_quadMaterialSet), PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_max(descriptor, PGetType<uint32_t>(), "m_maxSpriteCount",
                                  PLINTH_OFFSET_OF(PSpriteCollection, m_maxSpriteCount),
                                  PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_current(descriptor, PGetType<uint32_t>(), "m_currentSpriteCount",
                                      PLINTH_OFFSET_OF(PSpriteCollection, m_currentSpriteCount),
                                      PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_segment(
        descriptor, PGetType<PGeometry::PMeshSegment>(), "m_instanceSegment",
        PLINTH_OFFSET_OF(PSpriteCollection, m_instanceSegment), PMEMBER_FLAG_MARK_8);
    static PClassDataMember s_atlas(descriptor, PRendering::GetTexture2DType(), "m_textureAtlas",
                                    PLINTH_OFFSET_OF(PSpriteCollection, m_textureAtlas), kPointer);
    static PClassDataMember s_sprites(descriptor, PGetType<PSpriteAttributes>(), "m_sprites",
                                      PLINTH_OFFSET_OF(PSpriteCollection, m_sprites), kPointer);
    static PClassDataMember s_material(descriptor, PGetType<PRendering::PMaterial>(), "m_material",
                                       PLINTH_OFFSET_OF(PSpriteCollection, m_material), kPointer);
    static PClassDataMember s_next(descriptor, PGetType<uint32_t>(), "m_nextAvailableSpriteID",
                                   PLINTH_OFFSET_OF(PSpriteCollection, m_nextAvailableSpriteID),
                                   PMEMBER_FLAG_MARK_8);
    static PClassDataMemberPlinthArray<uint32_t, 4> s_indexMap(
        descriptor, "m_indexMap", PLINTH_OFFSET_OF(PSpriteCollection, m_indexMap),
        PMEMBER_FLAG_MARK_8, "PArray<PUInt32>");

// Each method gets a static callable member under the given script name and a static caller bound
// to it.
#define PLINTH_SPRITE_METHOD(name, method)                                            \
    static PClassCallableMember s_##name(descriptor, #name, 0, PMEMBER_LIST_METHODS); \
    static PMethodCallerConcrete s_##name##Caller(method);                            \
    s_##name.m_caller = &s_##name##Caller
    PLINTH_SPRITE_METHOD(setPosition, &PSpriteCollection::setPosition);
    PLINTH_SPRITE_METHOD(setRotation, &PSpriteCollection::setRotation);
    PLINTH_SPRITE_METHOD(setSpriteSize, &PSpriteCollection::setSpriteSize);
    PLINTH_SPRITE_METHOD(setDepth, &PSpriteCollection::setDepth);
    PLINTH_SPRITE_METHOD(setSpriteTextureSize, &PSpriteCollection::setSpriteTextureSize);
    PLINTH_SPRITE_METHOD(setSpriteTextureOrigin, &PSpriteCollection::setSpriteTextureOrigin);
    PLINTH_SPRITE_METHOD(setSpriteTextureSizeNormalized,
                         &PSpriteCollection::setSpriteTextureSizeNormalized);
    PLINTH_SPRITE_METHOD(setSpriteTextureOriginNormalized,
                         &PSpriteCollection::setSpriteTextureOriginNormalized);
    PLINTH_SPRITE_METHOD(setSpriteAttributes, &PSpriteCollection::setSpriteAttributes);
    PLINTH_SPRITE_METHOD(getMaxSpriteCount, &PSpriteCollection::getMaxSpriteCount);
    PLINTH_SPRITE_METHOD(getCurrentSpriteCount, &PSpriteCollection::getCurrentSpriteCount);
    PLINTH_SPRITE_METHOD(setBufferCount, &PSpriteCollection::setBufferCount);
    PLINTH_SPRITE_METHOD(unmap, &PSpriteCollection::unmap);
    PLINTH_SPRITE_METHOD(map, &PSpriteCollection::map);
    PLINTH_SPRITE_METHOD(removeAllSprites, &PSpriteCollection::removeAllSprites);
    PLINTH_SPRITE_METHOD(removeSprite, &PSpriteCollection::removeSprite);
    PLINTH_SPRITE_METHOD(isInCollection, &PSpriteCollection::isInCollection);
    // Scripts call addSprite but reach addSpriteForScript, which returns the id, or -1 or -2, as
    // an integer.
    PLINTH_SPRITE_METHOD(addSprite, &PSpriteCollection::addSpriteForScript);
#undef PLINTH_SPRITE_METHOD
    descriptor->addToNamespace();
}

}  // namespace Plinth::PSprite
