// Objects of one class carried from a file's layout (another pointer width,
// another byte order) into the program's as a flat list of byte moves, found
// once for the class and then run over every object of a list. Stands on the
// member-by-member conversion (PClassDescriptorMapping::convertObjects) and
// the swap by the file's records (SwapFileObjects): the moves are what those
// two do to one object, and a class whose conversion is more than moving
// bytes keeps using them.
#pragma once

#include <cstdint>
#include <vector>

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PSerialization::PBinary::PInternal
{

class PClassDescriptorMapping;
struct ObjectFinish;

class PObjectConversionProgram
{
public:
    // The widest windows (see m_windows) that the SIMD width in effect runs:
    // 64 bytes where it picks bytes across 64 by a table, 16 where across 16,
    // else 0. A program builds windows of the width in effect when it is made.
    static uint32_t GetWidestWindow();

    PObjectConversionProgram();

    // The moves that swapping one object of the mapping's file layout to the
    // host's byte order (when byteSwapped), starting the runtime object as
    // defaults, converting the file's members into it and finishing it make.
    // False when that is not a rearrangement of bytes (a value converted
    // between types, a swap by a type's own rule): objects of the class then
    // take the member-by-member path.
    bool build(const PClassDescriptorMapping& mapping, const PClassDescriptor& runtime,
               const uint8_t* defaults, const ObjectFinish& finish, bool byteSwapped);
    // count objects from source, the file's size apart, into destination,
    // the runtime size apart, finished (ApplyObjectFinish): every byte of
    // each destination object is written. The source may lie inside the
    // destination's bytes as long as it starts no earlier than count times
    // the growth of an object from there (the file objects at the end of
    // the runtime objects' room, or further): no object is then written
    // over file bytes not yet read.
    void run(const uint8_t* source, uint8_t* destination, uint32_t count) const;

private:
    enum class StepKind : uint8_t
    {
        COPY,
        SWAP2,
        SWAP4,
        SWAP8,
        // A value of another width whose bytes come reversed.
        REVERSE,
    };
    struct Step
    {
        uint32_t m_destination;
        // In the file object.
        uint32_t m_source;
        // Bytes, or for the swaps values laid end to end.
        uint32_t m_count;
        StepKind m_kind;
    };

    // Bits of 8 bytes that the finish sets or clears in moved bytes:
    // (word & m_keep) | m_fill.
    struct Patch
    {
        uint32_t m_offset;
        uint64_t m_keep;
        uint64_t m_fill;
    };
    // 16 bytes of a runtime object at m_destination from 16 bytes of the file
    // object at m_source: byte k is source byte m_pick[k] (none for 0x80),
    // then (byte & m_keep[k]) | m_fill[k], which puts in the template's bytes
    // and the finish.
    struct Window
    {
        uint32_t m_destination;
        uint32_t m_source;
        uint8_t m_pick[16];
        uint8_t m_keep[16];
        uint8_t m_fill[16];
    };
    // 64 bytes or the rest of a runtime object at m_destination, whose bytes
    // m_moved picks from the file object's bytes at m_source as a Window
    // does (the others start from zero); m_read: the bytes of the file
    // object read from there, m_written: those of the runtime object.
    struct WideWindow
    {
        uint32_t m_destination;
        uint32_t m_source;
        uint64_t m_read;
        uint64_t m_written;
        uint64_t m_moved;
        uint8_t m_pick[64];
        uint8_t m_keep[64];
        uint8_t m_fill[64];
    };
    // The windows over count objects, their tables held in registers: on
    // 16-byte vectors with byte shuffles (PlinthObjectConversionProgram_SSSE3.cpp);
    // on 64-byte ones with byte permutes, the first wholeReads objects reading
    // their windows' 64 bytes whole (PlinthObjectConversionProgram_AVX512.cpp).
    // Only a program that built such windows runs them.
    static void RunWindows(const Window* windows, uint32_t windowCount, const uint8_t* source,
                           uint64_t fileSize, uint8_t* destination, uint64_t runtimeSize,
                           uint32_t count);
    static void RunWideWindows(const WideWindow* windows, uint32_t windowCount,
                               const uint8_t* source, uint64_t fileSize, uint8_t* destination,
                               uint64_t runtimeSize, uint32_t count, uint32_t wholeReads);
    // Objects converted one move at a time: few enough to stay in the cache.
    static constexpr uint32_t kBatch = 64;
    // The most bytes of file objects taken aside at once, for a source
    // inside the destination.
    static constexpr uint32_t kLargestStage = 16384;

    static constexpr uint32_t kWindowBytes = 16;
    static constexpr uint32_t kWideWindowBytes = 64;

    // Windows for the runtime bytes' sources (kFromTemplate: none), finish
    // masks and the template; none when a window's sources spread further.
    void buildWindows(const std::vector<int32_t>& from, const std::vector<uint8_t>& keep,
                      const std::vector<uint8_t>& fill);
    void buildWideWindows(const std::vector<int32_t>& from, const std::vector<uint8_t>& keep,
                          const std::vector<uint8_t>& fill);
    // readable: the bytes from source on that may be read, count file
    // objects' or more.
    void runBatch(const uint8_t* source, uint8_t* destination, uint32_t count,
                  uint64_t readable) const;
    void runSteps(const uint8_t* source, uint8_t* destination, uint32_t count) const;

    // A runtime object with every byte that the file does not give.
    std::vector<uint8_t> m_template;
    std::vector<Step> m_steps;
    std::vector<Patch> m_patches;
    // Where the processor can pick bytes by a table and every 16 bytes of a
    // runtime object come from 16 bytes of the file object: the whole
    // conversion as windows, in place of the template, steps and patches.
    std::vector<Window> m_windows;
    // The same 64 bytes at a time, where the processor picks across 64.
    std::vector<WideWindow> m_wideWindows;
    // How far past a file object's start the wide windows' 64-byte reads
    // reach.
    uint32_t m_wideReach = 0;
    uint32_t m_widestWindow = 0;
    uint32_t m_fileSize = 0;
    uint32_t m_runtimeSize = 0;
};

}  // namespace Plinth::PSerialization::PBinary::PInternal
