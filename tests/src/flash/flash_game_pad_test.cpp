/*
 * Exercises FlashGamePad, which claims a script-side game-pad object from the movie and mirrors a
 * native PInputDevicePad into it on each update. The fixture installs
 * com.quillfen.input.GamePad.forNumber, which hands back the objects the test made in creation
 * order, so initialize walks them and takes the first one not yet connected. After initialize,
 * update copies axes, buttons and connection state into the object and reads m_color and m_rumble
 * back into the pad's light colour and vibration. The tests also cover refusal codes, the bounded
 * search, the grey pulse when m_color is -1, and hostile member values.
 */
#include "src/flash/flash_game_pad.h"

#include <gtest/gtest.h>

#include <vector>

#include "PlinthError.h"
#include "framework/PlinthInputDevice.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using Plinth::PFramework::PInputDevicePad;
using PlinthTest::PrintCapture;

// forNumber(n): the n-th game-pad object the test made, undefined past them.
class ForNumber : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        // The argument's type is not checked, but the bounds test below still keeps NaN or a
        // negative index away from the vector, since NaN fails every comparison.
        const double n = params.pArgs[0].GetNumber();
        ++calls;
        if (params.pRetVal != nullptr && n >= 0 && n < double(pads.size()))
        {
            *params.pRetVal = pads[size_t(n)];
        }
    }
    std::vector<Value> pads;
    int calls = 0;
};

class FlashGamePadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps the handler so tests can clear its pads and reset its call count
        // between cases.
        forNumber = Ptr<ForNumber>::Adopt(new ForNumber());
        Value function;
        script.movie->CreateFunction(&function, forNumber.GetPtr());
        script.movie->SetVariable("com.quillfen.input.GamePad.forNumber", function);
    }
    // Builds a pad object with three-element axis arrays and a button array of the given length,
    // registers it with forNumber in creation order and returns it; connected true marks it as
    // already taken.
    Value gamePad(unsigned buttons = 16, bool connected = false)
    {
        Movie& movie = *script.movie;
        Value object;
        movie.CreateObject(&object);
        object.SetMember("m_connected", B(connected));
        const char* names[] = {"m_xAxis", "m_yAxis", "m_zAxis", "m_buttons"};
        for (int i = 0; i < 4; ++i)
        {
            Value array;
            movie.CreateArray(&array);
            array.SetArraySize(i == 3 ? buttons : 3);
            object.SetMember(names[i], array);
        }
        forNumber->pads.push_back(object);
        return object;
    }
    static bool flag(const Value& object, const char* name)
    {
        Value value;
        object.GetMember(name, &value);
        return value.IsBool() && value.GetBool();
    }
    static double element(const Value& object, const char* array, unsigned index)
    {
        Value values;
        object.GetMember(array, &values);
        Value value;
        values.GetElement(index, &value);
        // Buttons may come back as booleans while axes are numbers, so both are read as a double
        // for one kind of comparison.
        return value.IsBool() ? double(value.GetBool()) : number(value);
    }

    ScriptedMovie script;
    Ptr<ForNumber> forNumber;
    PInputDevicePad pad{Plinth::PFramework::PInputDeviceInstance{}};
};

TEST_F(FlashGamePadTest, ConnectedSlotCopiesThePadIntoItsObject)
{
    const Value taken = gamePad(16, true);
    const Value object = gamePad();
    FlashGamePad slot;
    // initialize returns 0 on success; it skips the first object, which is already connected, and
    // claims the second.
    ASSERT_EQ(slot.initialize(*script.movie, pad), 0);
    EXPECT_TRUE(flag(object, "m_connected")) << "the first object not in use";
    // Per the checks below, 255 on Y1 comes out as 1.0 and -1023 on Z2 as -1.0 in the script
    // arrays after update.
    pad.m_axes[PInputDevicePad::kAxisY1] = 255;
    pad.m_axes[PInputDevicePad::kAxisZ2] = -1023;
    pad.m_liveButtons[9] = 1;  // Start, id 20
    pad.m_connected = 1;
    // 0xFF8000 splits into channels 255, 128 and 0, and the checks below expect each divided by
    // 255 in the pad's light colour: 1.0, 128/255 and 0.0.
    object.SetMember("m_color", N(0xFF8000));
    Value rumble;
    script.movie->CreateArray(&rumble);
    // 0.5 reaches the first motor unchanged; 2 is over range and the check expects 1.0 on the
    // second motor.
    rumble.PushBack(N(0.5));
    rumble.PushBack(N(2));
    object.SetMember("m_rumble", rumble);
    slot.update();
    EXPECT_EQ(element(object, "m_yAxis", 1), 1.0);
    EXPECT_EQ(element(object, "m_zAxis", 2), -1.0);
    EXPECT_EQ(element(object, "m_buttons", 9), 1.0);
    EXPECT_EQ(element(object, "m_buttons", 8), 0.0);
    EXPECT_EQ(pad.m_lightColor[0], 1.0f);
    EXPECT_EQ(pad.m_lightColor[1], 128.0f / 255.0f);
    EXPECT_EQ(pad.m_lightColor[2], 0.0f);
    EXPECT_EQ(pad.m_vibration[0], 0.5f);
    EXPECT_EQ(pad.m_vibration[1], 1.0f);

    // One element of rumble leaves the motors alone.
    rumble.SetArraySize(1);
    rumble.SetElement(0, N(0.1));
    slot.update();
    EXPECT_EQ(pad.m_vibration[0], 0.5f);

    // Losing the native connection clears m_connected on the claimed object; disconnect then frees
    // the slot, while the object taken before initialize stays marked connected.
    pad.m_connected = 0;
    slot.update();
    EXPECT_FALSE(flag(object, "m_connected"));
    slot.disconnect();
    EXPECT_FALSE(slot.isConnected());
    EXPECT_TRUE(flag(taken, "m_connected"));
}

