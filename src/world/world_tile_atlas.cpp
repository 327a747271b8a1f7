// The tile atlas's frame table: for each sprite with art, its first frame in
// each of the four zones and its number of variants.

#include <array>
#include <cstdint>

#include "src/world/world_tile_map.h"

namespace world
{
namespace
{

// Marks a zone with no frame for a sprite; only row 0 uses it, for zones 1 to 3 of sprite 0.
constexpr uint16_t kNone = 0xFFFF;
// Sprite ids are valid from 0 to 1023, and this also sizes kRowOfSprite.
constexpr uint32_t kSpriteIdCount = 1024;
constexpr uint32_t kZoneCount = 4;

// One sprite's frames: for a sprite with n variants, the frames of zone z run from firstFrame[z]
// to firstFrame[z] + n - 1.
struct AtlasRow
{
    uint16_t spriteId;
    std::array<uint16_t, kZoneCount> firstFrame;  // per zone; kNone = no art there
    uint16_t variantCount;
};

// Sprites with art, ascending. After sprite 0, each takes 4 x variantCount
// frames, zone by zone; the frames run from 1 to 660. Every other sprite id,
// 255 among them, has no frame in any zone.
// clang-format off
constexpr AtlasRow kAtlasRows[] = {
    {0, {0, kNone, kNone, kNone}, 1},  // 0
    {1, {1, 5, 9, 13}, 4},  // 1
    {16, {17, 22, 27, 32}, 5},  // 2
    {17, {37, 38, 39, 40}, 1},  // 3
    {18, {41, 42, 43, 44}, 1},  // 4
    {25, {45, 46, 47, 48}, 1},  // 5
    {26, {49, 50, 51, 52}, 1},  // 6
    {27, {53, 54, 55, 56}, 1},  // 7
    {28, {57, 58, 59, 60}, 1},  // 8
    {29, {61, 62, 63, 64}, 1},  // 9
    {35, {65, 66, 67, 68}, 1},  // 10
    {36, {69, 70, 71, 72}, 1},  // 11
    {37, {73, 74, 75, 76}, 1},  // 12
    {38, {77, 78, 79, 80}, 1},  // 13
    {39, {81, 82, 83, 84}, 1},  // 14
    {40, {85, 86, 87, 88}, 1},  // 15
    {41, {89, 90, 91, 92}, 1},  // 16
    {80, {93, 94, 95, 96}, 1},  // 17
    {81, {97, 98, 99, 100}, 1},  // 18
    {82, {101, 102, 103, 104}, 1},  // 19
    {83, {105, 106, 107, 108}, 1},  // 20
    {84, {109, 110, 111, 112}, 1},  // 21
    {85, {113, 114, 115, 116}, 1},  // 22
    {86, {117, 118, 119, 120}, 1},  // 23
    {87, {121, 122, 123, 124}, 1},  // 24
    {88, {125, 126, 127, 128}, 1},  // 25
    {89, {129, 130, 131, 132}, 1},  // 26
    {90, {133, 134, 135, 136}, 1},  // 27
    {91, {137, 138, 139, 140}, 1},  // 28
    {100, {141, 142, 143, 144}, 1},  // 29
    {101, {145, 146, 147, 148}, 1},  // 30
    {102, {149, 150, 151, 152}, 1},  // 31
    {103, {153, 154, 155, 156}, 1},  // 32
    {104, {157, 158, 159, 160}, 1},  // 33
    {105, {161, 162, 163, 164}, 1},  // 34
    {106, {165, 166, 167, 168}, 1},  // 35
    {107, {169, 170, 171, 172}, 1},  // 36
    {108, {173, 174, 175, 176}, 1},  // 37
    {109, {177, 178, 179, 180}, 1},  // 38
    {110, {181, 182, 183, 184}, 1},  // 39
    {111, {185, 186, 187, 188}, 1},  // 40
    {112, {189, 190, 191, 192}, 1},  // 41
    {113, {193, 194, 195, 196}, 1},  // 42
    {114, {197, 198, 199, 200}, 1},  // 43
    {115, {201, 202, 203, 204}, 1},  // 44
    {116, {205, 206, 207, 208}, 1},  // 45
    {117, {209, 210, 211, 212}, 1},  // 46
    {118, {213, 214, 215, 216}, 1},  // 47
    {119, {217, 218, 219, 220}, 1},  // 48
    {120, {221, 222, 223, 224}, 1},  // 49
    {121, {225, 226, 227, 228}, 1},  // 50
    {122, {229, 230, 231, 232}, 1},  // 51
    {123, {233, 234, 235, 236}, 1},  // 52
    {124, {237, 238, 239, 240}, 1},  // 53
    {125, {241, 242, 243, 244}, 1},  // 54
    {126, {245, 246, 247, 248}, 1},  // 55
    {127, {249, 250, 251, 252}, 1},  // 56
    {128, {253, 254, 255, 256}, 1},  // 57
    {129, {257, 258, 259, 260}, 1},  // 58
    {130, {261, 262, 263, 264}, 1},  // 59
    {131, {265, 266, 267, 268}, 1},  // 60
    {132, {269, 270, 271, 272}, 1},  // 61
    {257, {273, 276, 279, 282}, 3},  // 62
    {258, {285, 286, 287, 288}, 1},  // 63
    {259, {289, 292, 295, 298}, 3},  // 64
    {260, {301, 303, 305, 307}, 2},  // 65
    {261, {309, 310, 311, 312}, 1},  // 66
    {262, {313, 314, 315, 316}, 1},  // 67
    {263, {317, 318, 319, 320}, 1},  // 68
    {264, {321, 322, 323, 324}, 1},  // 69
    {265, {325, 329, 333, 337}, 4},  // 70
    {266, {341, 342, 343, 344}, 1},  // 71
    {267, {345, 346, 347, 348}, 1},  // 72
    {268, {349, 350, 351, 352}, 1},  // 73
    {269, {353, 354, 355, 356}, 1},  // 74
    {270, {357, 359, 361, 363}, 2},  // 75
    {271, {365, 368, 371, 374}, 3},  // 76
    {272, {377, 380, 383, 386}, 3},  // 77
    {273, {389, 392, 395, 398}, 3},  // 78
    {274, {401, 402, 403, 404}, 1},  // 79
    {275, {405, 407, 409, 411}, 2},  // 80
    {276, {413, 415, 417, 419}, 2},  // 81
    {277, {421, 423, 425, 427}, 2},  // 82
    {278, {429, 430, 431, 432}, 1},  // 83
    {279, {433, 434, 435, 436}, 1},  // 84
    {280, {437, 438, 439, 440}, 1},  // 85
    {281, {441, 442, 443, 444}, 1},  // 86
    {282, {445, 446, 447, 448}, 1},  // 87
    {283, {449, 450, 451, 452}, 1},  // 88
    {284, {453, 454, 455, 456}, 1},  // 89
    {285, {457, 458, 459, 460}, 1},  // 90
    {286, {461, 462, 463, 464}, 1},  // 91
    {287, {465, 466, 467, 468}, 1},  // 92
    {288, {469, 470, 471, 472}, 1},  // 93
    {289, {473, 474, 475, 476}, 1},  // 94
    {290, {477, 481, 485, 489}, 4},  // 95
    {291, {493, 497, 501, 505}, 4},  // 96
    {292, {509, 513, 517, 521}, 4},  // 97
    {293, {525, 526, 527, 528}, 1},  // 98
    {294, {529, 530, 531, 532}, 1},  // 99
    {295, {533, 534, 535, 536}, 1},  // 100
    {296, {537, 538, 539, 540}, 1},  // 101
    {297, {541, 542, 543, 544}, 1},  // 102
    {298, {545, 546, 547, 548}, 1},  // 103
    {299, {549, 550, 551, 552}, 1},  // 104
    {300, {553, 555, 557, 559}, 2},  // 105
    {301, {561, 563, 565, 567}, 2},  // 106
    {302, {569, 571, 573, 575}, 2},  // 107
    {347, {577, 578, 579, 580}, 1},  // 108
    {361, {581, 582, 583, 584}, 1},  // 109
    {362, {585, 586, 587, 588}, 1},  // 110
    {363, {589, 590, 591, 592}, 1},  // 111
    {384, {593, 594, 595, 596}, 1},  // 112
    {385, {597, 598, 599, 600}, 1},  // 113
    {386, {601, 602, 603, 604}, 1},  // 114
    {387, {605, 606, 607, 608}, 1},  // 115
    {388, {609, 610, 611, 612}, 1},  // 116
    {389, {613, 614, 615, 616}, 1},  // 117
    {390, {617, 618, 619, 620}, 1},  // 118
    {391, {621, 622, 623, 624}, 1},  // 119
    {392, {625, 626, 627, 628}, 1},  // 120
    {393, {629, 630, 631, 632}, 1},  // 121
    {394, {633, 634, 635, 636}, 1},  // 122
    {395, {637, 638, 639, 640}, 1},  // 123
    {396, {641, 642, 643, 644}, 1},  // 124
    {859, {645, 646, 647, 648}, 1},  // 125
    {873, {649, 650, 651, 652}, 1},  // 126
    {874, {653, 654, 655, 656}, 1},  // 127
    {875, {657, 658, 659, 660}, 1},  // 128
};
// clang-format on
constexpr uint32_t kAtlasRowCount = 129;
static_assert(std::size(kAtlasRows) == kAtlasRowCount);

// Checks the layout rule on the rows above.
constexpr bool rowsFollowTheLayout()
{
    // Row 0 is skipped, since sprite 0 sits at frame 0 and only in zone 0; the packed frames start
    // at 1.
    uint32_t nextFrame = 1;
    for (uint32_t row = 1; row < kAtlasRowCount; ++row)
    {
        const AtlasRow& entry = kAtlasRows[row];
        // Ids must rise strictly, which also keeps two rows from sharing a sprite id. They must
        // also stay below kSpriteIdCount, so that buildRowOfSprite can index its array with them.
        if (entry.spriteId <= kAtlasRows[row - 1].spriteId || entry.spriteId >= kSpriteIdCount)
        {
            return false;
        }
        for (uint32_t zone = 0; zone < kZoneCount; ++zone)
        {
            // A sprite's zones sit side by side, each variantCount wide. Sprite 16 comes after
            // sprite 1's 16 frames, so nextFrame is 17 and its five-variant zones start at 17, 22,
            // 27 and 32.
            if (entry.firstFrame[zone] != nextFrame + zone * entry.variantCount)
            {
                return false;
            }
        }
        // For sprite 16 this moves nextFrame from 17 to 37.
        nextFrame += kZoneCount * entry.variantCount;
    }
    // 661 is one past the last frame, 660, so a row dropped, added or resized anywhere fails the
    // static_assert.
    return nextFrame == 661;
}
static_assert(rowsFollowTheLayout());

constexpr uint8_t kNoRow = 0xFF;
// kNoRow must stay above every row index, or a real row would read as no art; 129 rows fit in a
// uint8_t under 0xFF.
static_assert(kAtlasRowCount < kNoRow);

// Row of each sprite id, or kNoRow.
constexpr std::array<uint8_t, kSpriteIdCount> buildRowOfSprite()
{
    std::array<uint8_t, kSpriteIdCount> rowOfSprite{};
    // Ids absent from kAtlasRows keep kNoRow, and the strictly rising ids checked above mean no
    // entry is written twice.
    rowOfSprite.fill(kNoRow);
    for (uint32_t row = 0; row < kAtlasRowCount; ++row)
    {
        rowOfSprite[kAtlasRows[row].spriteId] = static_cast<uint8_t>(row);
    }
    return rowOfSprite;
}
// The table is built at compile time, so the lookup in tileAtlasFrame is a single array read.
constexpr std::array<uint8_t, kSpriteIdCount> kRowOfSprite = buildRowOfSprite();

}  // namespace

// Maps a sprite, zone and variant to a frame index in the atlas, returning frame 1 for anything it
// cannot place.
uint32_t tileAtlasFrame(int32_t spriteId, uint32_t zone, uint32_t variant)
{
    // Sprite ids and zones come from save files and the game movie: anything
    // outside the table is drawn with the no-art frame.
    constexpr uint32_t kNoArtFrame = 1;
    // A negative id becomes a value of at least 2^31 here, so the single bound test against
    // kSpriteIdCount also rejects it.
    const uint32_t sprite = static_cast<uint32_t>(spriteId);
    // The order of the tests matters: kRowOfSprite is read only once sprite is known to be below
    // 1024.
    if (sprite >= kSpriteIdCount || zone >= kZoneCount || kRowOfSprite[sprite] == kNoRow)
    {
        // kNoArtFrame is also the first zone-0 frame of sprite 1 in the table.
        return kNoArtFrame;
    }
    const AtlasRow& entry = kAtlasRows[kRowOfSprite[sprite]];
    // Reached only for sprite 0 in zones 1 to 3, the one row with kNone entries.
    if (entry.firstFrame[zone] == kNone)
    {
        return kNoArtFrame;
    }
    // Any variant wraps into the sprite's range, and every row's variantCount is at least 1, so
    // the modulo is defined. For example, sprite 16, zone 1, variant 7 gives 22 + 7 % 5 = 24, and
    // sprite 0 in zone 0 always gives frame 0.
    return entry.firstFrame[zone] + variant % entry.variantCount;
}

}  // namespace world
