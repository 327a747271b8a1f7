/*
 * Binds each game area's asset set to the pictures of a cluster: it takes the cluster's first
 * texture atlas, then matches every sprite animation in the cluster by name against a table of
 * lookups that the set builds, writing sprite ids, id lists or animation pointers into the set's
 * fields. Each set's initialize first resets those fields to -1 or null, stores the mesh and
 * effect through Keep, then hands its fixed texts and lookups to InitializeAreaSet. That function
 * fails when a field is still at its reset value, so the reset must come before it.
 */
#include "src/assets/assets_area_sets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "src/assets/assets_base.h"

namespace assets::game
{

namespace
{

using Plinth::PRINT_ERROR;
using Plinth::PRINT_WARNING;
using Plinth::PSprite::PSpriteAnimationInfo;
using Plinth::PSprite::PTextureAtlasInfo;

constexpr const char* kReportUnit = "src\\assets\\assets_area_sets";

// One name a set looks up, in validation order. Exactly one of id,
// animation and list is set.
struct Lookup
{
    // Compared with strcmp against each animation's name. Match stops at the first lookup with
    // that name, so a second lookup with the same name is never filled.
    const char* name;
    // Receives the matched animation's first frame; -1 after the search means not found.
    int32_t* id = nullptr;
    // Receives the address of the cluster's animation object itself.
    SpriteAnimationInfo** animation = nullptr;
    // The caller's array of listSize entries, filled from the animation's frames in frame order;
    // entries left at -1 are reported one by one.
    int32_t* list = nullptr;
    uint32_t listSize = 0;
    // The validation line; for a list, with %d for the entry.
    const char* missing = nullptr;
    // A list's warning when its id count differs from its size.
    const char* countWarning = nullptr;
};

// The fixed messages of one set, built once as a static inside each initialize.
struct SetTexts
{
    // The prefix of the set's own lines ("Game Surface Assets").
    const char* title;
    // Passed as the function name of the error reports for a missing atlas (initializeName) and
    // for failed validation (validateName).
    const char* initializeName;
    const char* validateName;
    // Reported when the cluster has no atlas; it ends the initialisation with PE_NOT_FOUND.
    const char* atlasMessage;
    // Null: the set prints nothing for an animation it does not look up.
    const char* unexpectedAnimation;
    // Reported once after every missing line has been printed. Space and Tiles leave it null and
    // never reach it, because they pass no lookups.
    const char* failure;
};

// Whether every frame of an animation shows a sub-texture of atlas (the
// set's own for sprite ids and lists, the animation's for an animation);
// prints what is wrong otherwise.
bool FramesLieInAtlas(const SetTexts& texts, const PSpriteAnimationInfo& animation,
                      const PTextureAtlasInfo* atlas)
{
    const char* name = animation.m_name.c_str();
    if (atlas == nullptr)
    {
        Plinth::Print(PRINT_ERROR, "%s: animation \"%s\" in _cluster has no texture atlas.\n",
                      texts.title, name);
        return false;
    }
    // An animation with no frames is rejected, which keeps the read of frame 0 for a sprite-id
    // lookup in range.
    if (animation.getSubTextureCount() == 0)
    {
        Plinth::Print(PRINT_ERROR, "%s: animation \"%s\" in _cluster has no frames.\n", texts.title,
                      name);
        return false;
    }
    // Every frame is checked, even for a sprite-id lookup that keeps only frame 0. With an atlas
    // of 12 pictures, ids 0 to 11 pass and 12 fails.
    const uint32_t pictures = atlas->m_subTextures.getCount();
    for (uint32_t i = 0; i < animation.getSubTextureCount(); ++i)
    {
        if (animation.m_subTextureIDs[i] >= pictures)
        {
            Plinth::Print(PRINT_ERROR,
                          "%s: animation \"%s\" in _cluster shows sub-texture %u, outside its "
                          "atlas of %u.\n",
                          texts.title, name, animation.m_subTextureIDs[i], pictures);
            return false;
        }
    }
    return true;
}

// Offers one animation to the lookups. An animation lookup checks the frames against the
// animation's own atlas, while ids and lists check them against the set's atlas. A rejected
// animation leaves its field at the reset value, so validation later reports it as missing.
void Match(const SetTexts& texts, std::vector<Lookup>& lookups, PSpriteAnimationInfo& animation,
           const PTextureAtlasInfo* atlas)
{
    const char* name = animation.m_name.c_str();
    for (Lookup& lookup : lookups)
    {
        // A null name matches no lookup and ends in the unexpected-animation warning.
        if (name == nullptr || std::strcmp(name, lookup.name) != 0)
        {
            continue;
        }
        if (lookup.animation != nullptr)
        {
            if (FramesLieInAtlas(texts, animation, animation.m_textureAtlasInfo))
            {
                *lookup.animation = &animation;
            }
            // Returns whether or not the frames passed, so a rejected animation never reaches a
            // later lookup or the unexpected warning.
            return;
        }
        if (!FramesLieInAtlas(texts, animation, atlas))
        {
            return;
        }
        if (lookup.id != nullptr)
        {
            *lookup.id = int32_t(animation.m_subTextureIDs[0]);
            return;
        }
        const uint32_t count = animation.getSubTextureCount();
        // A count mismatch only warns; the copy below still takes min(count, listSize). With
        // listSize 8: 10 frames fill all 8 entries, while 6 frames fill entries 0 to 5 and leave 6
        // and 7 at -1, which validation reports as missing.
        if (count != lookup.listSize)
        {
            Plinth::Print(PRINT_WARNING, "%s", lookup.countWarning);
        }
        for (uint32_t i = 0; i < std::min(count, lookup.listSize); ++i)
        {
            lookup.list[i] = int32_t(animation.m_subTextureIDs[i]);
        }
        return;
    }
    // Reached only when no lookup carries this name; a set with a null text accepts other
    // animations silently.
    if (texts.unexpectedAnimation != nullptr)
    {
        Plinth::Print(PRINT_WARNING, "%s", texts.unexpectedAnimation);
    }
}

// Steps 2 to 5 of every set's initialisation, after its fields were reset.
Plinth::PResult InitializeAreaSet(AreaSetBase& set, const SetTexts& texts,
                                  std::vector<Lookup> lookups, Plinth::PCluster* cluster)
{
    // The first atlas found becomes the set's atlas for every sprite-id and list lookup.
    set.atlas = FindFirst<PTextureAtlasInfo>(cluster);
    if (set.atlas == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, texts.initializeName, "%s", texts.atlasMessage);
        return Plinth::PE_NOT_FOUND;
    }
    // A set without lookups needs only an atlas (Space, Tiles).
    if (lookups.empty())
    {
        return Plinth::PE_NO_ERROR;
    }

