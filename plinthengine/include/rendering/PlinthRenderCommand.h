// The command list, where rendering's two halves meet: PRenderCommand is one
// record of a list that the renderer records on the main thread (the front
// end) and the render thread plays through the GL render interface (the back
// end); the command ids, the clear flags and the codec that writes and reads
// each command's arguments. Every word is pointer-wide, so an address fits any
// word; numbers sit in a word's low 32 bits (floats by their bits), bytes in
// its low 8.
#pragma once

#include <bit>
#include <cstdint>
#include <tuple>

#include "rendering/PlinthRenderInterfaceBase.h"
#include "rendering/PlinthRenderStateIndices.h"

namespace Plinth::PGeometry
{
class PDataBlockGL;
class PDynamicMesh;
class PIndexDataBlockGL;
struct PMeshSegment;
}  // namespace Plinth::PGeometry

namespace Plinth::PRendering
{

// The geometry module's blocks and segments, which draws name.
using PGeometry::PDataBlockGL;
using PGeometry::PDynamicMesh;
using PGeometry::PIndexDataBlockGL;
using PGeometry::PMeshSegment;

class PRenderInterfaceGL;
class PShaderPass;
struct PPreprocessRingBufferBlock;

// Command ids (word 0), one per render-thread operation. The render thread's
// handler table has one row per id in this order and is pinned to
// RENDERCOMMAND_COUNT, so an id without a handler does not compile.
enum PRenderCommandID : uint32_t
{
    // A draw the dynamic geometry batch dropped: played as nothing.
    RENDERCOMMAND_NONE = 0,
    RENDERCOMMAND_DRAW = 1,
    RENDERCOMMAND_DRAW_INSTANCED = 2,
    RENDERCOMMAND_SET_STATE = 3,
    RENDERCOMMAND_SET_VIEWPORT = 4,
    RENDERCOMMAND_SET_SCISSOR = 5,
    RENDERCOMMAND_SET_CLEAR_COLOR = 6,
    RENDERCOMMAND_SET_CLEAR_COLOR_ARGB = 7,
    RENDERCOMMAND_SET_CLEAR_COLOR_ARGB_INDEXED = 8,
    RENDERCOMMAND_SET_CLEAR_DEPTH = 9,
    RENDERCOMMAND_SET_CLEAR_STENCIL = 10,
    RENDERCOMMAND_SET_COLOR_TARGET = 11,
    RENDERCOMMAND_SET_DEPTH_STENCIL_TARGET = 12,
    RENDERCOMMAND_COPY_VIEWPORT_IMAGE = 13,
    RENDERCOMMAND_STRETCH_BLIT = 14,
    RENDERCOMMAND_UNUSED_15 = 15,
    RENDERCOMMAND_UNUSED_16 = 16,
    RENDERCOMMAND_UNUSED_17 = 17,
    RENDERCOMMAND_UNUSED_18 = 18,
    RENDERCOMMAND_BEGIN_SCENE = 19,
    RENDERCOMMAND_CLEAR = 20,
    RENDERCOMMAND_END_SCENE = 21,
    RENDERCOMMAND_PRESENT = 22,
    RENDERCOMMAND_UNUSED_23 = 23,
    RENDERCOMMAND_SET_BLEND = 24,
    RENDERCOMMAND_SET_BLEND_SEPARATE = 25,
    RENDERCOMMAND_SET_BLEND_COLOR = 26,
    RENDERCOMMAND_SET_ALPHA_TEST = 27,
    RENDERCOMMAND_SET_ALPHA_TO_COVERAGE = 28,
    RENDERCOMMAND_SET_BLEND_EQUATION = 29,
    RENDERCOMMAND_SET_DEPTH_TEST = 30,
    RENDERCOMMAND_SET_DEPTH_WRITE = 31,
    RENDERCOMMAND_SET_CULL_MODE = 32,
    RENDERCOMMAND_SET_POLYGON_MODE = 33,
    RENDERCOMMAND_SET_POLYGON_OFFSET = 34,
    RENDERCOMMAND_SET_COLOR_MASK = 35,
    RENDERCOMMAND_SET_POINT_SIZE = 36,
    RENDERCOMMAND_SET_LINE_WIDTH = 37,
    RENDERCOMMAND_SET_POINT_SPRITE_MASK = 38,
    RENDERCOMMAND_SET_STENCIL = 39,
    RENDERCOMMAND_SET_DEPTH_BOUNDS = 40,
    RENDERCOMMAND_SET_STRING_MARKER = 41,
    RENDERCOMMAND_SET_STRING_MARKER_COPY = 42,
    RENDERCOMMAND_SET_STRING_MARKER_END = 43,
    RENDERCOMMAND_CALL = 44,
    RENDERCOMMAND_COUNT = 45,
};

// Bits of the clear flags of RENDERCOMMAND_BEGIN_SCENE and RENDERCOMMAND_CLEAR
// (bit 2 is unused).
enum PClearFlags : uint32_t
{
    CLEAR_COLOR = 0x1,
    CLEAR_DEPTH = 0x2,
    CLEAR_STENCIL = 0x8,
    CLEAR_COLOR_AND_DEPTH = CLEAR_COLOR | CLEAR_DEPTH,
};

// The state a draw is made with: words 2 to 14 of a draw command. The render
// thread's own state records use only the shader pass and the four buffers.
struct PRenderStateRecord
{
    PDynamicMesh* m_dynamicMesh;
    // The vertex data blocks the dynamic mesh fills, one per stream.
    PDataBlockGL* m_streams;
    PPreprocessRingBufferBlock* m_preprocessBlock;
    PShaderPass* m_shaderPass;
    PMeshSegment* m_segment;
    // Segment index in the low 16 bits, first index in the high 16.
    uintptr_t m_segmentAndFirstIndex;
    // Scene-wide slot, material capture, instance capture, segment capture.
    void* m_parameterBuffers[4];
    // A count word, then that many pointers to 32-bit in-use counters.
    uintptr_t* m_inUseList;
    PIndexDataBlockGL* m_indexData;
    uintptr_t m_elementCount;

