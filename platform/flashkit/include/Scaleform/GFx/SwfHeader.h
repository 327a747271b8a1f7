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
    NeedsMoreData,  // the bytes given end before the header, and the file has more
};

// Reads the header from the first size bytes of a movie file of fileSize
// bytes (at least size). Of a compressed file only the header is inflated, so
// its declared length is checked against the header alone; an uncompressed
// file must hold at least the length it declares. The stage must not be
// negative and the frame rate not 0. On failure error says what was wrong.
SwfHeaderStatus ParseSwfHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                               bool zlibSupported, SwfHeaderInfo* header, std::string* error);

// The header of a whole movie file in memory.
SwfHeaderStatus ParseSwfHeader(const std::uint8_t* bytes, std::size_t size, bool zlibSupported,
                               SwfHeaderInfo* header, std::string* error);

}  // namespace Scaleform::GFx