TEST_F(FlashGamePadTest, GreyPulseFollowsTheCounter)
{
    const Value object = gamePad();
    FlashGamePad slot;
    ASSERT_EQ(slot.initialize(*script.movie, pad), 0);
    // -1 selects the grey pulse: all three channels take the same value from pulseCounter. Traced:
    // counter 2 gives 253/255, 240 updates later counter 242 gives 13/255, and 242 more bring it
    // back to 0 with full brightness.
    object.SetMember("m_color", N(-1));
    slot.update();
    EXPECT_EQ(slot.pulseCounter(), 2);
    for (float channel : pad.m_lightColor)
    {
        EXPECT_EQ(channel, 253.0f / 255.0f);
    }
    for (int frame = 0; frame < 240; ++frame)
    {
        slot.update();
    }
    EXPECT_EQ(slot.pulseCounter(), 242);
    EXPECT_EQ(pad.m_lightColor[0], 13.0f / 255.0f);
    for (int frame = 0; frame < 242; ++frame)
    {
        slot.update();
    }
    EXPECT_EQ(slot.pulseCounter(), 0);
    EXPECT_EQ(pad.m_lightColor[1], 1.0f);
}

TEST_F(FlashGamePadTest, ObjectsThatCannotServeAreRefused)
{
    PrintCapture prints;
    FlashGamePad slot;
    // Only an object in use, then nothing.
    gamePad(16, true);
    // With only a taken object to offer, initialize runs out of candidates and returns
    // PE_RESOURCE_UNAVAILABLE with the full-array message.
    EXPECT_EQ(slot.initialize(*script.movie, pad), Plinth::PE_RESOURCE_UNAVAILABLE);
    EXPECT_TRUE(prints.contains(3, "FlashGamePad::initialize(): gamePads Array is full."));

    // Fifteen buttons: refused with 20, and the next object is not tried.
    forNumber->pads.clear();
    forNumber->calls = 0;
    gamePad(15);
    gamePad();
    EXPECT_EQ(slot.initialize(*script.movie, pad), Plinth::PE_WRONG_TYPE);
    EXPECT_EQ(forNumber->calls, 1);
    // A refused initialize leaves the slot unconnected.
    EXPECT_FALSE(slot.isConnected());

    // Arrays that are not arrays.
    forNumber->pads.clear();
    const Value broken = gamePad();
    // m_buttons replaced by a number is refused as PE_WRONG_TYPE before the object is marked
    // connected.
    broken.SetMember("m_buttons", N(16));
    EXPECT_EQ(slot.initialize(*script.movie, pad), Plinth::PE_WRONG_TYPE);
    EXPECT_FALSE(flag(broken, "m_connected"));

    // A movie whose every object is in use is asked a bounded number of times.
    forNumber->pads.clear();
    forNumber->calls = 0;
    for (int i = 0; i < 100; ++i)
    {
        gamePad(16, true);
    }
    EXPECT_EQ(slot.initialize(*script.movie, pad), Plinth::PE_RESOURCE_UNAVAILABLE);
    // The search stops after kMaxObjectNumbers calls to forNumber, not at the hundredth object
    // offered.
    EXPECT_EQ(forNumber->calls, FlashGamePad::kMaxObjectNumbers);

    // Hostile members of a connected object.
    forNumber->pads.clear();
    const Value object = gamePad();
    ASSERT_EQ(slot.initialize(*script.movie, pad), 0);
    Value rumble;
    script.movie->CreateArray(&rumble);
    // NaN and -1e300 rumble, a NaN colour and a number in place of m_buttons must not break
    // update; the checks expect the second motor and the red channel to end at 0.
    rumble.PushBack(N(std::nan("")));
    rumble.PushBack(N(-1e300));
    object.SetMember("m_rumble", rumble);
    object.SetMember("m_color", N(std::nan("")));
    object.SetMember("m_buttons", N(1));
    slot.update();
    EXPECT_EQ(pad.m_vibration[1], 0.0f);
    EXPECT_EQ(pad.m_lightColor[0], 0.0f);
    slot.disconnect();
}

}  // namespace