    uint32_t getSegmentIndex() const
    {
        return static_cast<uint32_t>(m_segmentAndFirstIndex & 0xFFFF);
    }
    uint32_t getFirstIndex() const
    {
        return static_cast<uint32_t>((m_segmentAndFirstIndex >> 16) & 0xFFFF);
    }
};
static_assert(sizeof(PRenderStateRecord) == 13 * sizeof(uintptr_t));

constexpr uint32_t kRenderCommandWords = 18;
// Word 15 of an instanced draw: the instance count, or this for "as many as
// the dynamic geometry makes".
constexpr uint32_t kInstanceCountFromGeometry = 0xFFFFFFFFu;

struct PRenderCommand
{
    uintptr_t m_words[kRenderCommandWords];

    uint32_t getID() const { return static_cast<uint32_t>(m_words[0]); }
    void setID(uint32_t id) { m_words[0] = id; }

    // The state record of a draw (RENDERCOMMAND_DRAW and
    // RENDERCOMMAND_DRAW_INSTANCED).
    PRenderStateRecord& getStateRecord()
    {
        return *reinterpret_cast<PRenderStateRecord*>(&m_words[2]);
    }
    const PRenderStateRecord& getStateRecord() const
    {
        return *reinterpret_cast<const PRenderStateRecord*>(&m_words[2]);
    }
    // Word 15 of RENDERCOMMAND_DRAW_INSTANCED.
    uint32_t getInstanceCount() const { return static_cast<uint32_t>(m_words[15]); }
    void setInstanceCount(uint32_t count) { m_words[15] = count; }
};
static_assert(sizeof(PRenderCommand) == kRenderCommandWords * sizeof(uintptr_t));

// What a call command's function receives: the render interface and the
// command's user word.
struct PRenderCallArguments
{
    PRenderInterfaceGL* m_renderInterface;
    uintptr_t m_user;
};
using PRenderCallFunction = void (*)(PRenderCallArguments* arguments);

// What the letterbox copy's call (PRenderer::stretchBlitToBackBuffer) carries
// in its extra data, and the function the back end plays it with.
struct PBackBufferBlit
{
    PRenderTargetBinding m_source;
    int32_t m_rectangle[4];
    uint32_t m_filter;
};
void PlayBackBufferBlit(PRenderCallArguments* arguments);

// ---------------------------------------------------------------------------
// The codec: how each command's arguments sit in its words. The renderer
// records through encode and the render thread plays through decode, so the
// two cannot disagree on an id or a word.

// One stencil face of RENDERCOMMAND_SET_STENCIL, seven words in this order.
// Functions and operations are PCompareFunctionGL and PStencilOperationGL.
struct PStencilFaceArguments
{
    uint32_t m_function = COMPARE_ALWAYS;
    int32_t m_reference = 0;
    uint32_t m_compareMask = 0xFF;
    uint32_t m_stencilFailOperation = STENCIL_OP_KEEP;
    uint32_t m_depthFailOperation = STENCIL_OP_KEEP;
    uint32_t m_passOperation = STENCIL_OP_KEEP;
    uint32_t m_writeMask = 0xFF;
};

// RENDERCOMMAND_SET_COLOR_MASK's one word: a channel is written when its byte
// (red lowest) is not zero.
struct PColorWriteMask
{
    bool m_red = true;
    bool m_green = true;
    bool m_blue = true;
    bool m_alpha = true;
};

// The word of an engine string (PString): the text's address with bit 0
// marking a borrowed text.
struct PStringWord
{
    const char* m_text = nullptr;
};

// The two forms of RENDERCOMMAND_STRETCH_BLIT (argument 4).
enum PStretchBlitForm : uint32_t
{
    STRETCH_BLIT_BETWEEN_BINDINGS = 0,
    STRETCH_BLIT_TO_TARGET = 1,
};

// How one argument type takes its words: kCount words, written by encode and
// read by decode. Numbers sit in a word's low 32 bits (floats by their bits),
// flags in its low byte, addresses fill it.
template <typename T>
struct PRenderCommandWords;

template <>
struct PRenderCommandWords<uint32_t>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, uint32_t value) { words[0] = value; }
    static uint32_t decode(const uintptr_t* words) { return static_cast<uint32_t>(words[0]); }
};

