/*
 * Registers reflection data for three sprite types with the type registry. These are a
 * sub-texture's name, texture origin and size; a texture atlas with a texture pointer and an array
 * of sub-textures; and a sprite animation with a name, an atlas pointer and a list of sub-texture
 * ids. Each DeclareMembers fetches the class descriptor, registers it, declares the members, and
 * adds the descriptor to its namespace last. The animation also exposes addSubTextureID, setName
 * and getSubTextureCount to scripts.
 */
#include "sprite/PlinthSpriteAtlas.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "rendering/PlinthResourceAccess.h"

namespace Plinth::PSprite
{

// Returns the array's own result, so a failed growth reaches the caller.
PResult PSpriteAnimationInfo::addSubTextureID(uint32_t id)
{
    return m_subTextureIDs.add(id);
}

void PSpriteAnimationInfo::setName(const char* text)
{
    m_name.set(text);
}

PClassDescriptor* PSubTextureInfo::GetClassDescriptor()
{
    return PRegisterClass<PSubTextureInfo, PClassDescriptorConcrete, PBase>("PSubTextureInfo");
}

void PSubTextureInfo::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PSubTextureInfo, PString, m_name);
    PLINTH_MEMBER(PSubTextureInfo, float, m_uOrigin);
    PLINTH_MEMBER(PSubTextureInfo, float, m_vOrigin);
    PLINTH_MEMBER(PSubTextureInfo, float, m_textureSizeX);
    PLINTH_MEMBER(PSubTextureInfo, float, m_textureSizeY);
    descriptor->addToNamespace();
}

PClassDescriptor* PTextureAtlasInfo::GetClassDescriptor()
{
    return PRegisterClass<PTextureAtlasInfo, PClassDescriptorConcrete, PBase>("PTextureAtlasInfo");
}

void PTextureAtlasInfo::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The type comes from GetTexture2DType and the member is flagged as a pointer. As a
    // function-local static it is built once, however often DeclareMembers runs.
    static PClassDataMember s_texture(descriptor, PRendering::GetTexture2DType(), "m_texture",
                                      PLINTH_OFFSET_OF(PTextureAtlasInfo, m_texture),
                                      PMEMBER_FLAG_POINTER);
    PLINTH_ARRAY_MEMBER(PTextureAtlasInfo, PSubTextureInfo, 4, m_subTextures,
                        "PArray<PSubTextureInfo>");
    descriptor->addToNamespace();
}

PClassDescriptor* PSpriteAnimationInfo::GetClassDescriptor()
{
    return PRegisterClass<PSpriteAnimationInfo, PClassDescriptorConcrete, PBase>(
        "PSpriteAnimationInfo");
}

void PSpriteAnimationInfo::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PSpriteAnimationInfo, PString, m_name);
    PLINTH_POINTER_MEMBER(PSpriteAnimationInfo, PTextureAtlasInfo, m_textureAtlasInfo);
    PLINTH_ARRAY_MEMBER(PSpriteAnimationInfo, uint32_t, 4, m_subTextureIDs, "PArray<PUInt32>");
    // Each script method pairs a static callable member, under the name scripts call, with a
    // static caller bound to the C++ method. The caller is attached once both exist.
    static PClassCallableMember s_add(descriptor, "addSubTextureID", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_addCaller(&PSpriteAnimationInfo::addSubTextureID);
    s_add.m_caller = &s_addCaller;
    static PClassCallableMember s_setName(descriptor, "setName", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_setNameCaller(&PSpriteAnimationInfo::setName);
    s_setName.m_caller = &s_setNameCaller;
    static PClassCallableMember s_count(descriptor, "getSubTextureCount", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_countCaller(&PSpriteAnimationInfo::getSubTextureCount);
    s_count.m_caller = &s_countCaller;
    // Added to the namespace only after every member and method is declared.
    descriptor->addToNamespace();
}

}  // namespace Plinth::PSprite
