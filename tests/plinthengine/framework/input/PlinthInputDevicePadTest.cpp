/*
 * Exercises the Win32 input layer's pad devices against a fake input platform. Each test adds fake
 * devices, runs PInputWin32::Initialize to enumerate them, then steers the fake's pad slots or
 * joystick readings and calls PInputWin32::Update to poll. Pads are found by kind and index
 * through PInputDevice::FindDevice, and their axes, buttons, connection flag, vibration and
 * bindings are checked. Setting PInputWin32::s_devicesChanged makes the next Update enumerate
 * again, which is how an arrival is simulated. PrintCapture collects the engine's printed messages
 * for the checks on connection text.
 */
#include <gtest/gtest.h>

#include "InputTestPlatform.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PFramework;
using PlinthTest::FakeInputDevice;
using PlinthTest::InputPlatformScope;

class InputPadTest : public ::testing::Test
{
protected:
    // Looks the pad up by its index among pads. The cast is unchecked, so tests use dynamic_cast
    // where the concrete kind matters; an index past the last pad gives null.
    PInputDevicePad* pad(uint32_t index)
    {
        return static_cast<PInputDevicePad*>(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, index));
    }

    // Declared before m_platform so it is constructed first; the reference below binds to the fake
    // platform this scope owns.
    InputPlatformScope m_scope;
    PlinthTest::FakeInputPlatform& m_platform = m_scope.m_platform;
};

TEST_F(InputPadTest, PadsAreToldApartByKindAndFoundOnce)
{
    // One XInput pad comes first, then three DirectInput devices of different classes. Only two of
    // those three become pads, so indices 0 to 2 are filled and index 3 stays empty.
    m_platform.addPad(true);
    m_platform.addDevice(PInputDeviceClass::Joystick);
    m_platform.addDevice(PInputDeviceClass::FirstPerson);
    m_platform.addDevice(PInputDeviceClass::Flight);
    PlinthTest::PrintCapture print;
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    ASSERT_NE(pad(0), nullptr);
    EXPECT_NE(dynamic_cast<PInputDevicePadXInput*>(pad(0)), nullptr);
    EXPECT_NE(dynamic_cast<PInputDevicePadDirectInput*>(pad(1)), nullptr);
    EXPECT_NE(dynamic_cast<PInputDevicePadDirectInput*>(pad(2)), nullptr);
    EXPECT_EQ(pad(3), nullptr);
    EXPECT_TRUE(print.contains(PRINT_INFORMATION, "Creating new XInput Device: 1\n"));
    EXPECT_TRUE(print.contains(PRINT_INFORMATION, "Creating new DirectInput Device\n"));

    // An arrival enumerates the same pads again: their instances match.
    PInputWin32::s_devicesChanged = 1;
    // The second enumeration must neither add pads nor raise the XInput count, and each pad keeps
    // the index it was given.
    ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    EXPECT_EQ(pad(3), nullptr);
    EXPECT_EQ(PInputDevicePadXInput::s_padCount, 1u);
    EXPECT_EQ(pad(2)->getPadIndex(), 2u);
}

// Past the mapper's 18 pads each device is still one pad, however often the
// devices are enumerated again.
TEST_F(InputPadTest, ManyPadsAreEachCreatedOnceAcrossArrivals)
{
    // Twenty is past the mapper's 18 slots, so this checks that the device layer itself sets no
    // such limit.
    constexpr uint32_t kPads = 20;
    for (uint32_t index = 0; index < kPads; ++index)
    {
        m_platform.addPad(false);
    }
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    ASSERT_NE(pad(kPads - 1), nullptr);
    EXPECT_EQ(pad(kPads), nullptr);
    for (int arrival = 0; arrival < 3; ++arrival)
    {
        PInputWin32::s_devicesChanged = 1;
        ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    }
    EXPECT_EQ(pad(kPads), nullptr);
    for (uint32_t index = 0; index < kPads; ++index)
    {
        // Pads keep the order of the fake's device list, so after every rescan pad i carries the
        // instance of fake device i.
        EXPECT_EQ(pad(index)->m_deviceInstance.m_instanceGuid,
                  m_platform.m_devices[index].m_instance.m_instanceGuid);
    }
}

TEST_F(InputPadTest, FifthXInputPadIsCountedButNotCreated)
{
    for (int index = 0; index < 5; ++index)
    {
        m_platform.addPad(true);
    }
    // Only four XInput pads are created, at indices 0 to 3, yet the counter still counts all five
    // devices seen. The last pad created takes user index 3.
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    EXPECT_NE(pad(3), nullptr);
    EXPECT_EQ(pad(4), nullptr);
    EXPECT_EQ(PInputDevicePadXInput::s_padCount, 5u);
    EXPECT_EQ(static_cast<PInputDevicePadXInput*>(pad(3))->m_userIndex, 3u);
}

