/*
 * Plays one Scaleform movie at a time. loadMovie builds the movie from the viewport and stage size
 * that setViewport stored; advance and render pass straight through to it; processInput turns the
 * input mapper's mouse position, button and key changes, and any newly found pads, into GFx
 * events. initialize records the key mapping source and sizes one remembered state per mapping
 * row; until it runs, the key pass is skipped. Mouse buttons and keys send events only when they
 * differ from the state remembered from the last frame. freeMovie disconnects every pad slot
 * before it destroys the movie, and release also frees the key states.
 */
#include "src/flash/flash_player.h"

#include <glog/logging.h>

#include <algorithm>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputMapper.h"
#include "scaleform/PlinthScaleformMovie.h"
#include "src/flash/flash_system.h"

namespace
{

// Unit name given to the error report when a movie fails to load.
constexpr const char* kUnit = "src\\flash\\flash_player";
// Pads the engine keeps at most.
constexpr uint32_t kMaxPads = 18;

}  // namespace

FlashPlayer::~FlashPlayer()
{
    // Calls release so a player that goes out of scope frees its movie and key states without an
    // explicit call.
    release();
}

Plinth::PResult FlashPlayer::initialize(FlashSystem& system)
{
    // The system is not owned. processInput reads mappings from it every frame, so it has to stay
    // alive as long as this player does.
    m_keyMappingSource = &system;
    // A failed resize returns its error with the source pointer already set; processInput then
    // clamps its row count to the key states that exist.
    const Plinth::PResult result = m_keyStates.resize(system.getKeyMappingCount());
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    // Every row starts as up, so a key already held on the first processInput produces one
    // KeyDown.
    for (bool& state : m_keyStates)
    {
        state = false;
    }
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult FlashPlayer::setViewport(int32_t left, int32_t top, int32_t width, int32_t height,
                                         int32_t stageWidth, int32_t stageHeight)
{
    m_viewportLeft = left;
    m_viewportTop = top;
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_stageWidth = stageWidth;
    m_stageHeight = stageHeight;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult FlashPlayer::loadMovie(const char* path)
{
    // The old movie is freed before the new one loads, so a failed load leaves no movie at all
    // rather than the previous one.
    freeMovie();
    Plinth::Print(Plinth::PRINT_INFORMATION,
                  "Loading flash movie : moviepath=%s, stageWidth=%d, stageHeight=%d\n", path,
                  m_stageWidth, m_stageHeight);
    LOG(INFO) << "Loading flash movie : moviepath=" << path << ", stageWidth=" << m_stageWidth
              << ", stageHeight=" << m_stageHeight;
    m_movie = Plinth::PScaleform::PScaleformMovie::Create(m_stageWidth, m_stageHeight, path);
    // A wrapper that holds no inner movie counts as a failed load, the same as no wrapper.
    if (m_movie == nullptr || m_movie->getMovie() == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "FlashPlayer::loadMovie", "Failed to load flash movie");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    Scaleform::GFx::Movie* movie = m_movie->getMovie();
    movie->SetEdgeAAMode(Scaleform::Render::EdgeAA_Disable);
    // SM_NoScale keeps the movie at its stage size inside the viewport instead of stretching it to
    // fit.
    movie->SetViewScaleMode(Scaleform::GFx::Movie::SM_NoScale);

    Plinth::Print(Plinth::PRINT_INFORMATION,
                  "Setting flash movie viewport: left=%d, top=%d, width=%d, height=%d, "
                  "stageWidth=%d, stageHeight=%d\n",
                  m_viewportLeft, m_viewportTop, m_viewportWidth, m_viewportHeight, m_stageWidth,
                  m_stageHeight);
    LOG(INFO) << "Setting flash movie viewport : left=" << m_viewportLeft
              << ", top=" << m_viewportTop << ", width=" << m_viewportWidth
              << ", height=" << m_viewportHeight << ", stageWidth=" << m_stageWidth
              << ", stageHeight=" << m_stageHeight;
    // The viewport call's result becomes the result of the whole load.
    return m_movie->setViewport(m_viewportLeft, m_viewportTop, m_viewportWidth, m_viewportHeight,
                                m_stageWidth, m_stageHeight);
}

flash::Movie* FlashPlayer::getMovie() const
{
    // Also null when the wrapper exists but holds no inner movie.
    return m_movie != nullptr ? m_movie->getMovie() : nullptr;
}

Plinth::PResult FlashPlayer::advance(float timeStep)
{
    return m_movie != nullptr ? m_movie->advance(timeStep, 1, true) : Plinth::PE_NO_ERROR;
}

Plinth::PResult FlashPlayer::render(Plinth::PRendering::PRenderer* renderer)
{
    return m_movie != nullptr ? m_movie->render(renderer) : Plinth::PE_NO_ERROR;
}

Plinth::PResult FlashPlayer::processInput(const Plinth::PFramework::PInputMapper& mapper)
{
    using Scaleform::GFx::Event;
    flash::Movie* movie = getMovie();
    if (movie == nullptr)
    {
        return Plinth::PE_NO_ERROR;
    }

    // One converted position serves both the move event and every button event in this frame.
    const float x = float(mapper.m_x);
    const float y = float(mapper.m_y);
    // Move events go out only when the mapper reports activity; button edges below are sent
    // whether or not the mouse moved.
    if (mapper.m_activity != 0)
    {
        movie->HandleEvent(Scaleform::GFx::MouseEvent(Event::MouseMove, 0, x, y));
    }
    // Index 0 is left, 1 is right and 2 is middle, and that index is passed as the MouseEvent
    // button number.
    const uint8_t buttons[3] = {mapper.m_leftDown, mapper.m_rightDown, mapper.m_middleDown};
    for (unsigned button = 0; button < 3; ++button)
    {
        // Only changes send events. If left goes down this frame while 0 is remembered, one
        // MouseDown goes out for button 0; holding it on later frames sends nothing until it is
        // released.
        if (buttons[button] != m_lastMouseButtons[button])
        {
            m_lastMouseButtons[button] = buttons[button];
            movie->HandleEvent(Scaleform::GFx::MouseEvent(
                buttons[button] != 0 ? Event::MouseDown : Event::MouseUp, button, x, y));
        }
    }

    if (m_keyMappingSource != nullptr)
    {
        // The smaller count is used because the mapping count can differ from the number of key
        // states sized in initialize.
        const uint32_t rows =
            std::min(m_keyMappingSource->getKeyMappingCount(), m_keyStates.getCount());
        for (uint32_t row = 0; row < rows; ++row)
        {
            int32_t keyId = 0;
            int32_t keyCode = 0;
            int32_t character = 0;
            m_keyMappingSource->getKeyMapping(row, &keyId, &keyCode, &character);
            const bool down = mapper.isKeyDown(keyId, 0);
            if (down == m_keyStates[row])
            {
                continue;
            }
            m_keyStates[row] = down;
            // A mapping with keyCode 0 sends no key event. A character goes out only on the down
            // edge, so holding a key types it once.
            if (keyCode != 0)
            {
                movie->HandleEvent(Scaleform::GFx::KeyEvent(down ? Event::KeyDown : Event::KeyUp,
                                                            unsigned(keyCode)));
            }
            if (down && character != 0)
            {
                movie->HandleEvent(Scaleform::GFx::CharEvent(uint32_t(character)));
            }
        }
    }

    // Pads are polled only while a movie exists, because of the early return above.
    updateGamePads();
    return Plinth::PE_NO_ERROR;
}

void FlashPlayer::updateGamePads()
{
    using Plinth::PFramework::PInputDevice;
    using Plinth::PFramework::PInputDevicePad;
    flash::Movie* movie = getMovie();
    // Devices are scanned from index 0 upward and the scan stops at the first missing index, so a
    // pad after a gap is never seen.
    for (uint32_t index = 0; index < kMaxPads; ++index)
    {
        auto* pad = static_cast<PInputDevicePad*>(
            PInputDevice::FindDevice(Plinth::PFramework::PINPUT_DEVICE_PAD, index));
        if (pad == nullptr)
        {
            break;
        }
        bool held = false;
        for (const FlashGamePad& slot : m_gamePads)
        {
            // Slots are matched by device pointer, so a pad that is already connected is not given
            // a second slot.
            held = held || slot.getDevice() == pad;
        }
        // Without a movie, new pads are not connected, but the existing slots are still updated
        // below.
        if (held || movie == nullptr)
        {
            continue;
        }
        // A new pad takes the first slot that is not connected; when all slots are busy, it is
        // ignored this frame and checked again on the next one.
        for (FlashGamePad& slot : m_gamePads)
        {
            if (!slot.isConnected())
            {
                // A slot that fails stays free and is tried again next frame.
                slot.initialize(*movie, *pad);
                break;
            }
        }
    }
    // Every slot is updated each frame, whether or not it gained a pad this time.
    for (FlashGamePad& slot : m_gamePads)
    {
        slot.update();
    }
}

void FlashPlayer::freeMovie()
{
    if (m_movie == nullptr)
    {
        return;
    }
    LOG(INFO) << "Freeing flash movie.";
    // The pads are disconnected first because they were initialized against this movie.
    for (FlashGamePad& slot : m_gamePads)
    {
        slot.disconnect();
    }
    // The destructor runs explicitly and the memory then goes back through Plinth::Free, rather
    // than through a plain delete.
    m_movie->~PScaleformMovie();
    Plinth::Free(m_movie);
    m_movie = nullptr;
}

void FlashPlayer::release()
{
    freeMovie();
    // With the key states emptied, processInput's key loop runs zero rows until initialize is
    // called again.
    m_keyStates.clear();
}