template <>
struct PRenderCommandWords<int32_t>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, int32_t value) { words[0] = static_cast<uint32_t>(value); }
    static int32_t decode(const uintptr_t* words)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(words[0]));
    }
};

template <>
struct PRenderCommandWords<float>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, float value) { words[0] = std::bit_cast<uint32_t>(value); }
    static float decode(const uintptr_t* words)
    {
        return std::bit_cast<float>(static_cast<uint32_t>(words[0]));
    }
};

template <>
struct PRenderCommandWords<bool>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, bool value) { words[0] = value ? 1 : 0; }
    static bool decode(const uintptr_t* words) { return static_cast<uint8_t>(words[0]) != 0; }
};

template <typename T>
struct PRenderCommandWords<T*>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, T* value)
    {
        words[0] = reinterpret_cast<uintptr_t>(value);
    }
    static T* decode(const uintptr_t* words) { return reinterpret_cast<T*>(words[0]); }
};

template <>
struct PRenderCommandWords<PStretchBlitForm>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, PStretchBlitForm value) { words[0] = value; }
    // Any form but 0 blits into a target.
    static PStretchBlitForm decode(const uintptr_t* words)
    {
        return static_cast<uint32_t>(words[0]) == STRETCH_BLIT_BETWEEN_BINDINGS
                   ? STRETCH_BLIT_BETWEEN_BINDINGS
                   : STRETCH_BLIT_TO_TARGET;
    }
};

template <>
struct PRenderCommandWords<PColorWriteMask>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, PColorWriteMask mask)
    {
        words[0] = (mask.m_red ? 0xFFu : 0u) | (mask.m_green ? 0xFF00u : 0u) |
                   (mask.m_blue ? 0xFF0000u : 0u) | (mask.m_alpha ? 0xFF000000u : 0u);
    }
    static PColorWriteMask decode(const uintptr_t* words)
    {
        const uint32_t mask = static_cast<uint32_t>(words[0]);
        return {(mask & 0xFF) != 0, (mask & 0xFF00) != 0, (mask & 0xFF0000) != 0,
                (mask & 0xFF000000) != 0};
    }
};

template <>
struct PRenderCommandWords<PStringWord>
{
    static constexpr uint32_t kCount = 1;
    static void encode(uintptr_t* words, PStringWord value)
    {
        words[0] = reinterpret_cast<uintptr_t>(value.m_text);
    }
    static PStringWord decode(const uintptr_t* words)
    {
        return {reinterpret_cast<const char*>(words[0] & ~uintptr_t{1})};
    }
};