TEST_F(InputPadTest, DirectInputPadThatFailsToOpenIsNotCreated)
{
    // Each fake fails a different opening step: setting the data format, setting cooperation (not
    // implemented), or creating the device.
    m_platform.addPad(false).m_dataFormatResult = kInputErrorFail;
    m_platform.addPad(false).m_cooperativeResult = kInputErrorNotImplemented;
    m_platform.addPad(false).m_createResult = kInputErrorFail;
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    EXPECT_EQ(pad(0), nullptr);
    for (const FakeInputDevice& device : m_platform.m_devices)
    {
        // An open count of 0 means every device opened during the attempt was released again.
        EXPECT_EQ(device.m_openCount, 0);
    }
}

TEST_F(InputPadTest, XInputSticksTriggersAndButtons)
{
    m_platform.addPad(true);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PlinthTest::FakePadSlot& slot = m_platform.m_padSlots[0];
    // The slot answers from now on, so the next Update sees the pad as connected and prints the
    // connection message.
    slot.m_answers = true;
    // After the packet number and buttons come two trigger values (1 and 0 here), then left stick
    // X and Y and right stick X and Y, all at their extremes.
    slot.m_state = {
        1, uint16_t(kPadA | kPadDPadLeft | kPadLeftShoulder), 1, 0, -32768, -32768, 32767, 32767};
    PlinthTest::PrintCapture print;
    ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    PInputDevicePad* device = pad(0);
    EXPECT_TRUE(
        print.contains(PRINT_INFORMATION, "Controller(0): Controller (0) has been connected.\n"));
    EXPECT_EQ(device->m_connected, 1);
    // Extremes: left -256 and right 255; full down 256 and full up -255.
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX0], -256);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY0], 256);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX1], 255);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY1], -255);
    // Axis id 1 is X0, and getAxisValue divides by 255, so -256 reads slightly past -1. Id 5 is
    // Y1, and -255 / 255 gives exactly -1.
    EXPECT_NEAR(device->getAxisValue(1), -256.0f / 255.0f, 1e-6);
    EXPECT_NEAR(device->getAxisValue(5), -1.0f, 1e-6);
    EXPECT_FLOAT_EQ(device->getAxisValue(10), 0.0f);
    EXPECT_FLOAT_EQ(device->getAxisValue(11), 0.0f);
    // The smallest trigger press counts as a button.
    EXPECT_EQ(device->getButtonState(17), 1);
    EXPECT_EQ(device->getButtonState(18), 0);
    EXPECT_EQ(device->getButtonState(12), 1);
    EXPECT_EQ(device->getButtonState(26), 1);
    EXPECT_EQ(device->getButtonState(15), 1);
    EXPECT_EQ(device->getButtonState(11), 0);
    EXPECT_EQ(device->getButtonState(27), 0);
}

TEST_F(InputPadTest, XInputPacketUnchangedKeepsValuesButVibrationIsSentEveryPoll)
{
    m_platform.addPad(true);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PlinthTest::FakePadSlot& slot = m_platform.m_padSlots[0];
    slot.m_answers = true;
    // Left stick X of 1280 / 128 gives 10, and kPadStart is read as button id 20 below.
    slot.m_state = {7, kPadStart, 0, 0, 1280, 0, 0, 0};
    PInputWin32::Update();
    PInputDevicePad* device = pad(0);
    ASSERT_EQ(device->m_axes[PInputDevicePad::kAxisX0], 10);

    // The same packet with other contents: nothing is taken.
    slot.m_state.m_thumbLX = 2560;
    slot.m_state.m_buttons = 0;
    // Vibration is sent on each poll whatever the packet number: the count of 2 is one send per
    // Update. Speeds scale by 65535, so 0.5 gives 32767 and 1.0 gives 65535.
    device->setVibration(0, 0.5f);
    device->setVibration(1, 1.0f);
    PInputWin32::Update();
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX0], 10);
    EXPECT_EQ(device->getButtonState(20), 1);
    EXPECT_EQ(slot.m_vibrationCount, 2);
    EXPECT_EQ(slot.m_leftSpeed, 32767);
    EXPECT_EQ(slot.m_rightSpeed, 65535);
}

