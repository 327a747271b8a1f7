// The player of one Flash movie at a time: loads it with its stage size and
// viewport, advances and draws it, and forwards the input mapper's mouse, keys
// and pads to it as kit input events. The application owns one, which plays the
// title movie and the game movie in turn. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthResult.h"
#include "src/flash/flash_game_pad.h"
#include "src/flash/flash_native_class.h"

namespace Plinth::PFramework
{
class PInputMapper;
}
namespace Plinth::PRendering
{
class PRenderer;
}
namespace Plinth::PScaleform
{
class PScaleformMovie;
}

class FlashSystem;

class FlashPlayer
{
public:
    static constexpr uint32_t kGamePadSlotCount = 4;

    FlashPlayer() = default;
    FlashPlayer(const FlashPlayer&) = delete;
    FlashPlayer& operator=(const FlashPlayer&) = delete;
    ~FlashPlayer();

    // Keeps the key mapping source and sizes the key states. 0, or PE_OUT_OF_MEMORY when
    // they cannot be allocated.
    Plinth::PResult initialize(FlashSystem& system);
    // Stores the viewport and stage size for the next loadMovie. 0.
    Plinth::PResult setViewport(int32_t left, int32_t top, int32_t width, int32_t height,
                                int32_t stageWidth, int32_t stageHeight);
    // Frees the movie loaded before, then loads path with the stored viewport.
    // 0, or PE_RESOURCE_UNAVAILABLE when the movie cannot be loaded (reported).
    Plinth::PResult loadMovie(const char* path);
    // The kit movie, or null.
    flash::Movie* getMovie() const;
    // The movie's advance with one frame of catch-up and capture on; 0
    // without a movie.
    Plinth::PResult advance(float timeStep);
    // Queues the movie's drawing; 0 without a movie.
    Plinth::PResult render(Plinth::PRendering::PRenderer* renderer);
    // Forwards mouse, keys and pads as kit events. 0.
    Plinth::PResult processInput(const Plinth::PFramework::PInputMapper& mapper);
    // Disconnects the pads and deletes the movie.
    void freeMovie();
    // freeMovie, then frees the key states.
    void release();

    Plinth::PScaleform::PScaleformMovie* getScaleformMovie() const { return m_movie; }
    const FlashGamePad& getGamePad(uint32_t slot) const { return m_gamePads[slot]; }
    int32_t getStageWidth() const { return m_stageWidth; }
    int32_t getStageHeight() const { return m_stageHeight; }

private:
    void updateGamePads();

    int32_t m_stageWidth = 0;
    int32_t m_stageHeight = 0;
    int32_t m_viewportLeft = 0;
    int32_t m_viewportTop = 0;
    int32_t m_viewportWidth = 0;
    int32_t m_viewportHeight = 0;
    Plinth::PScaleform::PScaleformMovie* m_movie = nullptr;
    FlashSystem* m_keyMappingSource = nullptr;
    Plinth::PArray<bool, 1> m_keyStates;
    uint8_t m_lastMouseButtons[3] = {};
    FlashGamePad m_gamePads[kGamePadSlotCount];
};
