/*
 * Paints the sample art from code and gathers it into sprite sheets, one for each cluster file the
 * game loads. Each sheet function sets an atlas width and adds pictures in one of three ways:
 * unnamed, by name, or as named lists of frames. The pictures come from a few painters built on
 * Image: machine parts, facility walls, buildings and ground tiles. All variation comes from Hash
 * with fixed seeds, so every build paints the same pictures. SpriteClusters pairs each cluster
 * path with its sheet function, and WriteSpriteCluster encodes a sheet and writes it under the
 * content root.
 */
#include "content/builder/content_sprite_sets.h"

#include <cmath>
#include <map>
#include <utility>

#include "src/world/world_tile_map.h"

namespace content
{

namespace
{

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kBlack = 0x000000FF;

// Ground colours of the four zones, top to bottom.
constexpr uint32_t kZoneGround[4] = {0x8A5A2EFF, 0x7A3B2AFF, 0x4A5468FF, 0x4B3360FF};
// Indexed by zone, like kZoneGround. TileFrame paints each tile's bottom row and right column in
// this colour.
constexpr uint32_t kZoneEdge[4] = {0x5C3A1CFF, 0x4E2418FF, 0x2C3242FF, 0x2D1E3AFF};

// A machine part: a panel with a border and a light whose colour steps with
// the frame, and a bar that moves across it.
Image MachineFrame(uint32_t width, uint32_t height, uint32_t body, uint32_t frame,
                   uint32_t frameCount)
{
    Image image(width, height, body);
    // The speckle seed depends only on the part's size, so every frame of a part carries the same
    // noise. Only the bar and the light change from frame to frame.
    image.speckle(width * 31 + height, 6);
    image.outline(kBlack);
    const uint32_t barWidth = std::max(width / 6, 2u);
    const uint32_t travel = width > barWidth + 4 ? width - barWidth - 4 : 0;
    // The bar steps evenly over the frames, from x 2 to two pixels short of the right edge. For
    // width 60 and 4 frames, barWidth is 10 and travel is 46, giving x 2, 17, 32 and 48. A single
    // frame keeps the bar at 2 and avoids dividing by zero.
    const uint32_t x = 2 + (frameCount > 1 ? travel * frame / (frameCount - 1) : 0);
    image.fillRect(int32_t(x), int32_t(height / 3), int32_t(barWidth), int32_t(height / 3),
                   0xE0E0E0FF);
    // Even frames light green and odd frames amber, with the light centred six pixels in from the
    // top and right.
    const uint32_t light = frame % 2 == 0 ? 0x40FF40FF : 0xFFC040FF;
    image.fillCircle(int32_t(width - 6), 6, 3, light);
    return image;
}

std::vector<Image> MachineFrames(uint32_t width, uint32_t height, uint32_t body,
                                 uint32_t frameCount)
{
    std::vector<Image> frames;
    for (uint32_t frame = 0; frame < frameCount; ++frame)
    {
        frames.push_back(MachineFrame(width, height, body, frame, frameCount));
    }
    return frames;
}

// A facility's wall: a gradient with girders every 150 pixels.
Image Backdrop(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom, uint32_t seed)
{
    Image image(width, height);
    image.fillVerticalGradient(top, bottom);
    image.speckle(seed, 4);
    // Girders 12 pixels wide start every 150 pixels from x 0, so an 1800-wide wall has 12 of them.
    // The girders and the 16-pixel floor strip use the bottom colour mixed 40 and 50 percent
    // toward black.
    for (uint32_t x = 0; x < width; x += 150)
    {
        image.fillRect(int32_t(x), 0, 12, int32_t(height), MixColour(bottom, kBlack, 0.4f));
    }
    image.fillRect(0, int32_t(height) - 16, int32_t(width), 16, MixColour(bottom, kBlack, 0.5f));
    return image;
}

// A building: a block with windows and a roof line.
Image Station(uint32_t width, uint32_t height, uint32_t colour)
{
    // The top fifth stays transparent, with a 6-pixel roof line half-way to black below it.
    // Windows stand every 40 pixels from x 16, as long as a whole 24-pixel window fits. A 300-wide
    // station gets seven windows, the last at x 256.
    Image image(width, height, kClear);
    image.fillRect(0, int32_t(height / 5), int32_t(width), int32_t(height - height / 5), colour);
    image.fillRect(0, int32_t(height / 5), int32_t(width), 6, MixColour(colour, kBlack, 0.5f));
    for (uint32_t x = 16; x + 24 < width; x += 40)
    {
        image.fillRect(int32_t(x), int32_t(height / 2), 24, 20, 0xFFE890FF);
    }
    return image;
}

SpriteSheet OutpostSheet(uint32_t top, uint32_t bottom, uint32_t seed)
{
    SpriteSheet sheet;
    sheet.atlasWidth = 2048;
    sheet.addNamedPicture("backgroundLeft", Backdrop(1800, 400, top, bottom, seed));
    // The right wall runs the gradient the other way and takes the next seed, so the two halves do
    // not repeat the same speckle.
    sheet.addNamedPicture("backgroundRight", Backdrop(1800, 400, bottom, top, seed + 1));
    sheet.addAnimation("fuelGauge", MachineFrames(60, 60, 0x3070C0FF, 4));
    sheet.addAnimation("refineryConveyor", MachineFrames(200, 40, 0x606060FF, 4));
    sheet.addAnimation("repairArm", MachineFrames(120, 120, 0xC08030FF, 4));
    sheet.addAnimation("shopBelts", MachineFrames(200, 40, 0x505090FF, 4));
    sheet.addAnimation("shopDoor", MachineFrames(100, 160, 0x708070FF, 4));
    return sheet;
}

// The tile of a sprite id in a zone: the zone's ground, speckled by the
// sprite, with a mark whose colour and shape the sprite id picks.
Image TileFrame(int32_t spriteId, uint32_t zone, uint32_t variant)
{
    Image image(32, 32, kZoneGround[zone]);
    image.speckle(Hash(uint32_t(spriteId) * 7 + variant), 10);
    image.fillRect(0, 31, 32, 1, kZoneEdge[zone]);
    image.fillRect(31, 0, 1, 32, kZoneEdge[zone]);
    // Sprite ids up to 16 are plain ground. Above that, the id's hash sets the mark's RGB from its
    // top 24 bits, with alpha forced opaque. The hash also picks the shape by h % 3: a disc of
    // radius 7 to 10, a 16-pixel square, or a triangle.
    if (spriteId > 16)
    {
        const uint32_t h = Hash(uint32_t(spriteId));
        const uint32_t mark = (h & 0xFFFFFF00u) | 0xFF;
        if (h % 3 == 0)
        {
            image.fillCircle(16, 16, 7 + int32_t(h % 4), mark);
        }
        else if (h % 3 == 1)
        {
            image.fillRect(8, 8, 16, 16, mark);
        }
        else
        {
            // Row i of the triangle is 2i + 1 pixels wide and centred on x 16. It grows from one
            // pixel at y 4 to 23 pixels, x 5 to 27, at y 15.
            for (int32_t i = 0; i < 12; ++i)
            {
                image.fillRect(16 - i, 4 + i, 2 * i + 1, 1, mark);
            }
        }
    }
    return image;
}

}  // namespace

SpriteSheet TileSheet()
{
    // Sub-texture id = atlas frame: find the sprite and zone of every frame.
    std::map<uint32_t, std::pair<int32_t, uint32_t>> frames;
    for (int32_t spriteId = 1023; spriteId >= 0; --spriteId)
    {
        for (uint32_t zone = 0; zone < 4; ++zone)
        {
            for (uint32_t variant = 0; variant < 4; ++variant)
            {
                // Several combinations may share one frame, and the map keeps the last one
                // written. Since ids run downward, the lowest sprite id wins, and among that id's
                // zones the highest wins.
                frames[world::tileAtlasFrame(spriteId, zone, variant)] = {spriteId, zone};
            }
        }
    }
    SpriteSheet sheet;
    sheet.atlasWidth = 1088;
    // The map is never empty, because the loops insert an entry for every combination. Frames run
    // without gaps from 0 to the largest; those no combination reaches are painted as sprite 0 in
    // zone 0, so sub-texture number and atlas frame stay equal. The frame number goes in as the
    // variant, giving every frame its own speckle.
    uint32_t last = frames.rbegin()->first;
    for (uint32_t frame = 0; frame <= last; ++frame)
    {
        const auto found = frames.find(frame);
        const int32_t spriteId = found != frames.end() ? found->second.first : 0;
        const uint32_t zone = found != frames.end() ? found->second.second : 0;
        sheet.addPicture(TileFrame(spriteId, zone, frame));
    }
    return sheet;
}

SpriteSheet SpaceSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 1200;
    // 0: a strip of sky with stars; 1: the band of the horizon.
    Image sky(1200, 300, 0x050818FF);
    for (uint32_t i = 0; i < 90; ++i)
    {
        const uint32_t h = Hash(i + 11);
        // The hash's low bits give each star's x, its bits from 12 up give y, and its top two bits
        // give a radius of 0 to 3. Radius 0 is a single pixel.
        sky.fillCircle(int32_t(h % 1200), int32_t((h >> 12) % 300), int32_t(h >> 30), 0xE0E8FFFF);
    }
    sheet.addPicture(std::move(sky));
    Image band(600, 600);
    band.fillVerticalGradient(0x0A1030FF, 0xC0683AFF);
    band.fillCircle(180, 360, 60, 0xF0D0A0FF);
    sheet.addPicture(std::move(band));
    return sheet;
}

