/*
 * Tests the native player-input pipeline and the script input classes built on it. PlayerInputTest
 * drives a fake keyboard and an XInput pad through PInputWin32 and a PInputMapper whose actions
 * bindControls creates from the configurations that com.orevault.Input.forControlType returns;
 * each frame() updates the platform, polls and updates the mapper, then updates the
 * PlayerInputState, in that order. InputClassesTest skips devices, sets PlayerInputState fields by
 * hand and invokes the GameInput, MenuInput and VehicleInput updates linked into the movie,
 * checking the members they write and the warnings printed when a script calls them in ways the
 * native side refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/PlinthInputMapper.h"
#include "plinthengine/framework/input/InputTestPlatform.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_player_input.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using namespace flash::extensions;
using namespace Plinth::PFramework;
using PlinthTest::PrintCapture;

// Control types 0 (keyboard) and 1 (pad) answer with the configurations the
// test set.
class ForControlType : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        // Only a single numeric argument gets an answer: 0 picks the keyboard configuration, and
        // any other number, NaN included, picks the pad one because NaN == 0 is false.
        if (params.pRetVal != nullptr && params.ArgCount == 1 && params.pArgs[0].IsNumber())
        {
            *params.pRetVal = configurations[params.pArgs[0].GetNumber() == 0 ? 0 : 1];
        }
    }
    Value configurations[2];
};

// A configuration whose every player has the same nine buttons.
Value configuration(Movie& movie, const std::vector<Value>& buttons)
{
    // Wraps each button in an object holding only m_button, makes one such list per player for
    // four players, and stores the lists under m_actionInputProperties, the member whose absence
    // bindControls reports.
    Value properties;
    movie.CreateArray(&properties);
    for (int n = 0; n < 4; ++n)
    {
        Value actions;
        movie.CreateArray(&actions);
        for (const Value& button : buttons)
        {
            Value entry;
            movie.CreateObject(&entry);
            entry.SetMember("m_button", button);
            actions.PushBack(entry);
        }
        properties.PushBack(actions);
    }
    Value result;
    movie.CreateObject(&result);
    result.SetMember("m_actionInputProperties", properties);
    return result;
}

// The mapper over a keyboard and an XInput pad, bound from the movie's
// configuration: W S A D to move, E next, Q previous, F use, Space confirm,
// Left Shift (code 16) cancel; the pad's D-pad to move and A, B to confirm
// and cancel.
class PlayerInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeclareInputClasses();
        m_keyboard = &m_scope.m_platform.addKeyboard();
        m_scope.m_platform.addPad(true);
        // XInput reports a changed state through a changed packet number, so the slot starts at 1
        // and pad() bumps it with every new button set.
        m_scope.m_platform.m_padSlots[0].m_answers = true;
        m_scope.m_platform.m_padSlots[0].m_state.m_packetNumber = 1;
        ASSERT_EQ(PInputWin32::Initialize(), Plinth::PE_NO_ERROR);
        m_mapper.initialize();
        handler = Ptr<ForControlType>::Adopt(new ForControlType());
        Movie& movie = *script.movie;
        Value function;
        movie.CreateFunction(&function, handler.GetPtr());
        movie.SetVariable("com.orevault.Input.forControlType", function);
        handler->configurations[0] =
            configuration(movie, {N(87), N(83), N(65), N(68), N(69), N(81), N(70), N(32), N(16)});
        handler->configurations[1] =
            configuration(movie, {N(12), N(14), N(15), N(13), N(5), N(4), N(2), N(1), N(2)});
        // Binding comes last because it needs the initialized mapper and forControlType installed
        // with both configurations.
        state.bindControls(m_mapper, movie);
    }
    void TearDown() override { m_mapper.terminate(); }

    void frame()
    {
        // The platform update reads the fake devices, the mapper's poll and update turn them into
        // action values, and state.update copies those into the players and universal bits.
        ASSERT_EQ(PInputWin32::Update(), Plinth::PE_NO_ERROR);
        m_mapper.poll();
        m_mapper.update();
        state.update(m_mapper);
    }
    void key(PKeyScanCode scanCode, bool down)
    {
        // 0x80 is the high bit a pressed key carries in a keyboard state byte; 0 means up.
        m_keyboard->m_keyboard[uint8_t(scanCode)] = down ? 0x80 : 0;
    }
    void pad(uint16_t buttons)
    {
        PInputPadState& padState = m_scope.m_platform.m_padSlots[0].m_state;
        padState.m_buttons = buttons;
        ++padState.m_packetNumber;
    }

    PlinthTest::InputPlatformScope m_scope;
    PlinthTest::FakeInputDevice* m_keyboard = nullptr;
    PInputMapper m_mapper;
    ScriptedMovie script;
    Ptr<ForControlType> handler;
    PlayerInputState state;
};

TEST_F(PlayerInputTest, BindingNamesEveryActionOfTheFourPlayersAndTheUniversalPart)
{
    // Four players of nine actions each plus five universal actions gives 41, the count the
    // hostile-configuration test also expects after rebinding.
    ASSERT_EQ(m_mapper.m_inputActions.getCount(), 4u * 9u + 5u);
    std::vector<std::string> names;
    for (PInputAction* action : m_mapper.m_inputActions)
    {
        names.push_back(action->m_name.c_str());
    }
    EXPECT_EQ(names[0], "P0 MOVE X");
    EXPECT_EQ(names[8], "P0 PAUSE") << "actions in the order their first sources come";
    EXPECT_EQ(names.back(), "UNIVERSAL MINIMAP");
    EXPECT_EQ(state.players[3].actions[PlayerInput::kMoveY]->m_name.c_str(),
              std::string("P3 MOVE Y"));
    EXPECT_EQ(state.players[2].playerIndex, 2);
    // The move actions: axis, buttons, then keys.
    EXPECT_EQ(state.players[0].actions[PlayerInput::kMoveX]->m_inputSources.getCount(), 3u);
    // Minimap, a universal action, has a single source, unlike the three of a move axis.
    EXPECT_EQ(state.players[0].actions[PlayerInput::kMinimap]->m_inputSources.getCount(), 1u);
}

TEST_F(PlayerInputTest, KeysDriveMovesAndUniversalBits)
{
    // D moves player 0 right, and Escape, Tab and Enter together set the universal cancel, minimap
    // and confirm bits in pressed.
    key(PKeyScanCode::D, true);
    key(PKeyScanCode::Escape, true);
    key(PKeyScanCode::Tab, true);
    key(PKeyScanCode::Enter, true);
    frame();
    EXPECT_EQ(state.players[0].moveX, 1.0f) << "no pad attached to player 0's keys";
    EXPECT_EQ(state.universalBits.pressed,
              kUniversalCancel | kUniversalMinimap | kUniversalConfirm);
    key(PKeyScanCode::W, true);
    key(PKeyScanCode::Left, true);
    frame();
    // The Left arrow drives universalX to -1, separately from any player's move axes.
    EXPECT_EQ(state.players[1].moveY, -1.0f) << "every player's keys read keyboard 0";
    EXPECT_EQ(state.universalX, -1.0f);
}

TEST_F(PlayerInputTest, KeyCode16BindsLeftShiftOnly)
{
    // Right Shift must not match code 16; only Left Shift sets player 0's cancel bit.
    key(PKeyScanCode::RightShift, true);
    frame();
    EXPECT_EQ(state.players[0].bits.current & kPlayerCancel, 0u);
    key(PKeyScanCode::LeftShift, true);
    frame();
    EXPECT_EQ(state.players[0].bits.current & kPlayerCancel, kPlayerCancel);
}

TEST_F(PlayerInputTest, APressStaysReportedUntilCommitted)
{
    // Start on the pad sets pause in both current and pressed. After commit a held button no
    // longer shows as pressed, and the release then stays reported across frames until the next
    // commit clears it.
    pad(kPadStart);
    frame();
    EXPECT_EQ(state.players[0].bits.current & kPlayerPause, kPlayerPause);
    EXPECT_EQ(state.players[0].bits.pressed & kPlayerPause, kPlayerPause);
    state.commit();
    frame();
    EXPECT_EQ(state.players[0].bits.pressed, 0u) << "held after the commit";
    pad(0);
    frame();
    EXPECT_EQ(state.players[0].bits.released, uint32_t(kPlayerPause));
    frame();
    EXPECT_EQ(state.players[0].bits.released, uint32_t(kPlayerPause)) << "until the next commit";
    state.commit();
    frame();
    EXPECT_EQ(state.players[0].bits.released, 0u);

    // Pressed and let go between two commits.
    key(PKeyScanCode::Space, true);
    // Space pressed and let go within one commit window still reads as pressed and current
    // confirm, and the release shows only after the commit.
    frame();
    key(PKeyScanCode::Space, false);
    frame();
    EXPECT_EQ(state.players[0].bits.pressed, uint32_t(kPlayerConfirmFly));
    EXPECT_EQ(state.players[0].bits.current, uint32_t(kPlayerConfirmFly));
    state.commit();
    frame();
    EXPECT_EQ(state.players[0].bits.released, uint32_t(kPlayerConfirmFly));
}

TEST_F(PlayerInputTest, ConfigurationsThatAreMissingOrHostileBindNothingHarmful)
{
    Movie& movie = *script.movie;
    // Keyboard codes of NaN, huge, negative, string, undefined and out-of-range kinds, plus odd
    // pad values, still bind; every action is created, the count stays 41, and code 8 still
    // reaches Backspace as cancel.
    handler->configurations[0] = configuration(
        movie, {N(std::nan("")), N(1e12), N(-5), Value("W"), Value(), N(300), N(255), N(0), N(8)});
    handler->configurations[1] = configuration(
        movie, {N(-1), N(16), N(1e300), N(std::nan("")), B(true), N(15), N(0), N(3), N(99)});
    state.bindControls(m_mapper, movie);
    EXPECT_EQ(m_mapper.m_inputActions.getCount(), 41u);
    key(PKeyScanCode::Backspace, true);
    frame();
    EXPECT_EQ(state.players[0].bits.current, uint32_t(kPlayerCancel)) << "8 is Backspace";

    // No configuration at all: reported; every action is there and reads 0.
    movie.SetVariable("com.orevault.Input.forControlType", N(1));
    PrintCapture prints;
    state.bindControls(m_mapper, movie);
    EXPECT_TRUE(prints.contains(1, "the keyboard configuration has no m_actionInputProperties"));
    EXPECT_EQ(m_mapper.m_inputActions.getCount(), 41u);
    frame();
    EXPECT_EQ(state.players[0].moveX, 0.0f);
}

// The input classes over an input state set by hand.
class InputClassesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Movie& movie = *script.movie;
        // Classes are defined before linkInputExtensions so the native update and commit methods
        // land on their prototypes.
        for (const char* path :
             {"com.orevault.GameInput", "com.orevault.MenuInput", "com.orevault.VehicleInput"})
        {
            defineClass(movie, path);
        }
        linkInputExtensions(movie);
    }
    Value make(Movie& movie, const char* path)
    {
        Value object;
        movie.CreateObject(&object, path);
        return object;
    }
    Value vehicleInput(Movie& movie)
    {
        Value object = make(movie, "com.orevault.VehicleInput");
        // Starting move at (9, 9) means a 0 read back later is a value the update wrote.
        object.SetMember("move", point(movie, 9, 9));
        object.SetMember("canContextActivate", B(false));
        return object;
    }
    Value gameInput(Movie& movie)
    {
        // GameInput holds four VehicleInput objects in playerInputs, and its update is expected to
        // update each of them as well.
        Value object = make(movie, "com.orevault.GameInput");
        Value inputs;
        movie.CreateArray(&inputs);
        for (int n = 0; n < 4; ++n)
        {
            inputs.PushBack(vehicleInput(movie));
        }
        object.SetMember("playerInputs", inputs);
        return object;
    }
    Value menuInput(Movie& movie, double mask)
    {
        Value object = make(movie, "com.orevault.MenuInput");
        // playerMask selects players by bit: 5 is players 0 and 2, 3 is players 0 and 1, and 1 is
        // player 0 alone.
        object.SetMember("playerMask", N(mask));
        object.SetMember("direction", point(movie, 0, 0));
        return object;
    }
    static bool flag(const Value& object, const char* name)
    {
        Value value;
        object.GetMember(name, &value);
        return value.IsBool() && value.GetBool();
    }
    static Value at(const Value& object, const char* member)
    {
        Value value;
        object.GetMember(member, &value);
        return value;
    }

    ScriptedMovie script;
    PlayerInputState state;
};

TEST_F(InputClassesTest, GameInputPausesAndNamesThePlayersUntilCommitted)
{
    script.run(
        [&](Movie& movie)
        {
            const Value game = gameInput(movie);
            state.universalBits.pressed = kUniversalCancel;
            // invokeInputUpdate hands the linked update its native input context; plain script
            // calls without it are refused, as HostileCallsAreRefused shows.
            invokeInputUpdate(game, state);
            EXPECT_TRUE(flag(game, "pause"));
            // Universal cancel pauses with pauseByPlayer 0, while player 1's pause sets
            // pauseByPlayer to 2, one more than the player index.
            EXPECT_EQ(member(game, "pauseByPlayer"), 0);
            invokeInputUpdate(game, state);
            EXPECT_EQ(member(game, "pauseByPlayer"), 0) << "Escape again changes nothing";
            state.universalBits.pressed = 0;
            state.players[1].bits.pressed = kPlayerPause;
            invokeInputUpdate(game, state);
            EXPECT_EQ(member(game, "pauseByPlayer"), 2);
            EXPECT_TRUE(flag(game, "pause"));
            EXPECT_FALSE(flag(game, "toggleMinimap"));

            // commit sets didCommit, which consumeDidCommit reads and clears, so a second consume
            // gives false and the next update starts with pause cleared.
            callVoid(game, "commit");
            EXPECT_TRUE(consumeDidCommit(game));
            EXPECT_FALSE(consumeDidCommit(game)) << "consumed";
            state.players[1].bits.pressed = 0;
            invokeInputUpdate(game, state);
            EXPECT_FALSE(flag(game, "pause"));
            EXPECT_EQ(member(game, "pauseByPlayer"), 0);

            // The four vehicle inputs were updated too.
            state.players[3].bits.pressed = kPlayerNextItem;
            // Player 3's next-item press reaches the fourth VehicleInput in playerInputs.
            invokeInputUpdate(game, state);
            Value fourth;
            at(game, "playerInputs").GetElement(3, &fourth);
            EXPECT_TRUE(flag(fourth, "nextItem"));

            // Commit on an object never updated writes only didCommit.
            const Value fresh = make(movie, "com.orevault.GameInput");
            callVoid(fresh, "commit");
            EXPECT_TRUE(flag(fresh, "didCommit"));
            EXPECT_TRUE(at(fresh, "pause").IsUndefined());
        });
}

TEST_F(InputClassesTest, MenuInputLooksAtTheMaskedPlayersInOrder)
{
    script.run(
        [&](Movie& movie)
        {
            const Value menu = menuInput(movie, 5);  // players 0 and 2; 2 is never reached
            state.players[2].bits.pressed = kPlayerCancel;
            invokeInputUpdate(menu, state);
            EXPECT_FALSE(flag(menu, "cancel"));
            EXPECT_EQ(member(menu, "actionPlayer"), -1);

            menu.SetMember("playerMask", N(3));
            // Both masked players press confirm; actionPlayer reads 1 and confirm is set.
            state.players[0].bits.pressed = kPlayerConfirmFly;
            state.players[1].bits.pressed = kPlayerConfirmFly;
            // Direction x follows the stick past 0.5: 0.4 gives 0 and 0.6 gives 1.
            state.players[0].moveX = 0.4f;
            invokeInputUpdate(menu, state);
            EXPECT_EQ(member(menu, "actionPlayer"), 1);
            EXPECT_TRUE(flag(menu, "confirm"));
            EXPECT_EQ(member(at(menu, "direction"), "x"), 0) << "0.4 is below 0.5";
            state.players[0].moveX = 0.6f;
            invokeInputUpdate(menu, state);
            EXPECT_EQ(member(at(menu, "direction"), "x"), 1);
            // universalX from the arrow keys overrides a player's stick pointing the other way.
            state.universalX = 1.0f;
            state.players[0].moveX = -0.6f;
            invokeInputUpdate(menu, state);
            EXPECT_EQ(member(at(menu, "direction"), "x"), 1) << "the arrows win";

            // commit resets actionPlayer to -1 and clears confirm but leaves direction as it was.
            callVoid(menu, "commit");
            EXPECT_EQ(member(menu, "actionPlayer"), -1);
            EXPECT_FALSE(flag(menu, "confirm"));
            EXPECT_EQ(member(at(menu, "direction"), "x"), 1) << "the direction stays";
            EXPECT_TRUE(consumeDidCommit(menu));
        });
}

TEST_F(InputClassesTest, VehicleInputFliesOnlyWhenNoContextActionWaits)
{
    script.run(
        [&](Movie& movie)
        {
            const Value vehicle = vehicleInput(movie);
            PlayerInput& input = state.players[0];
            input.moveX = 0.3f;
            input.moveY = -0.7f;
            input.bits.pressed = kPlayerConfirmFly | kPlayerUseItem;
            input.bits.current = kPlayerConfirmFly | kPlayerUseItem;
            // With a context action waiting, confirm goes to contextActivate instead of fly,
            // use-item still passes, move x is zeroed, and y passes through as the float -0.7.
            vehicle.SetMember("canContextActivate", B(true));
            invokeVehicleInputUpdate(vehicle, input);
            EXPECT_FALSE(flag(vehicle, "fly"));
            EXPECT_TRUE(flag(vehicle, "contextActivate"));
            EXPECT_TRUE(flag(vehicle, "useItem"));
            EXPECT_EQ(member(at(vehicle, "move"), "x"), 0);
            EXPECT_EQ(member(at(vehicle, "move"), "y"), double(-0.7f));
            // With no context action waiting, fly follows the held current bit although nothing is
            // newly pressed, and numTouchStrokes is written as 0.
            vehicle.SetMember("canContextActivate", B(false));
            input.bits.pressed = 0;
            invokeVehicleInputUpdate(vehicle, input);
            EXPECT_TRUE(flag(vehicle, "fly")) << "while the button is held";
            EXPECT_FALSE(flag(vehicle, "contextActivate"));
            EXPECT_EQ(member(vehicle, "numTouchStrokes"), 0);
        });
}

// A movie that calls the native methods its own way gets a warning and no
// change.
TEST_F(InputClassesTest, HostileCallsAreRefused)
{
    script.run(
        [&](Movie& movie)
        {
            const Value game = gameInput(movie);
            const Value menu = menuInput(movie, 1);
            const Value vehicle = vehicleInput(movie);
            PrintCapture prints;
            // Script calls with no argument, a number, or a plain object carry no native context;
            // each is refused with a warning and pause stays undefined.
            callVoid(game, "update");
            callVoid(game, "update", {N(1)});
            Value plain;
            movie.CreateObject(&plain);
            callVoid(menu, "update", {plain});
            EXPECT_TRUE(prints.contains(1,
                                        "GameInputUpdate::Call: invoked without the native input "
                                        "context."));
            EXPECT_TRUE(prints.contains(1,
                                        "MenuInputUpdate::Call: invoked without the native input "
                                        "context."));
            EXPECT_TRUE(at(game, "pause").IsUndefined());

            // A context kept by the script is empty after its update.
            Value kept;
            // Keeper saves the context argument its update receives, so the test can try to reuse
            // it after the native invoke has returned.
            class Keeper : public Scaleform::GFx::FunctionHandler
            {
            public:
                explicit Keeper(Value* kept) : m_kept(kept) {}
                void Call(const Params& params) override { *m_kept = params.pArgs[0]; }
                Value* m_kept;
            };
            Ptr<Keeper> keeper = Ptr<Keeper>::Adopt(new Keeper(&kept));
            const Value spy = make(movie, "com.orevault.VehicleInput");
            flash::setFunction(movie, spy, "update", *keeper);
            invokeVehicleInputUpdate(spy, state.players[0]);
            ASSERT_TRUE(kept.IsObject());
            EXPECT_EQ(kept.GetUserData(), nullptr);
            // Handing the emptied context to a real update is refused just like a call without
            // one.
            callVoid(vehicle, "update", {kept});
            EXPECT_TRUE(prints.contains(1,
                                        "VehicleInputUpdate::Call: invoked without the native "
                                        "input context."));

            // A game context handed to a vehicle input, or the other way round.
            prints.clear();
            // Forward passes a GameInput context on to a VehicleInput update, which must reject a
            // context meant for another class.
            class Forward : public Scaleform::GFx::FunctionHandler
            {
            public:
                explicit Forward(Value target) : m_target(target) {}
                void Call(const Params& params) override
                {
                    m_target.Invoke("update", nullptr, params.pArgs, params.ArgCount);
                }
                Value m_target;
            };
            Ptr<Forward> forward = Ptr<Forward>::Adopt(new Forward(vehicle));
            const Value relay = make(movie, "com.orevault.GameInput");
            flash::setFunction(movie, relay, "update", *forward);
            invokeInputUpdate(relay, state);
            EXPECT_TRUE(prints.contains(1,
                                        "VehicleInputUpdate::Call: invoked without the native "
                                        "input context."));

            // Members of the wrong kinds.
            prints.clear();
            // A number for direction and undefined for move are reported by member name; a NaN
            // playerMask selects no player, leaving actionPlayer at -1.
            menu.SetMember("direction", N(3));
            invokeInputUpdate(menu, state);
            vehicle.SetMember("move", Value());
            invokeVehicleInputUpdate(vehicle, state.players[0]);
            EXPECT_TRUE(prints.contains(1, "member 'direction' of this is not an object."));
            EXPECT_TRUE(prints.contains(1, "member 'move' of this is not an object."));
            menu.SetMember("direction", point(movie, 0, 0));
            menu.SetMember("playerMask", N(std::nan("")));
            invokeInputUpdate(menu, state);
            EXPECT_EQ(member(menu, "actionPlayer"), -1);

            // Another class's data on this.
            prints.clear();
            Value menuUpdate;
            menu.GetMember("update", &menuUpdate);
            callVoid(menu, "commit");
            Value gameUpdate;
            game.GetMember("update", &gameUpdate);
            Value gameCommit;
            game.GetMember("commit", &gameCommit);
            const Value onMenu[] = {menu};
            // Calling GameInput's commit with a MenuInput as this is recognised by the native data
            // it carries and refused with a warning.
            gameCommit.Invoke("call", nullptr, onMenu, 1);
            EXPECT_TRUE(prints.contains(1,
                                        "GameInputCommit::Call: 'this' carries native data of "
                                        "another class."));

            // Input objects that are not objects.
            invokeInputUpdate(N(1), state);
            EXPECT_FALSE(consumeDidCommit(Value("didCommit")));

            // An update that updates itself again from inside is cut off.
            prints.clear();
            // Again re-enters invokeInputUpdate on the same object from inside its own update; the
            // nesting is refused at four levels with a warning instead of recursing without end.
            class Again : public Scaleform::GFx::FunctionHandler
            {
            public:
                explicit Again(PlayerInputState* state) : m_state(state) {}
                void Call(const Params& params) override
                {
                    invokeInputUpdate(*params.pThis, *m_state);
                }
                PlayerInputState* m_state;
            };
            Ptr<Again> again = Ptr<Again>::Adopt(new Again(&state));
            const Value loop = make(movie, "com.orevault.GameInput");
            flash::setFunction(movie, loop, "update", *again);
            invokeInputUpdate(loop, state);
            EXPECT_TRUE(prints.contains(1, "updates nested 4 deep; this one is refused."));
        });
}

}  // namespace
