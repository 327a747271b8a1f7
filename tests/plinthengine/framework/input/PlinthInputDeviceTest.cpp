/*
 * Tests the Win32 input device layer for mice and keyboards, plus the binding code all devices
 * share, against the fake input platform. PInputWin32::Initialize enumerates the fake's devices
 * into the global device list, opening each through creation, data format, cooperation and
 * acquisition steps. PInputWin32::Update polls every device, and after s_devicesChanged is set it
 * enumerates again so new pads are added. PInputControl objects bound to a device by id receive
 * scaled axis values on each Update. AbsoluteMouseTest reuses the fixture with the mouse in
 * absolute mode, where the cursor is read against the fake window's geometry.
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
using PlinthTest::LogCapture;

class InputDeviceTest : public ::testing::Test
{
protected:
    PInputDeviceMouse* mouse()
    {
        return static_cast<PInputDeviceMouse*>(PInputDevice::FindDevice(PINPUT_DEVICE_MOUSE, 0));
    }
    PInputDeviceKeyboard* keyboard(uint32_t index = 0)
    {
        return static_cast<PInputDeviceKeyboard*>(
            PInputDevice::FindDevice(PINPUT_DEVICE_KEYBOARD, index));
    }

    // Declared before m_platform so the reference below binds to an already constructed fake
    // platform.
    InputPlatformScope m_scope;
    PlinthTest::FakeInputPlatform& m_platform = m_scope.m_platform;
};

TEST_F(InputDeviceTest, InitializeCreatesEveryMouseAndKeyboardInOrder)
{
    m_platform.addKeyboard();
    m_platform.addMouse();
    m_platform.addKeyboard();
    // A driving-class device becomes neither a mouse, a keyboard nor a pad.
    m_platform.addDevice(PInputDeviceClass::Driving);
    LogCapture log;
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);

    EXPECT_NE(mouse(), nullptr);
    EXPECT_NE(keyboard(0), nullptr);
    EXPECT_NE(keyboard(1), nullptr);
    EXPECT_EQ(keyboard(2), nullptr);
    EXPECT_EQ(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, 0), nullptr);
    // Creation order is list order: the first keyboard comes before the mouse.
    EXPECT_EQ(PInputDevice::GetDeviceList().first()->get(), keyboard(0));
    EXPECT_TRUE(log.contains(google::GLOG_INFO, "Initializing input."));
    EXPECT_TRUE(log.contains(google::GLOG_INFO, "Acquiring device for keyboard input."));
    EXPECT_TRUE(log.contains(google::GLOG_INFO, "Setting data format for mouse input."));
}

TEST_F(InputDeviceTest, InitializeFailuresReportAndReturnNine)
{
    {
        PlinthTest::PrintCapture print;
        LogCapture log;
        // Creating the input interface fails, so Initialize stops with PE_UNKNOWN_ERROR. It logs
        // the error code as a warning and prints both the message and its function name as errors.
        m_platform.m_initializeResult = kInputErrorFail;
        EXPECT_EQ(PInputWin32::Initialize(), PE_UNKNOWN_ERROR);
        EXPECT_TRUE(log.contains(google::GLOG_WARNING,
                                 "  DirectInput8Create failed with error 0x80004005"));
        EXPECT_TRUE(
            print.contains(PRINT_ERROR, "PInputWin32::Initialize(): DirectInput8Create failed."));
        EXPECT_TRUE(print.contains(PRINT_ERROR, "Plinth::PFramework::PInputWin32::Initialize"));
    }
    {
        PlinthTest::PrintCapture print;
        LogCapture log;
        // The fake platform persists across both blocks, so the creation result must be set back
        // to success before enumeration is made to fail.
        m_platform.m_initializeResult = kInputOk;
        m_platform.m_enumerateResult = kInputErrorFail;
        EXPECT_EQ(PInputWin32::Initialize(), PE_UNKNOWN_ERROR);
        EXPECT_TRUE(
            log.contains(google::GLOG_WARNING, "  Failed to enumerate devices, error 0x80004005"));
        EXPECT_TRUE(print.contains(PRINT_ERROR, "PInputWin32::Initialize(): EnumDevices failed."));
    }
}

// A device whose opening fails in a step is left out; start-up goes on.
TEST_F(InputDeviceTest, DeviceFailingToOpenIsLeftOutWithAWarning)
{
    // Each case breaks one opening step of the mouse through breakDevice and states whether the
    // mouse should still be created.
    struct Case
    {
        const char* name;
        void (*breakDevice)(FakeInputDevice&);
        bool created;
    };
    // Refused cooperation only leaves the device out when the answer is "not implemented"; any
    // other failure still creates the mouse.
    const Case cases[] = {
        {"create", [](FakeInputDevice& d) { d.m_createResult = kInputErrorFail; }, false},
        {"format", [](FakeInputDevice& d) { d.m_dataFormatResult = kInputErrorFail; }, false},
        {"cooperation not implemented",
         [](FakeInputDevice& d) { d.m_cooperativeResult = kInputErrorNotImplemented; }, false},
        {"cooperation refused otherwise",
         [](FakeInputDevice& d) { d.m_cooperativeResult = kInputErrorFail; }, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A fresh scope per case, so devices from an earlier case are not seen by this one.
        InputPlatformScope scope;
        test.breakDevice(scope.m_platform.addMouse());
        scope.m_platform.addKeyboard();
        LogCapture log;
        ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
        EXPECT_EQ(mouse() != nullptr, test.created);
        EXPECT_NE(keyboard(), nullptr);
        // The warning text is logged only for a device that is left out.
        EXPECT_EQ(log.contains(google::GLOG_WARNING, "  failed with result 0x"), !test.created);
        // A device left out is released at once.
        EXPECT_EQ(scope.m_platform.m_devices[0].m_openCount, test.created ? 1 : 0);
    }
}

TEST_F(InputDeviceTest, BindControlAcceptsEachKindsIds)
{
    m_platform.addMouse();
    m_platform.addKeyboard();
    m_platform.addPad(false);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputDevice* pad = PInputDevice::FindDevice(PINPUT_DEVICE_PAD, 0);
    ASSERT_NE(pad, nullptr);
    struct Case
    {
        PInputDevice* device;
        int32_t id;
        PResult expected;
    };
    // Valid ids per kind, from these cases: mouse 1 to 9 and 11 to 13, keyboard 27 to 282, pad up
    // to 26 (10 and 26 pass, 27 fails). Id 0 fails for each kind tried.
    const Case cases[] = {
        {mouse(), 1, PE_NO_ERROR},
        {mouse(), 9, PE_NO_ERROR},
        {mouse(), 10, PE_INVALID_ARGUMENT},
        {mouse(), 11, PE_NO_ERROR},
        {mouse(), 13, PE_NO_ERROR},
        {mouse(), 14, PE_INVALID_ARGUMENT},
        {mouse(), 0, PE_INVALID_ARGUMENT},
        {keyboard(), 26, PE_INVALID_ARGUMENT},
        {keyboard(), 27, PE_NO_ERROR},
        {keyboard(), 282, PE_NO_ERROR},
        {keyboard(), 283, PE_INVALID_ARGUMENT},
        {pad, 0, PE_INVALID_ARGUMENT},
        {pad, 10, PE_NO_ERROR},
        {pad, 26, PE_NO_ERROR},
        {pad, 27, PE_INVALID_ARGUMENT},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.id);
        PInputControl control;
        EXPECT_EQ(test.device->bindControl(&control, test.id), test.expected);
        EXPECT_EQ(control.m_device, test.expected == PE_NO_ERROR ? test.device : nullptr);
        // Unbinding also runs after a failed bind, where the control was never attached.
        control.unbind();
    }
}

TEST_F(InputDeviceTest, BindingABoundControlAgainLeavesItWhereItWas)
{
    m_platform.addMouse();
    m_platform.addKeyboard();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputControl control;
    ASSERT_EQ(keyboard()->bindControl(&control, 30), PE_NO_ERROR);
    // Once bound, a control refuses any further bind with PE_ALREADY_EXISTS, whether to another
    // device or another id, and keeps its device and id.
    EXPECT_EQ(mouse()->bindControl(&control, 11), PE_ALREADY_EXISTS);
    EXPECT_EQ(keyboard()->bindControl(&control, 31), PE_ALREADY_EXISTS);
    EXPECT_EQ(control.m_device, keyboard());
    EXPECT_EQ(control.m_id, 30);
    control.unbind();
}

TEST_F(InputDeviceTest, AxisControlsScaleOffsetAndDeadZone)
{
    FakeInputDevice& joystick = m_platform.addPad(false);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputDevice* pad = PInputDevice::FindDevice(PINPUT_DEVICE_PAD, 0);

    struct Case
    {
        int32_t x;
        float scale;
        float offset;
        float deadZone;
        float expected;
    };
    // The value is x / 255 times scale, plus offset: 51 / 255 = 0.2, and 0.2 × 2 + 0.5 = 0.9. The
    // dead zone applies after scaling: 25 / 255 ≈ 0.098 is under 0.1 and reads 0, while 255 scaled
    // by 0.1 gives exactly 0.1, which passes.
    const Case cases[] = {
        {255, 1.0f, 0.0f, 0.0f, 1.0f},
        {-51, 1.0f, 0.0f, 0.0f, -0.2f},
        {51, 2.0f, 0.5f, 0.0f, 0.9f},
        // Inside the dead zone reads 0; exactly at it passes.
        {25, 1.0f, 0.0f, 0.1f, 0.0f},
        {-25, 1.0f, 0.0f, 0.1f, 0.0f},
        {255, 0.1f, 0.0f, 0.1f, 0.1f},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.x);
        PInputControl control;
        control.m_scale = test.scale;
        control.m_offset = test.offset;
        control.m_deadZone = test.deadZone;
        // The pad's axis id 1 is X0, fed straight from the fake joystick's x reading.
        ASSERT_EQ(pad->bindControl(&control, 1), PE_NO_ERROR);
        joystick.m_joystick.m_x = test.x;
        PInputWin32::Update();
        EXPECT_FLOAT_EQ(control.m_value, test.expected);
        control.unbind();
    }
}

TEST_F(InputDeviceTest, SecondAndThirdStickAxesDivideBy1023)
{
    // The wheel reading is set to 0 before start-up, so only x moves in this test.
    m_platform.addMouse().m_mouse.m_z = 0;
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputDeviceMouse* device = mouse();
    PInputControl near;
    PInputControl far;
    ASSERT_EQ(device->bindControl(&near, 1), PE_NO_ERROR);
    // Control id 1 divides by 255 and id 7 by 1023, so the same stored 1020 reads 4 on one and
    // 1020 / 1023 on the other.
    ASSERT_EQ(device->bindControl(&far, 7), PE_NO_ERROR);
    m_platform.m_devices[0].m_mouse.m_x = 4;
    PInputWin32::Update();
    // Relative mode: 255 x the counts.
    EXPECT_EQ(device->m_x, 4 * 255);
    EXPECT_FLOAT_EQ(near.m_value, 4.0f);
    EXPECT_FLOAT_EQ(far.m_value, 4.0f * 255.0f / 1023.0f);
    // The device's own reading divides every group by 255.
    EXPECT_FLOAT_EQ(device->getAxisValue(7), 4.0f);
    // Id 10 gives no value on a mouse and reads 0.
    EXPECT_FLOAT_EQ(device->getAxisValue(10), 0.0f);
    near.unbind();
    far.unbind();
}

TEST_F(InputDeviceTest, RelativeMouseButtonsFollowTheHighBit)
{
    FakeInputDevice& fake = m_platform.addMouse();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    // Only the high bit counts: 0x80 and 0xFF read down, 0x7F reads up. Entry 0 is id 11, entry 1
    // is id 13 and entry 2 is id 12.
    fake.m_mouse.m_buttons[0] = 0x80;
    fake.m_mouse.m_buttons[1] = 0x7F;
    fake.m_mouse.m_buttons[2] = 0xFF;
    PInputWin32::Update();
    EXPECT_EQ(mouse()->getButtonState(11), 1);
    EXPECT_EQ(mouse()->getButtonState(13), 0);
    EXPECT_EQ(mouse()->getButtonState(12), 1);
    EXPECT_EQ(mouse()->getButtonState(14), 0);
    // Ids 14 and 27 are outside the mouse's buttons and read 0.
    EXPECT_EQ(mouse()->getButtonState(27), 0);
}

class AbsoluteMouseTest : public InputDeviceTest
{
protected:
    // Every test of this fixture starts with one mouse, initialised and switched to absolute mode
    // before its first poll.
    void SetUp() override
    {
        m_fake = &m_platform.addMouse();
        ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
        mouse()->m_absolute = 1;
    }
    // Moves the fake cursor, sets or clears the left button's high bit, and polls once.
    void pollAt(int32_t x, int32_t y, bool leftDown)
    {
        m_platform.m_cursor = {x, y};
        m_fake->m_mouse.m_buttons[0] = leftDown ? 0x80 : 0;
        PInputWin32::Update();
    }

    FakeInputDevice* m_fake = nullptr;
};

TEST_F(AbsoluteMouseTest, PressOutsideThenEnteringIsNotSeenButReleaseIs)
{
    pollAt(50, 20, true);  // outside, left of the window
    EXPECT_EQ(mouse()->m_left, 0);
    EXPECT_EQ(mouse()->m_inWindow, 0);
    pollAt(200, 100, true);  // entered, still held
    EXPECT_EQ(mouse()->m_left, 0);
    pollAt(210, 100, true);
    // The press was made outside: the second poll inside takes the state as it is.
    EXPECT_EQ(mouse()->m_left, 1);
    pollAt(900, 900, false);  // released outside
    EXPECT_EQ(mouse()->m_left, 0);
}

TEST_F(AbsoluteMouseTest, PressCountsFromTheSecondPollInside)
{
    pollAt(200, 100, true);
    // The first poll inside only marks the mouse as in the window; the held button is taken from
    // the next poll.
    EXPECT_EQ(mouse()->m_left, 0);
    EXPECT_EQ(mouse()->m_inWindow, 1);
    pollAt(200, 100, true);
    EXPECT_EQ(mouse()->m_left, 1);
    // Held while leaving: outside only releases are taken.
    pollAt(5, 5, true);
    EXPECT_EQ(mouse()->m_left, 1);
    pollAt(5, 5, false);
    EXPECT_EQ(mouse()->m_left, 0);
}

TEST_F(AbsoluteMouseTest, PositionIsTakenFromTheWindowFrameAndCaption)
{
    struct Case
    {
        const char* name;
        uint32_t style;
        int32_t expectedX;
        int32_t expectedY;
    };
    // Cursor at (300, 200), window at (100, 50), frame 4 x 5, caption 20.
    // Either bit of the caption style takes the caption off.
    const Case cases[] = {
        {"no border", 0, 200, 150},
        {"dialog frame alone", kWindowStyleDialogFrame, 200, 130},
        {"border alone", kWindowStyleBorder, 196, 125},
        {"caption", kWindowStyleCaption, 196, 125},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_platform.m_style = test.style;
        pollAt(300, 200, false);
        // The stored position is 255 times the pixel offset. With no border, 300 - 100 = 200 and
        // 200 - 50 = 150. The caption takes 20 more off y, giving 130. The border bit also takes
        // the frame, 4 off x and 5 off y, giving 196 and 125.
        EXPECT_EQ(mouse()->m_x, 255 * test.expectedX);
        EXPECT_EQ(mouse()->m_y, 255 * test.expectedY);
        EXPECT_EQ(mouse()->m_z, 0);
    }
}

TEST_F(AbsoluteMouseTest, UnknownGeometryOrLostReadChangesNothing)
{
    pollAt(200, 100, true);
    pollAt(200, 100, true);
    ASSERT_EQ(mouse()->m_left, 1);
    // With the window geometry unknown, the poll changes neither position nor buttons, so the
    // release at (300, 300) is not taken.
    m_platform.m_geometryKnown = false;
    pollAt(300, 300, false);
    EXPECT_EQ(mouse()->m_x, 255 * 100);
    EXPECT_EQ(mouse()->m_left, 1);

    m_platform.m_geometryKnown = true;
    m_fake->m_readResult = kInputErrorInputLost;
    // The acquire calls answer "lost" twice, then "another application has priority", which ends
    // the retries after three calls.
    m_fake->m_acquireResults = {kInputErrorInputLost, kInputErrorInputLost,
                                kInputErrorOtherApplicationHasPriority};
    const int acquiredBefore = m_fake->m_acquireCount;
    pollAt(300, 300, false);
    EXPECT_EQ(mouse()->m_x, 255 * 100);
    // Re-acquired while the answer was that the input was lost.
    EXPECT_EQ(m_fake->m_acquireCount - acquiredBefore, 3);
}

TEST_F(InputDeviceTest, KeyboardReadsNamedKeysByScanCode)
{
    FakeInputDevice& fake = m_platform.addKeyboard();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    // A and Right Alt carry the high bit; D's 0x7F does not, so D reads up.
    fake.m_keyboard[uint8_t(PKeyScanCode::A)] = 0x80;
    fake.m_keyboard[uint8_t(PKeyScanCode::RightAlt)] = 0x80;
    fake.m_keyboard[uint8_t(PKeyScanCode::D)] = 0x7F;
    // Scan code 0 belongs to no key, and unnamed entries never read down.
    fake.m_keyboard[0] = 0x80;
    PInputWin32::Update();
    PInputDeviceKeyboard* device = keyboard();
    EXPECT_EQ(device->getButtonState(27), 1);   // Key_A
    EXPECT_EQ(device->getButtonState(121), 1);  // Key_Right_Alt
    EXPECT_EQ(device->getButtonState(30), 0);   // Key_D
    // Every id from 123 to 282 stays up, even though entry 0 of the array is set.
    for (int32_t id = 123; id <= 282; ++id)
    {
        ASSERT_EQ(device->getButtonState(id), 0) << id;
    }
    // Ids 26 and 283 lie just outside the keyboard's range of 27 to 282, and a keyboard gives no
    // axis values.
    EXPECT_EQ(device->getButtonState(26), 0);
    EXPECT_EQ(device->getButtonState(283), 0);
    EXPECT_FLOAT_EQ(device->getAxisValue(1), 0.0f);
}

TEST_F(InputDeviceTest, KeyboardLosingItsReadForgetsKeysOnlyWithoutAScript)
{
    FakeInputDevice& fake = m_platform.addKeyboard();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    PInputDeviceKeyboard* device = keyboard();
    // Static so the capture-less lambda below can read it. The query decides whether keys are
    // forgotten when a read is lost.
    static bool s_scriptRunning = false;
    PInputDeviceKeyboard::SetForgetKeysQuery([] { return !s_scriptRunning; });

    for (const bool scriptRunning : {true, false})
    {
        SCOPED_TRACE(scriptRunning);
        s_scriptRunning = scriptRunning;
        fake.m_readResult = kInputOk;
        fake.m_keyboard[uint8_t(PKeyScanCode::W)] = 0x80;
        PInputWin32::Update();
        // Key W (id 49) is down in all three states before the read fails: live from the poll, the
        // other two written directly.
        device->m_logicalState[49 - kFirstKeyId] = 1;
        device->m_lastSeenState[49 - kFirstKeyId] = 1;
        fake.m_readResult = kInputErrorInputLost;
        PInputWin32::Update();
        // While a script runs, all three states keep the key; without one, the lost read clears
        // them.
        const uint8_t kept = scriptRunning ? 1 : 0;
        EXPECT_EQ(device->m_liveState[49 - kFirstKeyId], kept);
        EXPECT_EQ(device->m_logicalState[49 - kFirstKeyId], kept);
        EXPECT_EQ(device->m_lastSeenState[49 - kFirstKeyId], kept);
    }
}

TEST_F(InputDeviceTest, UpdateRescansForPadsOnlyAfterAnArrival)
{
    m_platform.addMouse();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    // Counts the enumerations Initialize made, as the baseline.
    const int enumerations = m_platform.m_enumerateCount;
    m_platform.addMouse();
    m_platform.addPad(false);
    // Without an arrival, Update only polls: there is no enumeration, and the new pad is not seen.
    EXPECT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    EXPECT_EQ(m_platform.m_enumerateCount, enumerations);
    EXPECT_EQ(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, 0), nullptr);

    // Two arrivals before one update: one enumeration; mice are never added.
    PInputWin32::s_devicesChanged = 1;
    PInputWin32::s_devicesChanged = 1;
    EXPECT_EQ(PInputWin32::Update(), PE_NO_ERROR);
    EXPECT_EQ(m_platform.m_enumerateCount, enumerations + 1);
    EXPECT_EQ(PInputWin32::s_devicesChanged, 0);
    EXPECT_NE(PInputDevice::FindDevice(PINPUT_DEVICE_PAD, 0), nullptr);
    EXPECT_EQ(PInputDevice::FindDevice(PINPUT_DEVICE_MOUSE, 1), nullptr);
}

TEST_F(InputDeviceTest, FailedRescanReturnsNineWithoutPolling)
{
    FakeInputDevice& fake = m_platform.addMouse();
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    fake.m_mouse.m_x = 3;
    m_platform.m_enumerateResult = kInputErrorFail;
    PInputWin32::s_devicesChanged = 1;
    PlinthTest::PrintCapture print;
    // The failed rescan returns PE_UNKNOWN_ERROR and prints both the Update function name and the
    // enumeration message. No device is polled, so the mouse's x stays 0 despite the fake's
    // reading of 3.
    EXPECT_EQ(PInputWin32::Update(), PE_UNKNOWN_ERROR);
    EXPECT_TRUE(print.contains(PRINT_ERROR, "Plinth::PFramework::PInputWin32::Update"));
    EXPECT_TRUE(print.contains(PRINT_ERROR, "PInputWin32::Initialize(): EnumDevices failed."));
    EXPECT_EQ(mouse()->m_x, 0);
}

TEST_F(InputDeviceTest, TerminateDeletesEveryDeviceAndReleasesThePlatform)
{
    m_platform.addMouse();
    m_platform.addKeyboard();
    m_platform.addPad(false);
    ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
    // Pads are deleted along with the mouse and keyboard, and the platform is released exactly
    // once.
    EXPECT_EQ(PInput::Terminate(), PE_NO_ERROR);
    EXPECT_TRUE(PInputDevice::GetDeviceList().isEmpty());
    EXPECT_EQ(m_platform.m_releaseCount, 1);
    for (const FakeInputDevice& device : m_platform.m_devices)
    {
        EXPECT_EQ(device.m_openCount, 0);
    }
}

}  // namespace