SpriteSheet SurfaceSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 2048;
    sheet.addNamedPicture("backgroundLeft", Backdrop(1800, 600, 0xC0683AFF, 0x8A5A2EFF, 3));
    sheet.addNamedPicture("backgroundRight", Backdrop(1800, 600, 0xC0683AFF, 0x8A5A2EFF, 4));
    sheet.addNamedPicture("fuelStation", Station(300, 200, 0xB03030FF));
    sheet.addNamedPicture("refineryStation", Station(420, 400, 0x707880FF));
    sheet.addNamedPicture("shopStation", Station(300, 280, 0x3070A0FF));
    sheet.addAnimation("repairStation", MachineFrames(240, 300, 0x909030FF, 2));
    sheet.addAnimation("fuelGauge", MachineFrames(60, 60, 0x3070C0FF, 4));
    sheet.addAnimation("refineryConveyor", MachineFrames(200, 40, 0x606060FF, 4));
    sheet.addAnimation("refineryFurnace", MachineFrames(120, 100, 0xD04010FF, 4));
    sheet.addAnimation("shopBelts", MachineFrames(200, 40, 0x505090FF, 4));
    sheet.addAnimation("shopDoor", MachineFrames(100, 160, 0x708070FF, 4));
    return sheet;
}

SpriteSheet AlphaOutpostSheet()
{
    return OutpostSheet(0x6A4A30FF, 0x3A2818FF, 10);
}

