/*
 * Tests PInputMapper, which sits on top of the Win32 input devices. It takes the first mouse, the
 * keyboards and the pads, binds its own controls to them, and turns named actions into values.
 * Each action holds copies of input sources (keys, pad buttons, pad axes, mouse buttons and
 * deltas, touch and motion), and getInput or getActionValue returns the value of the strongest
 * source. The fixture builds a fake platform with a mouse, two keyboards and a connected XInput
 * pad. Each frame() runs device Update, then mapper poll, then mapper update. Reflection
 * declarations and the main-thread rule on poll are checked last.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "InputTestPlatform.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthNamespace.h"
#include "PlinthError.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PFramework;
using PlinthTest::FakeInputDevice;
using PlinthTest::InputPlatformScope;

// Each lookup returns the named semantic of its kind, or null when none has that name.
PInputKeySemantic* Key(const char* name)
{
    return PNamedSemantic<PInputKeySemantic>::FindObject(name);
}
PInputJoypadButtonSemantic* Button(const char* name)
{
    return PNamedSemantic<PInputJoypadButtonSemantic>::FindObject(name);
}
PInputAxisSemantic* Axis(const char* name)
{
    return PNamedSemantic<PInputAxisSemantic>::FindObject(name);
}
PInputMouseButtonSemantic* MouseButton(const char* name)
{
    return PNamedSemantic<PInputMouseButtonSemantic>::FindObject(name);
}

// A mouse, two keyboards and an XInput pad, initialised and mapped.
class InputMapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The input classes are declared before each test; InputClassesAreDeclaredByName checks
        // the result.
        DeclareInputClasses();
        m_mouse = &m_platform.addMouse();
        m_keyboard = &m_platform.addKeyboard();
        m_platform.addKeyboard();
        m_platform.addPad(true);
        // The pad slot answers from the start with packet 1, so the first poll already sees a
        // connected pad.
        m_platform.m_padSlots[0].m_answers = true;
        m_platform.m_padSlots[0].m_state.m_packetNumber = 1;
        ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
        // The mapper is initialised only after Initialize has filled the device list, since it
        // takes its mouse, keyboards and pads from that list.
        m_mapper.initialize();
    }
    // Releases the mapper's bindings and actions. It also runs after a test that has already
    // terminated the mapper itself.
    void TearDown() override { m_mapper.terminate(); }

    // One main-loop pass: devices, mapper poll, mapper update.
    void frame()
    {
        ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
        m_mapper.poll();
        m_mapper.update();
    }
    void setKey(PKeyScanCode scanCode, bool down)
    {
        // Only the first keyboard is steered; the second always reads every key up.
        m_keyboard->m_keyboard[uint8_t(scanCode)] = down ? 0x80 : 0;
    }
    void setPad(uint16_t buttons, int16_t leftX, int16_t leftY)
    {
        PInputPadState& state = m_platform.m_padSlots[0].m_state;
        state.m_buttons = buttons;
        state.m_thumbLX = leftX;
        state.m_thumbLY = leftY;
        // The new packet number makes the pad take this state on the next poll; a pad ignores a
        // changed state under an unchanged packet number.
        ++state.m_packetNumber;
    }

    InputPlatformScope m_scope;
    PlinthTest::FakeInputPlatform& m_platform = m_scope.m_platform;
    FakeInputDevice* m_mouse = nullptr;
    FakeInputDevice* m_keyboard = nullptr;
    PInputMapper m_mapper;
};

TEST_F(InputMapperTest, InitializeTakesTheFirstMouseTheKeyboardsAndThePads)
{
    ASSERT_NE(m_mapper.m_mouse, nullptr);
    // The mapper switches its mouse to absolute mode. Its mouse control at index 0 has id 1, and
    // the one at index 4 has id 13.
    EXPECT_EQ(m_mapper.m_mouse->m_absolute, 1);
    EXPECT_EQ(m_mapper.m_mouseControls[0]->m_id, 1);
    EXPECT_EQ(m_mapper.m_mouseControls[4]->m_id, 13);
    EXPECT_NE(m_mapper.m_keyboards[1], nullptr);
    EXPECT_EQ(m_mapper.m_keyboards[2], nullptr);
    ASSERT_NE(m_mapper.m_pads[0], nullptr);
    EXPECT_EQ(m_mapper.m_pads[1], nullptr);
    // Every stick control of the first pad carries a 0.1 dead zone; the third is bound to id 4,
    // which is X1.
    for (PInputControl* control : m_mapper.m_pads[0]->m_stickControls)
    {
        ASSERT_NE(control, nullptr);
        EXPECT_FLOAT_EQ(control->m_deadZone, 0.1f);
    }
    EXPECT_EQ(m_mapper.m_pads[0]->m_stickControls[2]->m_id, 4);
}

TEST_F(InputMapperTest, ActionReadsItsStrongestSignedSource)
{
    struct Case
    {
        const char* name;
        bool aDown;
        bool dDown;
        float expected;
    };
    // Source 1 reads +0.5 on D, source 2 reads -0.5 on A (inverted);
    // source 3 reads -0.7 on D.
    PInputSourceKey half(Key("Key_D"), nullptr, 0, false, 0.5f);
    PInputSourceKey negativeHalf(Key("Key_A"), nullptr, 0, true, 0.5f);
    m_mapper.addInput("tie", &half);
    m_mapper.addInput("tie", &negativeHalf);
    PInputSourceKey small(Key("Key_D"), nullptr, 0, false, 0.3f);
    PInputSourceKey large(Key("Key_D"), nullptr, 0, true, 0.7f);
    m_mapper.addInput("strongest", &small);
    m_mapper.addInput("strongest", &large);
    setKey(PKeyScanCode::A, true);
    setKey(PKeyScanCode::D, true);
    frame();
    // The earlier source wins a tie.
    EXPECT_FLOAT_EQ(m_mapper.getInput("tie"), 0.5f);
    // "strongest" has +0.3 and -0.7, and the larger magnitude wins whatever its sign.
    EXPECT_FLOAT_EQ(m_mapper.getInput("strongest"), -0.7f);
    setKey(PKeyScanCode::D, false);
    frame();
    // With D up, "tie" has only A's -0.5 left, and no source of "strongest" is down.
    EXPECT_FLOAT_EQ(m_mapper.getInput("tie"), -0.5f);
    EXPECT_FLOAT_EQ(m_mapper.getInput("strongest"), 0.0f);

    PInputAction empty("empty");
    EXPECT_FLOAT_EQ(m_mapper.getActionValue(&empty), 0.0f);
    // An action without sources, or no action at all, reads 0.
    EXPECT_FLOAT_EQ(m_mapper.getActionValue(nullptr), 0.0f);
}

TEST_F(InputMapperTest, AddInputGroupsByExactNameAndCopiesTheSource)
{
    PInputAction* jump = nullptr;
    {
        PInputSourceKey space(Key("Key_Space"), nullptr, 0, false, 1.0f);
        // The same name returns the same action and appends a second copy of the source. "jump"
        // differs in case, so it makes a new action.
        jump = m_mapper.addInput("Jump", &space);
        EXPECT_EQ(m_mapper.addInput("Jump", &space), jump);
        EXPECT_NE(m_mapper.addInput("jump", &space), jump);
    }
    // The caller's source is gone; the action holds copies.
    EXPECT_EQ(m_mapper.m_arraySize, 2u);
    EXPECT_EQ(jump->m_arraySize, 2u);
    EXPECT_STREQ(jump->m_name.c_str(), "Jump");
    setKey(PKeyScanCode::Space, true);
    frame();
    EXPECT_FLOAT_EQ(m_mapper.getInput("Jump"), 1.0f);
    // Lookups are case-sensitive, and unknown names read 0.
    EXPECT_FLOAT_EQ(m_mapper.getInput("JUMP"), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper.getInput("Fly"), 0.0f);

    // After clearing, the name is free again, and a new action starts with one source.
    m_mapper.clearInputActions();
    EXPECT_EQ(m_mapper.m_arraySize, 0u);
    EXPECT_FLOAT_EQ(m_mapper.getInput("Jump"), 0.0f);
    PInputSourceKey space(Key("Key_Space"), nullptr, 0, false, 1.0f);
    PInputAction* fresh = m_mapper.addInput("Jump", &space);
    EXPECT_EQ(fresh->m_arraySize, 1u);
    EXPECT_FLOAT_EQ(m_mapper.getInput("Jump"), 1.0f);
}

TEST_F(InputMapperTest, AddInputOutOfMemoryLeavesTheMapperUsable)
{
    PInputSourceKey space(Key("Key_Space"), nullptr, 0, false, 1.0f);
    m_mapper.addInput("Jump", &space);
    // Every array allocation fails; single objects still come.
    SetAllocationFilter([](size_t, size_t alignment) { return alignment == 16; });
    PInputAction* refused = m_mapper.addInput("Fly", &space);
    const std::string report = PError::GetLastError();
    // Adding to the existing action also cannot grow its source array, yet the action is still
    // returned.
    PInputAction* jump = m_mapper.addInput("Jump", &space);
    // The filter is removed before any check, so a failed assertion cannot leave allocations
    // failing for later tests.
    SetAllocationFilter(nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_NE(report.find("Plinth::PArray<class Plinth::PFramework::PInputAction *,4>::"
                          "initializeNewBlockAndAddValue: Insufficient memory to resize array"),
              std::string::npos)
        << report;
    // The refused action left no entry behind, and the existing action kept its single source,
    // which still reads on the next frame.
    EXPECT_EQ(m_mapper.m_arraySize, 1u);
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->m_arraySize, 1u);
    setKey(PKeyScanCode::Space, true);
    frame();
    EXPECT_FLOAT_EQ(m_mapper.getInput("Jump"), 1.0f);
}

TEST_F(InputMapperTest, LogicalKeyHoldsAWrittenStateUntilTheKeyChanges)
{
    PInputDeviceKeyboard* keyboard = m_mapper.m_keyboards[0];
    frame();
    // Input-log playback holds Key_A down while the real key is up.
    keyboard->m_logicalState[27 - kFirstKeyId] = 1;
    frame();
    EXPECT_TRUE(m_mapper.isKeyDown(27, 0));
    setKey(PKeyScanCode::A, true);
    frame();
    // While the real key goes down, the written state stays; only the real key's release clears
    // it.
    EXPECT_TRUE(m_mapper.isKeyDown(27, 0));
    setKey(PKeyScanCode::A, false);
    frame();
    EXPECT_FALSE(m_mapper.isKeyDown(27, 0));
    setKey(PKeyScanCode::A, true);
    frame();
    EXPECT_TRUE(m_mapper.isKeyDown(27, 0));
}

TEST_F(InputMapperTest, KeyAndButtonQueriesOutsideTheirRangesAreFalse)
{
    setKey(PKeyScanCode::A, true);
    setPad(kPadX, 0, 0);
    frame();
    ASSERT_TRUE(m_mapper.isKeyDown(27, 0));
    ASSERT_TRUE(m_mapper.isJoypadButtonDown(11, 0));
    // Key ids run from 27 to 282, and only keyboards 0 and 1 exist. Pad button ids run from 11 to
    // 26, and only pad 0 exists; index 18 is past the mapper's pads.
    EXPECT_FALSE(m_mapper.isKeyDown(26, 0));
    EXPECT_FALSE(m_mapper.isKeyDown(283, 0));
    EXPECT_FALSE(m_mapper.isKeyDown(27, 7));
    EXPECT_FALSE(m_mapper.isKeyDown(27, 2));  // no third keyboard
    EXPECT_FALSE(m_mapper.isJoypadButtonDown(11, 18));
    EXPECT_FALSE(m_mapper.isJoypadButtonDown(11, 1));
    EXPECT_FALSE(m_mapper.isJoypadButtonDown(10, 0));
    EXPECT_FALSE(m_mapper.isJoypadButtonDown(27, 0));
}

TEST_F(InputMapperTest, AbsoluteMouseFirstPollJumpsFromTheOrigin)
{
    // The window is at (100, 50), so the cursor sits 30 right and 40 down inside it.
    m_platform.m_cursor = {100 + 30, 50 + 40};
    frame();
    EXPECT_EQ(m_mapper.m_x, 30);
    // The previous position starts at the origin, so the first step equals the position: 30 and
    // 40.
    EXPECT_EQ(m_mapper.m_dx, 30);
    EXPECT_EQ(m_mapper.m_dy, 40);
    EXPECT_EQ(m_mapper.m_activity, 1);
    frame();
    EXPECT_EQ(m_mapper.m_dx, 0);
    EXPECT_EQ(m_mapper.m_activity, 0);
    m_platform.m_cursor.m_x -= 5;
    // Entry 1 is the right button, as in the device tests.
    m_mouse->m_mouse.m_buttons[1] = 0x80;
    frame();
    EXPECT_EQ(m_mapper.m_x, 25);
    EXPECT_EQ(m_mapper.m_dx, -5);
    EXPECT_EQ(m_mapper.m_rightDown, 1);
    EXPECT_EQ(m_mapper.m_leftDown, 0);
}

TEST_F(InputMapperTest, RelativeMouseAccumulatesMovement)
{
    // Both the device and the mapper must leave absolute mode for counts to add up.
    m_mapper.m_mouse->m_absolute = 0;
    m_mapper.m_absolute = 0;
    m_mouse->m_mouse.m_x = 3;
    m_mouse->m_mouse.m_y = -2;
    frame();
    frame();
    // Two frames of +3 and -2 give 6 and -4, while the step stays the last frame's 3.
    EXPECT_EQ(m_mapper.m_x, 6);
    EXPECT_EQ(m_mapper.m_y, -4);
    EXPECT_EQ(m_mapper.m_dx, 3);
    EXPECT_EQ(m_mapper.m_activity, 1);
    // With the readings zeroed, the position holds and activity drops to 0.
    m_mouse->m_mouse = {};
    frame();
    EXPECT_EQ(m_mapper.m_x, 6);
    EXPECT_EQ(m_mapper.m_activity, 0);
}

// A position far off (a script's Mousepress may place the mouse anywhere a
// 32-bit number reaches) moves no further than the 32-bit range: the step and
// the position stop at its ends.
TEST_F(InputMapperTest, MouseStepsFromFarPositionsStopAtThe32BitRange)
{
    m_mapper.m_x = INT32_MIN;
    m_mapper.m_y = INT32_MAX;
    m_platform.m_cursor = {100 + 30, 50 - 40};
    frame();
    EXPECT_EQ(m_mapper.m_x, 30);
    // From INT32_MIN to 30 the true step is past INT32_MAX and stops there; from INT32_MAX to -40
    // it stops at INT32_MIN.
    EXPECT_EQ(m_mapper.m_dx, INT32_MAX);
    EXPECT_EQ(m_mapper.m_y, -40);
    EXPECT_EQ(m_mapper.m_dy, INT32_MIN);

    m_mapper.m_mouse->m_absolute = 0;
    m_mapper.m_absolute = 0;
    m_mapper.m_x = INT32_MAX - 1;
    m_mapper.m_y = INT32_MIN + 1;
    m_mouse->m_mouse.m_x = 3;
    m_mouse->m_mouse.m_y = -2;
    frame();
    // INT32_MAX - 1 plus 3 stops at INT32_MAX, and INT32_MIN + 1 minus 2 stops at INT32_MIN, while
    // the step itself stays 3.
    EXPECT_EQ(m_mapper.m_x, INT32_MAX);
    EXPECT_EQ(m_mapper.m_y, INT32_MIN);
    EXPECT_EQ(m_mapper.m_dx, 3);
}

TEST_F(InputMapperTest, FirstPadActivityComesFromSticksOutsideTheDeadZoneAndShoulders)
{
    frame();
    struct Case
    {
        const char* name;
        uint16_t buttons;
        int16_t leftX;
        uint8_t expected;
    };
    // A stick at 3200 reads 3200 / 128 = 25, and 25 / 255 ≈ 0.098 is under the 0.1 dead zone. At
    // 6400 it reads 50, about 0.196, which counts. Of the buttons only the shoulders count, so A
    // alone gives 0.
    const Case cases[] = {
        {"still", 0, 0, 0},
        {"inside the dead zone", 0, 3200, 0},
        {"stick pushed", 0, 6400, 1},
        {"LB held", kPadLeftShoulder, 0, 1},
        {"LB still held", kPadLeftShoulder, 0, 1},
        {"RB", kPadRightShoulder, 0, 1},
        {"A", kPadA, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        setPad(test.buttons, test.leftX, 0);
        // The cursor is put at the same spot for each case, so mouse movement does not reach the
        // poll under test.
        m_platform.m_cursor = {0, 0};
        frame();
        // The shoulders are read from the logical state after the update
        // the frame before: poll once more without changes.
        m_mapper.poll();
        EXPECT_EQ(m_mapper.m_activity, test.expected);
    }
}

TEST_F(InputMapperTest, PadPluggedInWhileRunningIsAttachedAtTheNextPoll)
{
    m_platform.addPad(false);
    frame();
    // The fake has the pad, but it is not enumerated until an arrival is flagged.
    EXPECT_EQ(m_mapper.m_pads[1], nullptr);
    PInputWin32::s_devicesChanged = 1;
    frame();
    // The mapper attaches the new pad on its next poll, binding a fresh set of stick controls to
    // it with the same 0.1 dead zone.
    PInputDevicePad* pad = m_mapper.m_pads[1];
    ASSERT_NE(pad, nullptr);
    for (PInputControl* control : pad->m_stickControls)
    {
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->m_device, pad);
        EXPECT_FLOAT_EQ(control->m_deadZone, 0.1f);
    }
}

TEST_F(InputMapperTest, TerminateReleasesEveryBindingAndAction)
{
    PInputSourceKey space(Key("Key_Space"), nullptr, 0, false, 1.0f);
    m_mapper.addInput("Jump", &space);
    PInputDeviceMouse* mouse = m_mapper.m_mouse;
    PInputDevicePad* pad = m_mapper.m_pads[0];
    m_mapper.terminate();
    EXPECT_EQ(m_mapper.m_arraySize, 0u);
    // The mapper's controls leave the devices' control lists and its slots are emptied, but its
    // pad pointer stays.
    EXPECT_TRUE(mouse->m_controls.isEmpty());
    EXPECT_TRUE(pad->m_controls.isEmpty());
    EXPECT_EQ(m_mapper.m_mouseControls[0], nullptr);
    EXPECT_FALSE(mouse->m_mapperControls[0].isBound());
    EXPECT_EQ(m_mapper.m_pads[0], pad);
}

// Sources ------------------------------------------------------------------

TEST_F(InputMapperTest, KeySourcePairReadsPositiveNegativeAndBoth)
{
    struct Case
    {
        bool d;
        bool a;
        bool invert;
        float expected;
    };
    const Case cases[] = {
        {true, false, false, 2.0f},  {false, true, false, -2.0f}, {true, true, false, -2.0f},
        {false, false, false, 0.0f}, {true, false, true, -2.0f},  {true, true, true, 2.0f},
    };
    for (const Case& test : cases)
    {
        PInputSourceKey source(Key("Key_D"), Key("Key_A"), 0, test.invert, 2.0f);
        setKey(PKeyScanCode::D, test.d);
        setKey(PKeyScanCode::A, test.a);
        frame();
        EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&source), test.expected)
            << test.d << test.a << test.invert;
    }
}

TEST_F(InputMapperTest, KeySourceEmptyDirectionsAndMissingKeyboards)
{
    // A null key is replaced by the "Empty" semantic, whose id is 0, so the source reads 0 even
    // with A down.
    PInputSourceKey none(nullptr, Key("Empty"), 0, false, 1.0f);
    EXPECT_EQ(none.m_positiveKeySemantic, Key("Empty"));
    EXPECT_EQ(none.m_negativeKeySemantic, Key("Empty"));
    EXPECT_EQ(none.m_positiveKeyId, 0);

    setKey(PKeyScanCode::A, true);
    frame();
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&none), 0.0f);
    // Keyboards 7 and 2 do not exist. Keyboard 1 exists, but only the first keyboard has A down,
    // so all three read 0.
    PInputSourceKey seventh(Key("Key_A"), nullptr, 7, false, 1.0f);
    PInputSourceKey third(Key("Key_A"), nullptr, 2, false, 1.0f);
    PInputSourceKey second(Key("Key_A"), nullptr, 1, false, 1.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&seventh), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&third), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&second), 0.0f);
}

TEST_F(InputMapperTest, PadButtonSourceKeepsIdsUpTo26)
{
    PInputJoypadButtonSemantic tooHigh("Test_TooHigh", 27);
    PInputJoypadButtonSemantic low("Test_Low", 5);
    // A button id above 26 is replaced by "Empty", while id 5 is kept.
    PInputSourceJoypadButton source(&tooHigh, &low, 0, false, 1.0f);
    EXPECT_EQ(source.m_positiveButtonSemantic, Button("Empty"));
    EXPECT_EQ(source.m_negativeButtonSemantic, &low);
    EXPECT_EQ(source.m_negativeButtonId, 5);

    PInputSourceJoypadButton startBack(Button("Button_Start"), Button("Button_Select"), 0, false,
                                       1.0f);
    setPad(kPadStart, 0, 0);
    frame();
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&startBack), 1.0f);
    setPad(kPadStart | kPadBack, 0, 0);
    frame();
    // With Start and Back both down, the negative side wins, as with keys.
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&startBack), -1.0f);
    PInputSourceJoypadButton padEighteen(Button("Button_Start"), nullptr, 18, false, 1.0f);
    // Pad index 18 is outside the mapper's pads and reads 0.
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&padEighteen), 0.0f);
}

TEST_F(InputMapperTest, PadAxisSourcesReadSticksUpwardPositive)
{
    // Stick 0 pushed fully up and to the right.
    setPad(0, 32767, 32767);
    frame();
    struct Case
    {
        const char* axis;
        bool invert;
        float expected;
    };
    // 32767 / 128 is 255 in integer division, so right is 255 / 255 = 1.
    const float right = float(32767 / 128) / 255.0f;
    // The device stores Y negated, and the source reads it back with up positive, so full up gives
    // 1. Only stick 0 moved, so the other axes read 0.
    const Case cases[] = {
        {"XAxis_0", false, right}, {"XAxis_0", true, -right}, {"YAxis_0", false, 1.0f},
        {"YAxis_0", true, -1.0f},  {"XAxis_1", false, 0.0f},  {"ZAxis_0", false, 0.0f},
        {"ZAxis_1", false, 0.0f},  {"XAxis_2", false, 0.0f},  {"ZAxis_2", false, 0.0f},
        {"Gyro", false, 0.0f},
    };
    for (const Case& test : cases)
    {
        PInputSourceJoypadAxis source(Axis(test.axis), 0, test.invert, 1.0f);
        EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&source), test.expected) << test.axis;
    }
    PInputSourceJoypadAxis noAxis(nullptr, 0, false, 1.0f);
    // A source with no axis, or a pad index with no pad behind it, reads 0.
    PInputSourceJoypadAxis missingPad(Axis("YAxis_0"), 3, false, 1.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&noAxis), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&missingPad), 0.0f);
}

TEST_F(InputMapperTest, MouseButtonAndDeltaSources)
{
    // The delta sources read only while their button is down; "Empty" leaves the X source always
    // on.
    PInputSourceMouseButton right(MouseButton("Button_RightMB"), true, 3.0f);
    PInputSourceMouseDeltaX always(MouseButton("Empty"), nullptr, false, 2.0f);
    PInputSourceMouseDeltaY whileRight(MouseButton("Button_RightMB"), Key("Key_A"), true, 1.0f);
    // The cursor starts at the window origin, so the second frame's steps are 40 and 60.
    m_platform.m_cursor = {100, 50};
    frame();
    m_platform.m_cursor = {100 + 40, 50 + 60};
    frame();
    ASSERT_EQ(m_mapper.m_dx, 40);
    ASSERT_EQ(m_mapper.m_dy, 60);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&right), 0.0f);
    // A delta reads 0.05 per pixel times the scale: 0.05 × 40 × 2 = 4.
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&always), 0.05f * 40 * 2.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&whileRight), 0.0f);

    m_mouse->m_mouse.m_buttons[1] = 0x80;
    frame();
    // Inverting never changes a mouse button.
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&right), 3.0f);
    m_platform.m_cursor.m_y += 10;
    frame();
    // The inverted Y delta gives 0.05 × 10 = 0.5, negated to -0.5.
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&whileRight), -0.05f * 10);
}

TEST_F(InputMapperTest, TouchAndMotionSourcesReadZero)
{
    PInputSourceTouchPinch pinch;
    PInputSourceMotionQuatW quat;
    // By default, the pinch's type semantic is the "TouchPinch" input type and its scale is 1.
    EXPECT_EQ(pinch.m_typeSemantic, FindInputType("TouchPinch"));
    EXPECT_FLOAT_EQ(pinch.m_scale, 1.0f);
    frame();
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&pinch), 0.0f);
    EXPECT_FLOAT_EQ(m_mapper.getSourceValue(&quat), 0.0f);
}

TEST_F(InputMapperTest, ClonesResolveAgainAndKeepTheirKind)
{
    PInputSourceKey source(Key("Key_D"), Key("Key_A"), 1, true, 0.25f);
    // A member rewritten after construction reads the old id until resolved.
    source.m_positiveKeySemantic = Key("Key_W");
    // Key_D's id of 30 is still stored.
    EXPECT_EQ(source.m_positiveKeyId, 30);
    PInputSource* copy = source.clone();
    ASSERT_NE(copy, nullptr);
    auto* key = static_cast<PInputSourceKey*>(copy);
    // The clone resolves the semantics again, so W gives 49 and A gives 27. Keyboard index,
    // invert, scale and the class descriptor carry over.
    EXPECT_EQ(key->m_positiveKeyId, 49);
    EXPECT_EQ(key->m_negativeKeyId, 27);
    EXPECT_EQ(key->m_id, 1u);
    EXPECT_TRUE(key->m_invert);
    EXPECT_FLOAT_EQ(key->m_scale, 0.25f);
    EXPECT_EQ(key->m_kindDescriptor, PInputSourceKey::GetClassDescriptor());
    // The clone is a new object, which the caller deletes.
    delete copy;
}

TEST_F(InputMapperTest, ActionMethodsAnswerOnlyInsideTheirSources)
{
    PInputSourceJoypadAxis axis(Axis("XAxis_0"), 0, false, 1.0f);
    PInputAction* action = m_mapper.addInput("Move", &axis);
    // Index 0 is the action's only source; index 1 is past the end and gives null for both source
    // and type.
    EXPECT_NE(action->getInputAt(0), nullptr);
    EXPECT_EQ(action->getInputType(0), PInputSourceJoypadAxis::GetClassDescriptor());
    EXPECT_EQ(action->getInputAt(1), nullptr);
    EXPECT_EQ(action->getInputType(1), nullptr);
}

TEST_F(InputMapperTest, InputClassesAreDeclaredByName)
{
    PNamespace* global = PNamespace::GetGlobalNamespace();
    for (const char* name : {"PInputMapper", "PInputAction", "PInputSource", "PInputSourceKey",
                             "PInputSourceMouseDeltaY", "PInputSourceMotionLinearAccelerationZ"})
    {
        // Each input class is found by name in the global namespace. The key source's descriptor
        // has PInputSource as its parent and describes its data members, and PInputSource is
        // abstract.
        EXPECT_NE(global->findClass(name), nullptr) << name;
    }
    PClassDescriptor* key = PInputSourceKey::GetClassDescriptor();
    EXPECT_EQ(key->m_parent, PInputSource::GetClassDescriptor());
    EXPECT_NE(key->findDataMember("m_negativeKeySemantic"), nullptr);
    EXPECT_NE(key->findDataMember("m_scale"), nullptr);
    EXPECT_TRUE(PInputSource::GetClassDescriptor()->isAbstract());
    EXPECT_NE(PInputAction::GetClassDescriptor()->findMethod("getInputAt"), nullptr);
    EXPECT_NE(PInputMapper::GetClassDescriptor()->findDataMember("m_inputActions"), nullptr);
}

#if defined(PLINTH_CHECK_THREAD_RULES)
using InputMapperDeathTest = InputMapperTest;

TEST_F(InputMapperDeathTest, PollingOffTheMainThreadAborts)
{
    // The threadsafe style runs the death test in a freshly started child process, which is needed
    // when the statement creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calling poll from a thread other than the main one must abort, with the thread-rule message
    // naming poll and its source file.
    EXPECT_DEATH(
        {
            std::thread thread([this] { m_mapper.poll(); });
            thread.join();
        },
        "Thread rule broken: main thread only, in poll "
        "\\(.*PlinthInputMapper\\.cpp:[0-9]+\\)");
}
#endif

}  // namespace
