#include "sprite/PlinthSpriteAtlas.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "rendering/PlinthResourceAccess.h"

namespace Plinth::PSprite
{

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
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(PSubTextureInfo, m_name), 0);
    static PClassDataMember s_u(descriptor, PGetType<float>(), "m_uOrigin",
                                PLINTH_OFFSET_OF(PSubTextureInfo, m_uOrigin), 0);
    static PClassDataMember s_v(descriptor, PGetType<float>(), "m_vOrigin",
                                PLINTH_OFFSET_OF(PSubTextureInfo, m_vOrigin), 0);
    static PClassDataMember s_w(descriptor, PGetType<float>(), "m_textureSizeX",
                                PLINTH_OFFSET_OF(PSubTextureInfo, m_textureSizeX), 0);
    static PClassDataMember s_h(descriptor, PGetType<float>(), "m_textureSizeY",
                                PLINTH_OFFSET_OF(PSubTextureInfo, m_textureSizeY), 0);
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
    static PClassDataMember s_texture(descriptor, PRendering::GetTexture2DType(), "m_texture",
                                      PLINTH_OFFSET_OF(PTextureAtlasInfo, m_texture),
                                      PMEMBER_FLAG_POINTER);
    static PClassDataMemberPlinthArray<PSubTextureInfo, 4> s_subTextures(
        descriptor, "m_subTextures", PLINTH_OFFSET_OF(PTextureAtlasInfo, m_subTextures), 0,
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
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(PSpriteAnimationInfo, m_name), 0);
    static PClassDataMember s_atlas(descriptor, PGetType<PTextureAtlasInfo>(), "m_textureAtlasInfo",
                                    PLINTH_OFFSET_OF(PSpriteAnimationInfo, m_textureAtlasInfo),
                                    PMEMBER_FLAG_POINTER);
    static PClassDataMemberPlinthArray<uint32_t, 4> s_ids(
        descriptor, "m_subTextureIDs", PLINTH_OFFSET_OF(PSpriteAnimationInfo, m_subTextureIDs), 0,
        "PArray<PUInt32>");
    static PClassCallableMember s_add(descriptor, "addSubTextureID", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_addCaller(&PSpriteAnimationInfo::addSubTextureID);
    s_add.m_caller = &s_addCaller;
    static PClassCallableMember s_setName(descriptor, "setName", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_setNameCaller(&PSpriteAnimationInfo::setName);
    s_setName.m_caller = &s_setNameCaller;
    static PClassCallableMember s_count(descriptor, "getSubTextureCount", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_countCaller(&PSpriteAnimationInfo::getSubTextureCount);
    s_count.m_caller = &s_countCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PSprite