SpriteSheet BetaOutpostSheet()
{
    return OutpostSheet(0x5A3028FF, 0x2A1410FF, 20);
}

SpriteSheet DeltaOutpostSheet()
{
    return OutpostSheet(0x3A4A60FF, 0x1A2030FF, 30);
}

SpriteSheet GammaSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 1100;
    sheet.addNamedPicture("background", Backdrop(1100, 800, 0x305030FF, 0x102010FF, 40));
    return sheet;
}

SpriteSheet BossSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 1500;
    sheet.addNamedPicture("bossRoomLeft", Backdrop(1500, 600, 0x401830FF, 0x100408FF, 50));
    sheet.addNamedPicture("bossRoomRight", Backdrop(1500, 600, 0x100408FF, 0x401830FF, 51));
    return sheet;
}

SpriteSheet RadarSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 256;
    Image panel(143, 107, 0x102018C0);
    panel.outline(0x40C080FF);
    sheet.addNamedPicture("background", std::move(panel));
    // Tile classes: 0 is never drawn; 1 ground, then minerals and hazards.
    constexpr uint32_t kClassColours[12] = {0x000000FF, 0x806040FF, 0xB0B0B0FF, 0xE0C040FF,
                                            0x40E0E0FF, 0xE040E0FF, 0x404040FF, 0xFF4040FF,
                                            0xFF8000FF, 0x80FF40FF, 0xFFFFFFFF, 0x4080FFFF};
    std::vector<Image> classes;
    for (uint32_t colour : kClassColours)
    {
        // One solid 6 × 6 frame per class, in class order, so a class number is also its frame
        // index.
        classes.emplace_back(6, 6, colour);
    }
    sheet.addAnimation("tileTypes", std::move(classes));
    std::vector<Image> characters;
    for (uint32_t i = 0; i < 10; ++i)
    {
        // Each marker is a disc of radius 2 on a clear square, coloured from the hash of its index
        // with alpha forced opaque.
        Image marker(6, 6, kClear);
        marker.fillCircle(3, 3, 2, (Hash(i + 100) & 0xFFFFFF00u) | 0xFF);
        characters.push_back(std::move(marker));
    }
    sheet.addAnimation("characters", std::move(characters));
    return sheet;
}

