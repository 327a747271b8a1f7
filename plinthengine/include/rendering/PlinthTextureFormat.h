// Texture formats: the closed set of pixel formats a texture can name, each a
// named value of the registry PNamedSemantic<PTextureFormatBase>. A format
// carries what the renderer needs without asking the graphics API: its kind,
// bits per pixel and a flag word of its class and channels. The GL back end's
// built-in objects (PTextureFormatGL) add the GL values.
#pragma once

#include <cstdint>

#include "PlinthNamedSemantic.h"

namespace Plinth::PRendering
{

// Bits of PTextureFormatBase::m_flags.
enum PTextureFormatFlags : uint32_t
{
    TEXTURE_FORMAT_COMPRESSED = 0x1,   // block-compressed, kinds 15 to 19
    TEXTURE_FORMAT_DEPTH = 0x2,        // kinds 34 to 37
    TEXTURE_FORMAT_FLOAT = 0x4,        // kinds 24 to 33
    TEXTURE_FORMAT_ATTACHMENT = 0x40,  // usable as a further render-target attachment
    TEXTURE_FORMAT_CHANNEL_RED = 0x200,
    TEXTURE_FORMAT_CHANNEL_GREEN = 0x400,
    TEXTURE_FORMAT_CHANNEL_BLUE = 0x800,
    TEXTURE_FORMAT_CHANNEL_ALPHA = 0x1000,
    TEXTURE_FORMAT_CHANNEL_DEPTH = 0x2000,
    TEXTURE_FORMAT_CHANNEL_STENCIL = 0x4000,
};

// Kinds run from 0 to 43; back-end code treats 44 and above as invalid.
constexpr uint32_t kTextureFormatKindCount = 44;
constexpr uint32_t kTextureFormatKindUnknown = 43;

class PTextureFormatBase : public PNamedSemantic<PTextureFormatBase>
{
public:
    static constexpr const char* kSemanticName = "PTextureFormatBase";

    // Stores name and kind and derives the bits per pixel and the flag word:
    // the supplied flags keep their capability bits (bits 0 to 2 and 9 to 14
    // are cleared), then the kind's channel and class bits are set.
    PTextureFormatBase(const char* name, uint32_t kind, uint32_t suppliedFlags);

    bool isCompressed() const { return (m_flags & TEXTURE_FORMAT_COMPRESSED) != 0; }

    // The type through which asset files name formats; built on first use.
    // Resolving a name no registered format has gives 19.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();

    // Registers the built-in formats in their fixed order; 0, or the first
    // refusal (PE_ALREADY_EXISTS when they are registered already).
    static PResult RegisterBuiltInFormats();
    // Takes every built-in format out of the registry again.
    static void UnregisterBuiltInFormats();

    uint32_t m_kind;
    // For block-compressed kinds the average (4 for DXT1, 8 for DXT3 and
    // DXT5): a level of w x h texels takes w * h * m_bitsPerPixel / 8 bytes,
    // w and h first rounded up to a multiple of 4.
    uint32_t m_bitsPerPixel;
    uint32_t m_flags;
};

}  // namespace Plinth::PRendering