    // Every animation in the cluster is offered to the lookups. The result depends on the order of
    // iteration only when the same name appears twice, because a later animation with that name
    // overwrites the earlier one.
    for (Plinth::PClusterObjectIterator it(*cluster, PSpriteAnimationInfo::GetClassDescriptor());
         !it.isDone(); it.advance())
    {
        Match(texts, lookups, *Plinth::PFromBase<PSpriteAnimationInfo>(it.getObject()), set.atlas);
    }

    // Validation keeps going after the first miss, so all missing pictures are printed before the
    // single failure report.
    bool valid = true;
    for (const Lookup& lookup : lookups)
    {
        if (lookup.list != nullptr)
        {
            for (uint32_t i = 0; i < lookup.listSize; ++i)
            {
                if (lookup.list[i] == -1)
                {
                    // A list's missing text is a format with %d for the entry's index. The other
                    // texts are printed through "%s", so a stray % in them is harmless.
                    Plinth::Print(PRINT_ERROR, lookup.missing, int(i));
                    valid = false;
                }
            }
        }
        else if ((lookup.id != nullptr && *lookup.id == -1) ||
                 (lookup.animation != nullptr && *lookup.animation == nullptr))
        {
            Plinth::Print(PRINT_ERROR, "%s", lookup.missing);
            valid = false;
        }
    }
    if (!valid)
    {
        PLINTH_REPORT_ERROR(kReportUnit, texts.validateName, "%s", texts.failure);
        return Plinth::PE_NOT_FOUND;
    }
    return Plinth::PE_NO_ERROR;
}

// Stores what every set keeps from the caller. The atlas is cleared here and found again by
// InitializeAreaSet.
void Keep(AreaSetBase& set, Plinth::PGeometry::PMesh* quadMesh,
          Plinth::PRendering::PEffectVariant* spriteEffect)
{
    set.mesh = quadMesh;
    set.effect = spriteEffect;
    set.atlas = nullptr;
}

// A sprite-id lookup; name must outlive the call to InitializeAreaSet, which the string literals
// used here do.
Lookup SpriteId(const char* name, int32_t* id, const char* missing)
{
    Lookup lookup{name};
    lookup.id = id;
    lookup.missing = missing;
    return lookup;
}

// An animation lookup; the pointer it fills is checked for null during validation.
Lookup Animation(const char* name, SpriteAnimationInfo** animation, const char* missing)
{
    Lookup lookup{name};
    lookup.animation = animation;
    lookup.missing = missing;
    return lookup;
}

}  // namespace

