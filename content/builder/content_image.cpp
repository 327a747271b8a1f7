/*
 * Holds a picture as one vector of width × height × 4 bytes, with rows from the top and each
 * pixel's bytes in R, G, B, A order. fillRect, fillVerticalGradient, fillCircle and outline all go
 * through setPixel, which clips, so shapes may lie partly outside the picture. pixel() and speckle
 * index the bytes directly and need coordinates that lie inside.
 */
#include "content/builder/content_image.h"

#include <algorithm>

namespace content
{

// The size is computed in size_t so that width × height × 4 cannot wrap in 32 bits. The vector
// starts zeroed and fillRect then paints the colour, so the default colour 0 gives transparent
// black.
Image::Image(uint32_t width, uint32_t height, uint32_t colour)
    : m_width(width), m_height(height), m_bytes(size_t(width) * height * 4)
{
    fillRect(0, 0, int32_t(width), int32_t(height), colour);
}

uint32_t Image::pixel(uint32_t x, uint32_t y) const
{
    // There is no bounds check: x must be below the width and y below the height. The red byte
    // goes to the top, giving back 0xRRGGBBAA.
    const uint8_t* p = &m_bytes[(size_t(y) * m_width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Image::setPixel(int32_t x, int32_t y, uint32_t colour)
{
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_height)
    {
        return;
    }
    uint8_t* p = &m_bytes[(size_t(y) * m_width + uint32_t(x)) * 4];
    p[0] = uint8_t(colour >> 24);
    p[1] = uint8_t(colour >> 16);
    p[2] = uint8_t(colour >> 8);
    p[3] = uint8_t(colour);
}

void Image::fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour)
{
    // Clipping example: x -3 and width 10 on an 8-wide picture fill columns 0 to 6. A zero or
    // negative width or height fills nothing.
    const int32_t x0 = std::max(x, 0);
    const int32_t y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + width, int32_t(m_width));
    const int32_t y1 = std::min(y + height, int32_t(m_height));
    for (int32_t row = y0; row < y1; ++row)
    {
        for (int32_t column = x0; column < x1; ++column)
        {
            setPixel(column, row, colour);
        }
    }
}

void Image::fillVerticalGradient(uint32_t top, uint32_t bottom)
{
    for (uint32_t row = 0; row < m_height; ++row)
    {
        // The first row gets exactly top and the last row exactly bottom. A one-row picture uses t
        // 0 rather than dividing by zero.
        const float t = m_height > 1 ? float(row) / float(m_height - 1) : 0.0f;
        fillRect(0, int32_t(row), int32_t(m_width), 1, MixColour(top, bottom, t));
    }
}

void Image::fillCircle(int32_t centreX, int32_t centreY, int32_t radius, uint32_t colour)
{
    for (int32_t dy = -radius; dy <= radius; ++dy)
    {
        for (int32_t dx = -radius; dx <= radius; ++dx)
        {
            // Points on the circle itself count, so radius 0 sets one pixel and radius 2 sets 13.
            // A negative radius sets none.
            if (dx * dx + dy * dy <= radius * radius)
            {
                setPixel(centreX + dx, centreY + dy, colour);
            }
        }
    }
}

void Image::outline(uint32_t colour)
{
    fillRect(0, 0, int32_t(m_width), 1, colour);
    fillRect(0, int32_t(m_height) - 1, int32_t(m_width), 1, colour);
    fillRect(0, 0, 1, int32_t(m_height), colour);
    fillRect(int32_t(m_width) - 1, 0, 1, int32_t(m_height), colour);
}

void Image::speckle(uint32_t seed, uint32_t amount)
{
    for (uint32_t y = 0; y < m_height; ++y)
    {
        for (uint32_t x = 0; x < m_width; ++x)
        {
            // Noise comes from the position and the seed only, so a fixed seed gives the same
            // noise on every build. With amount 6, delta runs from -6 to 6. Only bytes 0 to 2
            // change, and clamping keeps them between 0 and 255.
            const uint32_t h = Hash(seed ^ Hash(y * 0x10001u + x));
            const int32_t delta = int32_t(h % (2 * amount + 1)) - int32_t(amount);
            uint8_t* p = &m_bytes[(size_t(y) * m_width + x) * 4];
            for (uint32_t channel = 0; channel < 3; ++channel)
            {
                p[channel] = uint8_t(std::clamp(int32_t(p[channel]) + delta, 0, 255));
            }
        }
    }
}

void Image::blit(const Image& source, uint32_t x, uint32_t y)
{
    // Rows stop at this picture's bottom, and each row is cut at the right edge, so an x at or
    // past the width copies nothing. Bytes are copied as they are, alpha included, with no
    // blending.
    for (uint32_t row = 0; row < source.m_height && y + row < m_height; ++row)
    {
        const uint32_t count = std::min(source.m_width, m_width > x ? m_width - x : 0);
        std::copy_n(&source.m_bytes[size_t(row) * source.m_width * 4], size_t(count) * 4,
                    &m_bytes[(size_t(y + row) * m_width + x) * 4]);
    }
}

uint32_t MixColour(uint32_t a, uint32_t b, float t)
{
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
    {
        const float from = float((a >> shift) & 0xFF);
        const float to = float((b >> shift) & 0xFF);
        // Adding 0.5 before truncating rounds to the nearest value. For example, going from 0x00
        // toward 0xFF at t 0.4 gives 102.
        result |= uint32_t(from + (to - from) * t + 0.5f) << shift;
    }
    return result;
}

uint32_t Hash(uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

}  // namespace content
