// One game-pad slot of the Flash player: connects an engine pad to one of the
// movie's game-pad objects (handed out by "com.quillfen.input.GamePad.forNumber")
// and each frame copies the pad's axes and buttons into the object's arrays,
// drives the pad's light and rumble from the object, and keeps the object's
// "m_connected" equal to the pad's state. Main thread only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "src/flash/flash_native_class.h"

namespace Plinth::PFramework
{
class PInputDevicePad;
}

class FlashGamePad
{
public:
    // Game-pad objects asked for before the movie counts as having none free.
    static constexpr int32_t kMaxObjectNumbers = 64;
    static constexpr int32_t kPulsePeriodHalf = 242;

    FlashGamePad() = default;
    FlashGamePad(const FlashGamePad&) = delete;
    FlashGamePad& operator=(const FlashGamePad&) = delete;
    ~FlashGamePad() = default;

    // 0 once connected; PE_RESOURCE_UNAVAILABLE when no free game-pad object is left or
    // "m_connected" cannot be written; PE_WRONG_TYPE when its arrays are missing or of the
    // wrong sizes. A failed slot stays free.
    Plinth::PResult initialize(flash::Movie& movie, Plinth::PFramework::PInputDevicePad& pad);
    // Once per frame; a free slot does nothing.
    void update();
    // Sets "m_connected" false and frees the slot.
    void disconnect();

    bool isConnected() const { return m_device != nullptr; }
    // The engine pad the slot holds; null when free.
    Plinth::PFramework::PInputDevicePad* getDevice() const { return m_device; }
    int32_t pulseCounter() const { return m_pulseCounter; }

private:
    void releaseValues();

    bool m_pulseDown = false;
    int32_t m_pulseCounter = 0;
    Plinth::PFramework::PInputDevicePad* m_device = nullptr;
    FlashValue m_gamePad;
    FlashValue m_xAxes;
    FlashValue m_yAxes;
    FlashValue m_zAxes;
    FlashValue m_buttons;
};