// Two sprite ids from the boss room animations. With no unexpected-animation text, other
// animations in the cluster pass without a warning.
Plinth::PResult Boss::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                 Plinth::PRendering::PEffectVariant* spriteEffect,
                                 Plinth::PCluster* cluster)
{
    leftBackgroundId = -1;
    rightBackgroundId = -1;
    Keep(*this, quadMesh, spriteEffect);
    // Static, so the texts are built on the first call and reused.
    static const SetTexts kTexts = {
        "Game Boss Assets",
        "assets::game::Boss::initialize",
        "assets::game::Boss::validate",
        "Game Boss Assets: failed to find texture atlas info in _cluster.",
        nullptr,
        "Game Boss Assets: failed validation."};
    return InitializeAreaSet(
        *this, kTexts,
        {SpriteId("bossRoomLeft", &leftBackgroundId,
                  "Game Boss Assets: failed to find left boss room background in _cluster.\n"),
         SpriteId("bossRoomRight", &rightBackgroundId,
                  "Game Boss Assets: failed to find right boss room background in _cluster.\n")},
        cluster);
}

// One background id; any other animation name in the cluster prints a warning.
Plinth::PResult Gamma::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                  Plinth::PRendering::PEffectVariant* spriteEffect,
                                  Plinth::PCluster* cluster)
{
    backgroundId = -1;
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Gamma Outpost Assets",
        "assets::game::Gamma::initialize",
        "assets::game::Gamma::validate",
        "Game Gamma Outpost Assets: failed to find texture atlas info in _cluster.",
        "Game Gamma Outpost Assets: encountered an unexpected animation in _cluster.\n",
        "Game Gamma Outpost Assets: failed validation."};
    return InitializeAreaSet(
        *this, kTexts,
        {SpriteId("background", &backgroundId,
                  "Game Gamma Outpost Assets: failed to find background in _cluster.\n")},
        cluster);
}

// Two background ids and five animations. All seven fields are reset before the search, so values
// from an earlier initialisation cannot pass validation.
Plinth::PResult Outpost::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                    Plinth::PRendering::PEffectVariant* spriteEffect,
                                    Plinth::PCluster* cluster)
{
    fuelGaugeAnimation = nullptr;
    leftBackgroundId = -1;
    refineryConveyorAnimation = nullptr;
    repairArmAnimation = nullptr;
    rightBackgroundId = -1;
    shopBeltsAnimation = nullptr;
    shopDoorAnimation = nullptr;
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Outpost Assets",
        "assets::game::Outpost::initialize",
        "assets::game::Outpost::validate",
        "Game Outpost Assets: failed to find texture atlas info in _cluster.",
        "Game Outpost Assets: encountered an unexpected animation in _cluster.\n",
        "Game Outpost Assets: failed validation."};
    return InitializeAreaSet(
        *this, kTexts,
        {SpriteId("backgroundLeft", &leftBackgroundId,
                  "Game Outpost Assets: failed to find left background in _cluster.\n"),
         SpriteId("backgroundRight", &rightBackgroundId,
                  "Game Outpost Assets: failed to find right background in _cluster.\n"),
         Animation("fuelGauge", &fuelGaugeAnimation,
                   "Game Outpost Assets: failed to find fuel gauge animation in _cluster.\n"),
         Animation("refineryConveyor", &refineryConveyorAnimation,
                   "Game Outpost Assets: failed to find refinery conveyor animation in "
                   "_cluster.\n"),
         Animation("repairArm", &repairArmAnimation,
                   "Game Outpost Assets: failed to find repair arm animation in _cluster.\n"),
         Animation("shopBelts", &shopBeltsAnimation,
                   "Game Outpost Assets: failed to find shop belts animation in _cluster.\n"),
         Animation("shopDoor", &shopDoorAnimation,
                   "Game Outpost Assets: failed to find shop door animation in _cluster.\n")},
        cluster);
}

Plinth::PResult Radar::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                  Plinth::PRendering::PEffectVariant* spriteEffect,
                                  Plinth::PCluster* cluster)
{
    backgroundId = -1;
    // Every list entry starts at -1, so an entry that no frame fills is reported as missing.
    std::fill(std::begin(characterIds), std::end(characterIds), -1);
    std::fill(std::begin(tileTypeIds), std::end(tileTypeIds), -1);
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Radar Assets",
        "assets::game::Radar::initialize",
        "assets::game::Radar::validate",
        "Game Radar Assets: failed to find texture atlas info in _cluster.\n",
        "Game Radar Assets: encountered an unexpected animation in _cluster.\n",
        "Game Radar Assets: failed validation."};
    // List lookups are built field by field, since only sprite ids and animations have helper
    // functions.
    Lookup characters{"characters"};
    characters.list = characterIds;
    characters.listSize = kCharacterCount;
    characters.missing = "Game Radar Assets: failed to find character %d in _cluster.\n";
    characters.countWarning =
        "Game Radar Assets: encountered an unexpected number of characters in _cluster.\n";
    Lookup tileTypes{"tileTypes"};
    tileTypes.list = tileTypeIds;
    tileTypes.listSize = kTileTypeCount;
    tileTypes.missing = "Game Radar Assets: failed to find tile type %d in _cluster.\n";
    tileTypes.countWarning =
        "Game Radar Assets: encountered an unexpected number of tile types in _cluster.\n";
    // Validation prints in this order: the background, then each missing character, then each
    // missing tile type.
    return InitializeAreaSet(
        *this, kTexts,
        {SpriteId("background", &backgroundId,
                  "Game Radar Assets: failed to find background in _cluster.\n"),
         characters, tileTypes},
        cluster);
}