SpriteSheet LoadingSheet()
{
    SpriteSheet sheet;
    sheet.atlasWidth = 1024;
    // Sub-texture 0, at the atlas's origin, is the picture.
    Image picture(960, 540);
    picture.fillVerticalGradient(0x101830FF, 0x603020FF);
    for (uint32_t i = 0; i < 5; ++i)
    {
        // Five 44-pixel squares, 64 pixels apart, spanning x 330 to 630 at y 400.
        picture.fillRect(int32_t(330 + 64 * i), 400, 44, 44, 0xE0A040FF);
    }
    sheet.addPicture(std::move(picture));
    return sheet;
}

void WriteSpriteCluster(const SpriteSheet& sheet, const std::filesystem::path& root,
                        const std::string& path, PlinthAssetFile::ByteOrder order,
                        uint32_t pointerWidth)
{
    const std::filesystem::path file = root / path;
    std::filesystem::create_directories(file.parent_path());
    PlinthAssetFile::WriteClusterFile(BuildSpriteCluster(sheet, order, pointerWidth),
                                      file.string());
}

// Built once, on the first call; the builder writes the clusters in this order.
const std::vector<SpriteClusterEntry>& SpriteClusters()
{
    static const std::vector<SpriteClusterEntry> s_entries = {
        {"assets/GL/tiles/tile.ags.plinth", &TileSheet},
        {"assets/GL/facilities/surface.ags.plinth", &SurfaceSheet},
        {"assets/GL/facilities/alpha.ags.plinth", &AlphaOutpostSheet},
        {"assets/GL/facilities/beta.ags.plinth", &BetaOutpostSheet},
        {"assets/GL/facilities/delta.ags.plinth", &DeltaOutpostSheet},
        {"assets/GL/facilities/gamma.ags.plinth", &GammaSheet},
        {"assets/GL/facilities/space.ags.plinth", &SpaceSheet},
        {"assets/GL/facilities/boss.ags.plinth", &BossSheet},
        {"assets/GL/radar/radar.ags.plinth", &RadarSheet},
        {"assets/GL/loading/loading.ags.plinth", &LoadingSheet},
    };
    return s_entries;
}

}  // namespace content
