// The SDL input platform read through the devices, with SDL's virtual
// joysticks standing in for plugged-in pads.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputSemantics.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PFramework;

// Each test starts from registered input names and an open SDL joystick subsystem. TearDown undoes
// the test in reverse: the engine's input first, then the joysticks the test opened and attached,
// then the subsystem.
class InputPlatformSDLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterInputSemantics();
        SetInputPlatform(nullptr);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        PInput::Terminate();
        // The static pad count is zeroed here so a later test in the same process counts its pads
        // from zero again.
        PInputDevicePadXInput::s_padCount = 0;
        for (SDL_Joystick* joystick : m_joysticks)
        {
            SDL_JoystickClose(joystick);
        }
        // Detaching from the highest index down keeps the indices still to be detached valid as
        // each one is removed.
        for (int index = SDL_NumJoysticks() - 1; index >= 0; --index)
        {
            SDL_JoystickDetachVirtual(index);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Attaches a virtual joystick and opens it for setting its values.
    SDL_Joystick* attach(SDL_JoystickType type, int axes, int buttons)
    {
        // Zero hats. The returned device index is the one SDL_JoystickOpen needs to get a handle
        // whose virtual values can be set.
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        // Kept so TearDown closes every handle that a test did not close itself.
        m_joysticks.push_back(joystick);
        return joystick;
    }
    // The window's event pump brings new joystick values in.
    void update()
    {
        SDL_JoystickUpdate();
        ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    }
    PInputDevicePad* pad(uint32_t index)
    {
        // The cast is static and FindDevice may give null, so tests check the pad's real kind with
        // dynamic_cast before using it.
        return static_cast<PInputDevicePad*>(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, index));
    }

    std::vector<SDL_Joystick*> m_joysticks;
};

TEST_F(InputPlatformSDLTest, JoystickBecomesAGenericPadReadInItsRange)
{
    // Attached before Initialize, so the first enumeration already sees a joystick of unknown type
    // and makes it a DirectInput-kind pad.
    SDL_Joystick* joystick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 16);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    EXPECT_NE(PInputDevice::FindDevice(PINPUT_DEVICE_MOUSE, 0), nullptr);
    EXPECT_NE(PInputDevice::FindDevice(PINPUT_DEVICE_KEYBOARD, 0), nullptr);
    ASSERT_NE(dynamic_cast<PInputDevicePadDirectInput*>(pad(0)), nullptr);

    // The pad reads each axis on a ±255 scale: 32767 reads as 255, -32768 as -255, and 16384 on
    // axis 3 as 127 on the second stick's Y.
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 3, 16384);
    SDL_JoystickSetVirtualButton(joystick, 15, SDL_PRESSED);
    update();
    PInputDevicePad* device = pad(0);
    EXPECT_EQ(device->m_connected, 1);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX0], 255);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY0], -255);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY1], 127);
    // Pad button ids start at 11, so SDL button 15 reads as id 15 + 11 = 26.
    EXPECT_EQ(device->getButtonState(26), 1);
    EXPECT_EQ(device->getButtonState(11), 0);

    // A second enumeration finds the same pad.
    PInputWin32::s_devicesChanged = 1;
    update();
    // With the devices-changed flag set, the next update enumerates again, and no second pad means
    // the joystick was matched to the existing one.
    EXPECT_EQ(pad(1), nullptr);
}

TEST_F(InputPlatformSDLTest, GameControllerBecomesAPadReadByUserIndex)
{
    SDL_Joystick* controller = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    ASSERT_NE(dynamic_cast<PInputDevicePadXInput*>(pad(0)), nullptr);

    SDL_JoystickSetVirtualButton(controller, 0, SDL_PRESSED);  // A
    SDL_JoystickSetVirtualAxis(controller, 1, 32767);          // left stick full down
    SDL_JoystickSetVirtualAxis(controller, 4, 32767);          // left trigger
    update();
    PInputDevicePad* device = pad(0);
    EXPECT_EQ(device->m_connected, 1);
    // SDL button 0 reads as id 12 and the trigger on axis 4 as button id 17.
    EXPECT_EQ(device->getButtonState(12), 1);
    EXPECT_EQ(device->getButtonState(17), 1);
    EXPECT_EQ(device->getButtonState(11), 0);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY0], 255);
    device->setVibration(0, 1.0f);
    // The update after setVibration must still return PE_NO_ERROR, because update() asserts it.
    update();

    // Unplugged: the pad stays, disconnected and reset.
    SDL_JoystickClose(controller);
    // Cleared because the handle is closed above, so TearDown must not close it again.
    m_joysticks.clear();
    SDL_JoystickDetachVirtual(0);
    update();
    update();
    EXPECT_EQ(device->m_connected, 0);
    EXPECT_EQ(device->getButtonState(12), 0);
    // The same pointer comes back, so the device object outlives the unplugging.
    EXPECT_EQ(pad(0), device);
}

}  // namespace