// Five sprite ids and six animations; the repair station is an animation here, while in Outpost
// the repair piece is the repair arm.
Plinth::PResult Surface::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                    Plinth::PRendering::PEffectVariant* spriteEffect,
                                    Plinth::PCluster* cluster)
{
    fuelGaugeAnimation = nullptr;
    fuelStationId = -1;
    leftBackgroundId = -1;
    refineryConveyorAnimation = nullptr;
    refineryFurnaceAnimation = nullptr;
    refineryStationId = -1;
    repairStationAnimation = nullptr;
    rightBackgroundId = -1;
    shopBeltsAnimation = nullptr;
    shopDoorAnimation = nullptr;
    shopStationId = -1;
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Surface Assets",
        "assets::game::Surface::initialize",
        "assets::game::Surface::validate",
        "Game Surface Assets: failed to find texture atlas info in _cluster.",
        "Game Surface Assets: encountered an unexpected animation in _cluster.\n",
        "Game Surface Assets: failed validation."};
    return InitializeAreaSet(
        *this, kTexts,
        {SpriteId("backgroundLeft", &leftBackgroundId,
                  "Game Surface Assets: failed to find left background in _cluster.\n"),
         SpriteId("backgroundRight", &rightBackgroundId,
                  "Game Surface Assets: failed to find right background in _cluster.\n"),
         SpriteId("fuelStation", &fuelStationId,
                  "Game Surface Assets: failed to find fuel station in _cluster.\n"),
         SpriteId("refineryStation", &refineryStationId,
                  "Game Surface Assets: failed to find refinery station in _cluster.\n"),
         SpriteId("shopStation", &shopStationId,
                  "Game Surface Assets: failed to find shop station in _cluster.\n"),
         Animation("repairStation", &repairStationAnimation,
                   "Game Surface Assets: failed to find repair station animation in _cluster.\n"),
         Animation("fuelGauge", &fuelGaugeAnimation,
                   "Game Surface Assets: failed to find fuel gauge animation in _cluster.\n"),
         Animation("refineryConveyor", &refineryConveyorAnimation,
                   "Game Surface Assets: failed to find refinery conveyor animation in "
                   "_cluster.\n"),
         Animation("refineryFurnace", &refineryFurnaceAnimation,
                   "Game Surface Assets: failed to find refinery furnace animation in "
                   "_cluster.\n"),
         Animation("shopBelts", &shopBeltsAnimation,
                   "Game Surface Assets: failed to find shop belts animation in _cluster.\n"),
         Animation("shopDoor", &shopDoorAnimation,
                   "Game Surface Assets: failed to find shop door animation in _cluster.\n")},
        cluster);
}

// With no lookups, success needs only an atlas; the null failure text is never used.
Plinth::PResult Space::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                  Plinth::PRendering::PEffectVariant* spriteEffect,
                                  Plinth::PCluster* cluster)
{
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Space Assets",
        "assets::game::Space::initialize",
        "assets::game::Space::validate",
        "Game Space Assets: failed to find texture atlas info in _cluster.",
        nullptr,
        nullptr};
    return InitializeAreaSet(*this, kTexts, {}, cluster);
}

// Like Space, only an atlas is needed and no animation in the cluster is checked.
Plinth::PResult Tiles::initialize(Plinth::PGeometry::PMesh* quadMesh,
                                  Plinth::PRendering::PEffectVariant* spriteEffect,
                                  Plinth::PCluster* cluster)
{
    Keep(*this, quadMesh, spriteEffect);
    static const SetTexts kTexts = {
        "Game Tiles Assets",
        "assets::game::Tiles::initialize",
        "assets::game::Tiles::validate",
        "Game Tiles Assets: failed to find texture atlas info in _cluster.",
        nullptr,
        nullptr};
    return InitializeAreaSet(*this, kTexts, {}, cluster);
}

}  // namespace assets::game