TEST_F(InputPadTest, XInputPadDisconnectsResetsAndComesBack)
{
    m_platform.addPad(true);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PlinthTest::FakePadSlot& slot = m_platform.m_padSlots[0];
    slot.m_answers = true;
    // Left stick Y of 12800 / 128 gives 100, negated to a Y0 of -100. That is what the control
    // bound to id 2 (Y0) reads after reconnecting: -100 / 255.
    slot.m_state = {3, kPadB, 0, 0, 0, 12800, 0, 0};
    PInputWin32::Update();
    PInputDevicePad* device = pad(0);
    PInputControl control;
    ASSERT_EQ(device->bindControl(&control, 2), PE_NO_ERROR);
    // The logical button, vibration and light colour are set so the disconnect can be seen
    // clearing them.
    device->m_logicalButtons[2] = 1;
    device->setVibration(0, 1.0f);
    device->setLightColor(1.0f, 0.5f, 0.25f);

    PlinthTest::PrintCapture print;
    slot.m_answers = false;
    // Two polls while the slot is silent print the disconnection once, not once per poll.
    PInputWin32::Update();
    PInputWin32::Update();
    EXPECT_EQ(print.lines().size(), 1u);
    EXPECT_TRUE(print.contains(PRINT_INFORMATION,
                               "Controller(0): Controller (0) has been disconnected.\n"));
    EXPECT_EQ(device->m_connected, 0);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY0], 0);
    EXPECT_EQ(device->m_logicalButtons[2], 0);
    EXPECT_FLOAT_EQ(device->m_vibration[0], 0.0f);
    EXPECT_FLOAT_EQ(device->m_lightColor[0], 0.0f);
    // The binding stays, and the pad keeps its place.
    EXPECT_EQ(control.m_device, device);
    EXPECT_EQ(device->getPadIndex(), 0u);

    slot.m_answers = true;
    // A new packet number makes the reconnected pad take the slot's state again, stick included.
    slot.m_state.m_packetNumber = 4;
    PInputWin32::Update();
    EXPECT_EQ(device->m_connected, 1);
    EXPECT_FLOAT_EQ(control.m_value, -100.0f / 255.0f);
    control.unbind();
}

TEST_F(InputPadTest, DirectInputPadFollowsItsDeviceStatus)
{
    FakeInputDevice& fake = m_platform.addPad(false);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    // DirectInput readings are taken as they are, without the XInput division by 128 or the Y
    // negation. The first and sixteenth entries of the button array carry the high bit.
    fake.m_joystick = {
        -255, 128, 64, 0, 0, -32, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}};
    PlinthTest::PrintCapture print;
    PInputWin32::Update();
    PInputDevicePad* device = pad(0);
    EXPECT_EQ(device->m_connected, 1);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX0], -255);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY0], 128);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisX1], 64);
    EXPECT_EQ(device->m_axes[PInputDevicePad::kAxisY1], -32);
    // Button entry 0 is id 11 and entry 15 is id 26, so the sixteen DirectInput buttons fill ids
    // 11 to 26.
    EXPECT_EQ(device->getButtonState(11), 1);
    EXPECT_EQ(device->getButtonState(26), 1);
    EXPECT_EQ(device->getButtonState(12), 0);

    fake.m_attached = false;
    // The pad is detached and fails to poll for two Updates, then is attached again. Each change
    // of status prints once, giving three lines in all.
    fake.m_pollResult = kInputErrorInputLost;
    PInputWin32::Update();
    PInputWin32::Update();
    fake.m_attached = true;
    fake.m_pollResult = kInputOk;
    PInputWin32::Update();
    const auto lines = print.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "Controller(0): DirectInput Controller has been connected.\n");
    EXPECT_EQ(lines[1].second, "Controller(0): DirectInput Controller has been disconnected.\n");
    EXPECT_EQ(lines[2].second, "Controller(0): DirectInput Controller has been connected.\n");
    EXPECT_EQ(device->m_connected, 1);
}

TEST_F(InputPadTest, VibrationIsClampedAndOtherMotorsIgnored)
{
    m_platform.addPad(false);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputDevicePad* device = pad(0);
    // The value is clamped into 0..1, and each call here returns the motor argument it was given.
    // Motor 2 is not stored and leaves both values as they were.
    EXPECT_EQ(device->setVibration(1, 2.0f), 1u);
    EXPECT_FLOAT_EQ(device->m_vibration[1], 1.0f);
    EXPECT_EQ(device->setVibration(0, -0.5f), 0u);
    EXPECT_FLOAT_EQ(device->m_vibration[0], 0.0f);
    EXPECT_EQ(device->setVibration(2, 0.5f), 2u);
    EXPECT_FLOAT_EQ(device->m_vibration[0], 0.0f);
    EXPECT_FLOAT_EQ(device->m_vibration[1], 1.0f);
}

TEST_F(InputPadTest, AxisIdsMapToTheirValueSlots)
{
    // Id order 1..10 is X0 Y0 Z0 X1 Y1 Z1 X2 Y2 Z2 Gyro; values run X, Y, Z.
    const uint32_t expected[] = {0, 3, 6, 1, 4, 7, 2, 5, 8, 9};
    for (int32_t id = 1; id <= 10; ++id)
    {
        EXPECT_EQ(PInputDevicePad::AxisIndex(id), expected[id - 1]) << id;
    }
}

}  // namespace
