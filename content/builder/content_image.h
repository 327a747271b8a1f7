// A picture in memory for the content builder: RGBA8 pixels, row 0 at the top,
// with the few painting operations the sample art is drawn with. Colours are
// 0xRRGGBBAA.
#pragma once

#include <cstdint>
#include <vector>

namespace content
{

class Image
{
public:
    Image() = default;
    // Filled with colour.
    Image(uint32_t width, uint32_t height, uint32_t colour = 0);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // Bytes R, G, B, A per pixel, rows from the top.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

    uint32_t pixel(uint32_t x, uint32_t y) const;
    // Pixels outside the picture are left out.
    void setPixel(int32_t x, int32_t y, uint32_t colour);
    void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    // From top to bottom across the whole picture.
    void fillVerticalGradient(uint32_t top, uint32_t bottom);
    void fillCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour);
    // A one-pixel frame just inside the picture's edge.
    void outline(uint32_t colour);
    // Darkens or lightens each pixel by up to amount (0 to 255) from a hash of
    // its position and seed, leaving alpha.
    void speckle(uint32_t seed, uint32_t amount);
    // Copies source with its top-left corner at (x, y).
    void blit(const Image& source, uint32_t x, uint32_t y);

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_bytes;
};

// Mixes two colours channel by channel; t from 0 (a) to 1 (b).
uint32_t MixColour(uint32_t a, uint32_t b, float t);

// A well-spread 32-bit hash.
uint32_t Hash(uint32_t value);

}  // namespace content