template <>
struct PRenderCommandWords<PStencilFaceArguments>
{
    static constexpr uint32_t kCount = 7;
    static void encode(uintptr_t* words, const PStencilFaceArguments& face)
    {
        words[0] = face.m_function;
        words[1] = static_cast<uint32_t>(face.m_reference);
        words[2] = face.m_compareMask;
        words[3] = face.m_stencilFailOperation;
        words[4] = face.m_depthFailOperation;
        words[5] = face.m_passOperation;
        words[6] = face.m_writeMask;
    }
    static PStencilFaceArguments decode(const uintptr_t* words)
    {
        PStencilFaceArguments face;
        face.m_function = static_cast<uint32_t>(words[0]);
        face.m_reference = static_cast<int32_t>(static_cast<uint32_t>(words[1]));
        face.m_compareMask = static_cast<uint32_t>(words[2]);
        face.m_stencilFailOperation = static_cast<uint32_t>(words[3]);
        face.m_depthFailOperation = static_cast<uint32_t>(words[4]);
        face.m_passOperation = static_cast<uint32_t>(words[5]);
        face.m_writeMask = static_cast<uint32_t>(words[6]);
        return face;
    }
};

// One command: its id and its arguments in word order from word 2. encode
// writes the id and the argument words and leaves the others as they are;
// decode reads the arguments back.
template <PRenderCommandID Id, typename... Arguments>
struct PRenderCommandCodec
{
    static constexpr PRenderCommandID kID = Id;
    using PArguments = std::tuple<Arguments...>;
    static_assert(2 + (0 + ... + PRenderCommandWords<Arguments>::kCount) <= kRenderCommandWords,
                  "a command's arguments fit its record");

    static void encode(PRenderCommand& command, Arguments... arguments)
    {
        command.m_words[0] = Id;
        [[maybe_unused]] uintptr_t* word = &command.m_words[2];
        ((PRenderCommandWords<Arguments>::encode(word, arguments),
          word += PRenderCommandWords<Arguments>::kCount),
         ...);
    }

    static PArguments decode(const PRenderCommand& command)
    {
        [[maybe_unused]] const uintptr_t* word = &command.m_words[2];
        // Braced initialisation reads the arguments in order.
        return PArguments{TakeArgument<Arguments>(word)...};
    }

private:
    template <typename T>
    static T TakeArgument(const uintptr_t*& word)
    {
        const T value = PRenderCommandWords<T>::decode(word);
        word += PRenderCommandWords<T>::kCount;
        return value;
    }
};

// The commands and their arguments, as the render thread passes them to the
// render interface.
//
// The render thread plays every command below, but nothing in this program
// records 21 of them: RENDERCOMMAND_SET_STATE and the fixed-function state and
// marker commands, RENDERCOMMAND_SET_BLEND to RENDERCOMMAND_SET_STRING_MARKER_END.
// PRenderer has no call that records them: a draw carries its pass and
// parameter buffers in its own record, and the draw playback applies the
// pass's state. They stay in the command set the render thread plays, and its
// tests record them through these codecs.
using PSetStateCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_STATE, PShaderPass*, void*, void*, void*, void*,
                        // The in-use list; words 8 to 10 carry an operation
                        // this back end does not support.
                        const uintptr_t*>;
using PSetViewportCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_VIEWPORT, int32_t, int32_t, int32_t, int32_t>;
using PSetScissorCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_SCISSOR, int32_t, int32_t, int32_t, int32_t>;
using PSetClearColorCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_CLEAR_COLOR, float, float, float, float>;
using PSetClearColorARGBCommand = PRenderCommandCodec<RENDERCOMMAND_SET_CLEAR_COLOR_ARGB, uint32_t>;
// The colour, then a spare word that is carried and unused.
using PSetClearColorARGBIndexedCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_CLEAR_COLOR_ARGB_INDEXED, uint32_t, uint32_t>;
using PSetClearDepthCommand = PRenderCommandCodec<RENDERCOMMAND_SET_CLEAR_DEPTH, float>;
using PSetClearStencilCommand = PRenderCommandCodec<RENDERCOMMAND_SET_CLEAR_STENCIL, int32_t>;
// A binding copied into the list's extra data (or null), then the colour slot.
using PSetColorTargetCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_COLOR_TARGET, const PRenderTargetBinding*, uint32_t>;
using PSetDepthStencilTargetCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_DEPTH_STENCIL_TARGET, const PRenderTargetBinding*>;
using PCopyViewportImageCommand = PRenderCommandCodec<RENDERCOMMAND_COPY_VIEWPORT_IMAGE, void*>;
// Source, destination, filter and form: the destination is a binding or a
// render target as the form says.
using PStretchBlitCommand =
    PRenderCommandCodec<RENDERCOMMAND_STRETCH_BLIT, const PRenderTargetBinding*,
                        const PRenderTargetBinding*, uint32_t, PStretchBlitForm>;
