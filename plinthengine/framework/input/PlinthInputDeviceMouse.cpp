/*
 * Mouse device. poll fills three axis integers and three button bytes from the platform mouse
 * state. In relative mode they come from the reported movement; in absolute mode they come from
 * the cursor position relative to the window's client area. Axis values are stored times 255, so
 * dividing by 255 gives back the platform's numbers.
 */
#include "framework/PlinthInputDevice.h"

namespace Plinth::PFramework
{

namespace
{

// A button byte of the platform's state is down with its high bit set.
uint8_t IsDown(uint8_t button)
{
    return (button & 0x80) != 0 ? 1 : 0;
}

}  // namespace

PInputDeviceMouse::PInputDeviceMouse(PInputPlatformDevice* platformDevice)
{
    m_platformDevice = platformDevice;
}

// Axis ids come in three groups of x, y, z (1 to 3, 4 to 6, 7 to 9).
const int32_t* PInputDeviceMouse::axisSource(int32_t id) const
{
    if (id < 1 || id > 9)
    {
        return nullptr;
    }
    const int32_t* axes[] = {&m_x, &m_y, &m_z};
    // Example: id 5 gives (5 - 1) % 3 = 1, which is m_y; id 7 gives 0, which is m_x.
    return axes[(id - 1) % 3];
}

PResult PInputDeviceMouse::bindControl(PInputControl* control, int32_t id)
{
    // Axis ids are tried first. Button ids follow, and any other id returns PE_INVALID_ARGUMENT.
    if (const int32_t* axis = axisSource(id))
    {
        return attachControl(control, id, nullptr, axis);
    }
    switch (id)
    {
        case kMouseLeftButtonId:
            return attachControl(control, id, &m_left, nullptr);
        case kMouseMiddleButtonId:
            return attachControl(control, id, &m_middle, nullptr);
        case kMouseRightButtonId:
            return attachControl(control, id, &m_right, nullptr);
        default:
            return PE_INVALID_ARGUMENT;
    }
}

uint8_t PInputDeviceMouse::getButtonState(int32_t id) const
{
    switch (id)
    {
        case kMouseLeftButtonId:
            return m_left;
        case kMouseMiddleButtonId:
            return m_middle;
        case kMouseRightButtonId:
            return m_right;
        default:
            return 0;
    }
}

float PInputDeviceMouse::getAxisValue(int32_t id) const
{
    const int32_t* axis = axisSource(id);
    // Every axis id is divided by 255 here, so id 7 returns the same value as id 1, while the base
    // poll divides ids 7 to 9 by 1023.
    return axis != nullptr ? float(*axis) / 255.0f : 0.0f;
}

void PInputDeviceMouse::poll()
{
    PInputMouseState state = {};
    if (m_platformDevice->getDeviceState(&state, sizeof(state)) < 0)
    {
        reacquire();
        return;
    }
    if (m_absolute == 0)
    {
        m_x = 255 * state.m_x;
        m_y = 255 * state.m_y;
        m_z = 255 * state.m_z;
        // Platform button 0 is left, 1 is right and 2 is middle.
        m_left = IsDown(state.m_buttons[0]);
        m_right = IsDown(state.m_buttons[1]);
        m_middle = IsDown(state.m_buttons[2]);
    }
    else
    {
        readAbsolute(state);
    }
    PInputDevice::poll();
}

void PInputDeviceMouse::readAbsolute(const PInputMouseState& state)
{
    PInputPlatform& platform = GetInputPlatform();
    PInputPoint cursor;
    PInputRect window;
    PInputRect client;
    if (!platform.getCursorPosition(cursor) || !platform.getWindowRect(window) ||
        !platform.getClientRect(client))
    {
        // If any platform query fails, the axes and buttons keep their previous values.
        return;
    }
    const uint32_t style = platform.getWindowStyle();
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    if ((style & kWindowStyleBorder) != 0)
    {
        frameWidth = platform.getSystemMetric(PInputSystemMetric::FrameWidth);
        frameHeight = platform.getSystemMetric(PInputSystemMetric::FrameHeight);
    }
    // Example: cursor 500 and 300, window left 100 and top 50, frame 8 by 8, caption 23 gives x
    // 392 and y 219.
    const int32_t x = cursor.m_x - window.m_left - frameWidth;
    int32_t y = cursor.m_y - window.m_top - frameHeight;
    if ((style & kWindowStyleCaption) != 0)
    {
        y -= platform.getSystemMetric(PInputSystemMetric::CaptionHeight);
    }
    m_x = 255 * x;
    m_y = 255 * y;
    m_z = 0;

    const uint8_t left = IsDown(state.m_buttons[0]);
    const uint8_t right = IsDown(state.m_buttons[1]);
    const uint8_t middle = IsDown(state.m_buttons[2]);
    const bool inside = x >= 0 && x < client.m_right - client.m_left && y >= 0 &&
                        y < client.m_bottom - client.m_top;
    // A press counts only from the second poll inside the client area; a
    // release counts anywhere.
    if (inside && m_inWindow != 0)
    {
        m_left = left;
        m_right = right;
        m_middle = middle;
    }
    else
    {
        // Bitwise and can only clear a button. Example: held 1 with new 0 gives 0, while held 0
        // with new 1 stays 0.
        m_left &= left;
        m_right &= right;
        m_middle &= middle;
    }
    m_inWindow = inside ? 1 : 0;
}

}  // namespace Plinth::PFramework
