#include "rendering/PlinthTextureFormat.h"

#include <array>

namespace Plinth::PRendering
{

namespace
{

constexpr uint32_t R = TEXTURE_FORMAT_CHANNEL_RED;
constexpr uint32_t G = TEXTURE_FORMAT_CHANNEL_GREEN;
constexpr uint32_t B = TEXTURE_FORMAT_CHANNEL_BLUE;
constexpr uint32_t A = TEXTURE_FORMAT_CHANNEL_ALPHA;
constexpr uint32_t D = TEXTURE_FORMAT_CHANNEL_DEPTH;
constexpr uint32_t S = TEXTURE_FORMAT_CHANNEL_STENCIL;

struct KindRow
{
    uint32_t m_bitsPerPixel;
    uint32_t m_channels;
};

// Bits per pixel and channels of every kind, indexed by kind. Kinds without a
// built-in format keep their row so that a format of any valid kind can be
// described.
// clang-format off
constexpr std::array<KindRow, kTextureFormatKindCount> kKinds = {{
    {8, R | G | B},        // 0  L8
    {8, A},                // 1  A8
    {16, R | G | B | A},   // 2  LA8
    {16, R | G},           // 3  RG8
    {16, R | G | B},       // 4  L16
    {16, A},               // 5  A16
    {32, R | G | B | A},   // 6  LA16
    {32, R | G},           // 7  RG16
    {16, R | G | B | A},   // 8  ARGB1555
    {16, R | G | B | A},   // 9  ARGB4444
    {16, R | G | B},       // 10 RGB565
    {32, R | G | B | A},   // 11 RGBA8
    {32, R | G | B | A},   // 12 ARGB8
    {32, R | G | B | A},   // 13 A2RGB10
    {64, R | G | B | A},   // 14 RGBA16
    {4, R | G | B | A},    // 15 DXT1
    {8, R | G | B | A},    // 16 DXT3
    {8, R | G | B | A},    // 17 DXT5
    {4, R},                // 18
    {8, R | G | B | A},    // 19
    {0, 0},                // 20
    {0, 0},                // 21
    {0, 0},                // 22
    {0, 0},                // 23
    {64, R | G | B | A},   // 24 RGBA16F
    {128, R | G | B | A},  // 25 RGBA32F
    {16, R},               // 26 R16F
    {16, R | G | B},       // 27 L16F
    {32, R},               // 28 R32F
    {32, R | G | B},       // 29 L32F
    {32, R | G},           // 30 RG16F
    {32, R | G | B | A},   // 31 LA16F
    {64, R | G},           // 32 RG32F
    {64, R | G | B | A},   // 33 LA32F
    {16, D},               // 34 DEPTH16
    {32, D},               // 35 DEPTH24
    {32, D | S},           // 36 DEPTH24S8
    {32, D},               // 37 DEPTH32
    {32, R | G | B | A},   // 38
    {32, R | G | B | A},   // 39
    {12, R | G | B | A},   // 40
    {32, R | G | B | A},   // 41
    {32, R | G | B | A},   // 42
    {0, 0},                // 43 UNKNOWN
}};
// clang-format on
static_assert(kKinds.size() == kTextureFormatKindCount);

// The bits a definition cannot supply: the class bits and the channels.
constexpr uint32_t kSuppliedFlagMask = 0xFFFF81F8u;

KindRow GetKindRow(uint32_t kind)
{
    return kind < kTextureFormatKindCount ? kKinds[kind] : KindRow{0, 0};
}

uint32_t GetClassFlags(uint32_t kind)
{
    if (kind >= 15 && kind <= 19)
    {
        return TEXTURE_FORMAT_COMPRESSED;
    }
    if (kind >= 34 && kind <= 37)
    {
        return TEXTURE_FORMAT_DEPTH;
    }
    if (kind >= 24 && kind <= 33)
    {
        return TEXTURE_FORMAT_FLOAT;
    }
    return 0;
}

}  // namespace

PTextureFormatBase::PTextureFormatBase(const char* name, uint32_t kind, uint32_t suppliedFlags)
    : PNamedSemantic<PTextureFormatBase>(name),
      m_kind(kind),
      m_bitsPerPixel(GetKindRow(kind).m_bitsPerPixel),
      m_flags((suppliedFlags & kSuppliedFlagMask) | GetKindRow(kind).m_channels |
              GetClassFlags(kind))
{
}

PNamedSemanticDescriptor* PTextureFormatBase::GetSemanticDescriptor()
{
    return PNamedSemanticDescriptorForType<PTextureFormatBase>::getInstance();
}

}  // namespace Plinth::PRendering