using PStretchBlitToTargetCommand =
    PRenderCommandCodec<RENDERCOMMAND_STRETCH_BLIT, const PRenderTargetBinding*, PRenderTarget*,
                        uint32_t, PStretchBlitForm>;
// PClearFlags.
using PBeginSceneCommand = PRenderCommandCodec<RENDERCOMMAND_BEGIN_SCENE, uint32_t>;
using PClearCommand = PRenderCommandCodec<RENDERCOMMAND_CLEAR, uint32_t>;
using PEndSceneCommand = PRenderCommandCodec<RENDERCOMMAND_END_SCENE>;
using PPresentCommand = PRenderCommandCodec<RENDERCOMMAND_PRESENT>;
// Enable, source and destination factor (PBlendFactorGL).
using PSetBlendCommand = PRenderCommandCodec<RENDERCOMMAND_SET_BLEND, bool, uint32_t, uint32_t>;
// Enable, source and destination colour factors, then the alpha factors.
using PSetBlendSeparateCommand = PRenderCommandCodec<RENDERCOMMAND_SET_BLEND_SEPARATE, bool,
                                                     uint32_t, uint32_t, uint32_t, uint32_t>;
using PSetBlendColorCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_BLEND_COLOR, float, float, float, float>;
// Enable, compare function (PCompareFunctionGL), reference.
using PSetAlphaTestCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_ALPHA_TEST, bool, uint32_t, float>;
using PSetAlphaToCoverageCommand = PRenderCommandCodec<RENDERCOMMAND_SET_ALPHA_TO_COVERAGE, bool>;
// Colour and alpha equations (PBlendEquationGL).
using PSetBlendEquationCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_BLEND_EQUATION, uint32_t, uint32_t>;
// Enable, compare function (PCompareFunctionGL).
using PSetDepthTestCommand = PRenderCommandCodec<RENDERCOMMAND_SET_DEPTH_TEST, bool, uint32_t>;
using PSetDepthWriteCommand = PRenderCommandCodec<RENDERCOMMAND_SET_DEPTH_WRITE, bool>;
// PCullModeGL; any other value than those culls as CULL_MODE_FRONT_CW.
using PSetCullModeCommand = PRenderCommandCodec<RENDERCOMMAND_SET_CULL_MODE, uint32_t>;
// PPolygonModeGL.
using PSetPolygonModeCommand = PRenderCommandCodec<RENDERCOMMAND_SET_POLYGON_MODE, uint32_t>;
// Enable, factor, units.
using PSetPolygonOffsetCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_POLYGON_OFFSET, bool, float, float>;
using PSetColorMaskCommand = PRenderCommandCodec<RENDERCOMMAND_SET_COLOR_MASK, PColorWriteMask>;
using PSetPointSizeCommand = PRenderCommandCodec<RENDERCOMMAND_SET_POINT_SIZE, float>;
using PSetLineWidthCommand = PRenderCommandCodec<RENDERCOMMAND_SET_LINE_WIDTH, float>;
// Bit i: point-sprite coordinates replace those of texture unit i (0 to 7).
using PSetPointSpriteMaskCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_POINT_SPRITE_MASK, uint32_t>;
// Enable, front face, back face.
using PSetStencilCommand = PRenderCommandCodec<RENDERCOMMAND_SET_STENCIL, bool,
                                               PStencilFaceArguments, PStencilFaceArguments>;
// Enable, minimum, maximum.
using PSetDepthBoundsCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_DEPTH_BOUNDS, bool, float, float>;
using PSetStringMarkerCommand = PRenderCommandCodec<RENDERCOMMAND_SET_STRING_MARKER, const char*>;
using PSetStringMarkerCopyCommand =
    PRenderCommandCodec<RENDERCOMMAND_SET_STRING_MARKER_COPY, PStringWord>;
using PSetStringMarkerEndCommand = PRenderCommandCodec<RENDERCOMMAND_SET_STRING_MARKER_END>;
// The function, then its user word (an address here).
using PCallCommand = PRenderCommandCodec<RENDERCOMMAND_CALL, PRenderCallFunction, const void*>;

}  // namespace Plinth::PRendering
