// The area sets of the game's assets: one per sprite cluster, each holding the
// atlas it found, the named sprites (sub-texture ids of that atlas, -1 when
// not found) and animations (null when not found) that one world layer or
// the radar draws with, and the quad mesh and sprite effect the set was
// initialised with. Names are matched exactly against the cluster's
// PSpriteAnimationInfo objects. An animation whose atlas is missing, which
// has no frames, or whose frames lie outside its atlas is reported and
// counts as not found, so that a bad file fails validation here rather than
// reading outside an atlas later.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PGeometry
{
class PMesh;
}

namespace Plinth::PRendering
{
class PEffectVariant;
}

namespace Plinth::PSprite
{
struct PSpriteAnimationInfo;
struct PTextureAtlasInfo;
}  // namespace Plinth::PSprite

namespace assets::game
{

using SpriteAnimationInfo = Plinth::PSprite::PSpriteAnimationInfo;

// What every area set keeps.
struct AreaSetBase
{
    Plinth::PGeometry::PMesh* mesh = nullptr;
    Plinth::PRendering::PEffectVariant* effect = nullptr;
    Plinth::PSprite::PTextureAtlasInfo* atlas = nullptr;
};

class Boss : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);

    int32_t leftBackgroundId = -1;
    int32_t rightBackgroundId = -1;
};

class Gamma : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);

    int32_t backgroundId = -1;
};

class Outpost : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);

    SpriteAnimationInfo* fuelGaugeAnimation = nullptr;
    int32_t leftBackgroundId = -1;
    SpriteAnimationInfo* refineryConveyorAnimation = nullptr;
    SpriteAnimationInfo* repairArmAnimation = nullptr;
    int32_t rightBackgroundId = -1;
    SpriteAnimationInfo* shopBeltsAnimation = nullptr;
    SpriteAnimationInfo* shopDoorAnimation = nullptr;
};

class Radar : public AreaSetBase
{
public:
    static constexpr uint32_t kCharacterCount = 10;
    static constexpr uint32_t kTileTypeCount = 12;

    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);

    int32_t backgroundId = -1;
    int32_t characterIds[kCharacterCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t tileTypeIds[kTileTypeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class Surface : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);

    SpriteAnimationInfo* fuelGaugeAnimation = nullptr;
    int32_t fuelStationId = -1;
    int32_t leftBackgroundId = -1;
    SpriteAnimationInfo* refineryConveyorAnimation = nullptr;
    SpriteAnimationInfo* refineryFurnaceAnimation = nullptr;
    int32_t refineryStationId = -1;
    SpriteAnimationInfo* repairStationAnimation = nullptr;
    int32_t rightBackgroundId = -1;
    SpriteAnimationInfo* shopBeltsAnimation = nullptr;
    SpriteAnimationInfo* shopDoorAnimation = nullptr;
    int32_t shopStationId = -1;
};

class Space : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);
};

class Tiles : public AreaSetBase
{
public:
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect,
                               Plinth::PCluster* cluster);
};

}  // namespace assets::game
