// The SWF file header, the one part of a movie file that the kit reads.
//
// Bytes, multi-byte fields little-endian:
//   0  signature "FWS" (uncompressed) or "CWS" (bytes from 8 on are a zlib
//      stream); "ZWS" (LZMA) is not supported
//   3  version (u8)
//   4  file length (u32): the whole file's length once uncompressed
//   8  stage rectangle in twips (1/20 pixel), bit-packed from the high bit of
//      each byte: a 5-bit field width n, then Xmin, Xmax, Ymin, Ymax as n-bit
//      signed numbers, padded to a whole byte
//   .. frame rate (u16, 8.8 fixed point), frame count (u16)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Scaleform::GFx
{

struct SwfHeaderInfo
{
    bool Compressed = false;
    std::uint8_t Version = 0;
    std::uint32_t FileLength = 0;
    float StageWidth = 0.0f;   // pixels
    float StageHeight = 0.0f;  // pixels
    float FrameRate = 0.0f;    // frames per second
    unsigned FrameCount = 0;
};

enum class SwfHeaderStatus
{
    Ok,
    NeedsZlib,  // a valid compressed signature, but no zlib support given
    Invalid,
};

// Reads the header from a whole movie file. The file must hold at least the
// length its header declares (for a compressed file, once inflated); the
// stage must not be negative and the frame rate not 0. On failure error says
// what was wrong.
SwfHeaderStatus ParseSwfHeader(const std::uint8_t* bytes, std::size_t size, bool zlibSupported,
                               SwfHeaderInfo* header, std::string* error);

}  // namespace Scaleform::GFx
