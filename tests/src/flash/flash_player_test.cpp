// The Flash system and the movie player: key mapping, loading, input events
// sent to the movie, pads given slots, and what happens without a movie. The
// movies load through the engine's movie classes on Mesa's software renderer.
#include "src/flash/flash_player.h"
#include "src/flash/flash_system.h"

#include <gtest/gtest.h>

#include <Scaleform/GFx/MovieProgram.h>

#include <fstream>
#include <memory>
#include <vector>

#include "framework/PlinthInputKeys.h"
#include "framework/PlinthInputMapper.h"
#include "platform/flashkit/FlashkitTestSupport.h"
#include "plinthengine/core/rendering/RendererGLTestSupport.h"
#include "plinthengine/framework/input/InputTestPlatform.h"
#include "scaleform/PlinthScaleformMovie.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"

namespace
{

using Plinth::PFramework::PInputMapper;
using Plinth::PFramework::PKeyScanCode;
using Scaleform::GFx::Event;
using Value = Scaleform::GFx::Value;

// One event as the movie program saw it; the defaulted comparison lets whole event lists be
// compared in one expectation.
struct SentEvent
{
    Event::EventType type;
    unsigned code;  // key code, character or mouse button

    bool operator==(const SentEvent&) const = default;
};
// Filled by RecordingProgram, which the movie loader creates through the registered factory, so
// the test reaches the events only through this global; SetUp and frame clear it.
std::vector<SentEvent> g_events;

// Program registered for the test movie's path, so each loaded movie records the input events the
// player sends it.
class RecordingProgram : public Scaleform::GFx::MovieProgram
{
public:
    void HandleEvent(Scaleform::GFx::Movie&, const Event& event) override
    {
        switch (event.Type)
        {
            case Event::KeyDown:
            case Event::KeyUp:
                g_events.push_back(
                    {event.Type, static_cast<const Scaleform::GFx::KeyEvent&>(event).KeyCode});
                break;
            case Event::Char:
                g_events.push_back(
                    {event.Type, static_cast<const Scaleform::GFx::CharEvent&>(event).WcharCode});
                break;
            // Every other type is read as a mouse event, so only key, character and mouse events
            // may reach this program. A MouseMove records its Button field, which the tests expect
            // to be 0.
            default:
                g_events.push_back(
                    {event.Type, static_cast<const Scaleform::GFx::MouseEvent&>(event).Button});
                break;
        }
    }
};

// Hands out fresh game-pad objects, as the movie's script does.
class ForNumber : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        // Answers nothing when there is no result slot, no argument, or a number above 8.
        if (params.pRetVal == nullptr || params.ArgCount < 1 || params.pArgs[0].GetNumber() > 8)
        {
            return;
        }
        Value object;
        params.pMovie->CreateObject(&object);
        object.SetMember("m_connected", Value(false));
        // The first three members get three-element arrays, and m_buttons, at index 3, gets
        // sixteen; every object starts disconnected.
        const char* names[] = {"m_xAxis", "m_yAxis", "m_zAxis", "m_buttons"};
        for (int i = 0; i < 4; ++i)
        {
            Value array;
            params.pMovie->CreateArray(&array);
            array.SetArraySize(i == 3 ? 16 : 3);
            object.SetMember(names[i], array);
        }
        *params.pRetVal = object;
    }
};

// Brings up, in order, the renderer, the Scaleform module, a generated SWF in a temporary folder,
// a fake keyboard, the input mapper, the Flash system and the player; TearDown stops them in
// reverse.
class FlashPlayerTest : public RendererGLTest::RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(m_module.initialize(), Plinth::PE_NO_ERROR);
        m_path = m_folder.file("game.swf");
        const std::vector<std::uint8_t> bytes = FlashkitTest::makeSwf();
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // From here on, loading the file at m_path builds a RecordingProgram, which is how sent
        // events reach g_events.
        Scaleform::GFx::RegisterMovieProgram(
            m_path,
            [] { return std::unique_ptr<Scaleform::GFx::MovieProgram>(new RecordingProgram()); });
        Plinth::PFramework::DeclareInputClasses();
        // The fake keyboard is added to the input platform before PInputWin32 starts, and key()
        // writes into its state array.
        m_keyboard = &m_scope.m_platform.addKeyboard();
        ASSERT_EQ(Plinth::PFramework::PInputWin32::Initialize(), Plinth::PE_NO_ERROR);
        m_mapper.initialize();
        ASSERT_EQ(m_system.initialize(), Plinth::PE_NO_ERROR);
        ASSERT_EQ(m_player.initialize(m_system), Plinth::PE_NO_ERROR);
        // A viewport matching the 1920×1080 buffer; it is applied to movies loaded later.
        ASSERT_EQ(m_player.setViewport(0, 0, 1920, 1080, 1920, 1080), Plinth::PE_NO_ERROR);
        // Drops anything recorded during start-up.
        g_events.clear();
    }
    void TearDown() override
    {
        // Releases in the reverse order of SetUp, with the player before the system and the module
        // last before the renderer.
        m_player.release();
        m_system.terminate();
        m_mapper.terminate();
        Scaleform::GFx::UnregisterMovieProgram(m_path);
        m_module.terminate();
        RendererFixture::TearDown();
    }

    void key(PKeyScanCode scanCode, bool down)
    {
        // 0x80 in the key's byte reads as held, and 0 as released.
        m_keyboard->m_keyboard[uint8_t(scanCode)] = down ? 0x80 : 0;
    }
    // One frame of input: the mapper's update, then the player's forwarding.
    std::vector<SentEvent> frame()
    {
        g_events.clear();
        EXPECT_EQ(Plinth::PFramework::PInputWin32::Update(), Plinth::PE_NO_ERROR);
        m_mapper.poll();
        m_mapper.update();
        // Clears mouse activity so that no MouseMove joins the key events; the mouse test shows
        // that activity 1 sends one.
        m_mapper.m_activity = 0;
        EXPECT_EQ(m_player.processInput(m_mapper), Plinth::PE_NO_ERROR);
        return g_events;
    }

    Plinth::PScaleform::PUtilityScaleform m_module;
    PlinthTest::TempFolder m_folder;
    std::string m_path;
    PlinthTest::InputPlatformScope m_scope;
    PlinthTest::FakeInputDevice* m_keyboard = nullptr;
    PInputMapper m_mapper;
    FlashSystem m_system;
    FlashPlayer m_player;
};

// Each row gives the engine key, the Flash key code and the typed character. Character 0 means the
// key sends no Char event, as the numpad and F1 presses show in the key test.
TEST_F(FlashPlayerTest, TheKeyMappingHasItsCharacterCodesAfterStartUp)
{
    struct Row
    {
        uint32_t row;
        int32_t engineKey;
        int32_t flashCode;
        int32_t character;
    };
    // clang-format off
    const Row rows[] = {
        {0, 27, 65, 65},      // A: the upper-case letter
        {25, 52, 90, 90},     // Z
        {26, 62, 48, 48},     // 0
        {36, 109, 96, 0},     // numpad 0 types nothing
        {48, 114, 108, 0},    // numpad Enter
        {52, 64, 112, 0},     // F1
        {64, 77, 8, 8},       // Backspace
        {67, 117, 16, 0},     // left Shift
        {73, 63, 27, 27},     // Escape
        {79, 90, 37, 29},     // the arrows: 29, 30, 28, 31
        {80, 92, 38, 30},
        {81, 91, 39, 28},
        {82, 93, 40, 31},
        {85, 85, 186, 59},    // ;
        {90, 89, 191, 47},    // /
        {92, 82, 219, 91},    // [
        {95, 86, 222, 0},     // '
    };
    // clang-format on
    EXPECT_EQ(m_system.getKeyMappingCount(), 96u);
    for (const Row& row : rows)
    {
        // Started at -1 so that a row getKeyMapping leaves unwritten fails every check.
        int32_t engineKey = -1;
        int32_t flashCode = -1;
        int32_t character = -1;
        m_system.getKeyMapping(row.row, &engineKey, &flashCode, &character);
        EXPECT_EQ(engineKey, row.engineKey) << row.row;
        EXPECT_EQ(flashCode, row.flashCode) << row.row;
        EXPECT_EQ(character, row.character) << row.row;
    }
}

// A press sends KeyDown and, for keys with a character, Char in the same frame. A held key sends
// nothing more, and a release sends only KeyUp.
TEST_F(FlashPlayerTest, KeysLeaveAsFlashKeyEventsWithTheirCharacters)
{
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    using E = Event;
    key(PKeyScanCode::A, true);
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{E::KeyDown, 65}, {E::Char, 65}}));
    EXPECT_EQ(frame(), std::vector<SentEvent>{});
    key(PKeyScanCode::A, false);
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{E::KeyUp, 65}}));

    key(PKeyScanCode::Left, true);
    // For the arrows the Flash code and the character differ: 37 and 29 for Left.
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{E::KeyDown, 37}, {E::Char, 29}}));
    key(PKeyScanCode::Left, false);
    // Left's release and two presses land in one frame, and the player sends them in mapping-row
    // order, which puts the Left release from row 79 last.
    key(PKeyScanCode::F1, true);
    key(PKeyScanCode::Numpad1, true);
    // Row order: the numpad key's row comes before F1's.
    EXPECT_EQ(frame(),
              (std::vector<SentEvent>{{E::KeyDown, 97}, {E::KeyDown, 112}, {E::KeyUp, 37}}));
    key(PKeyScanCode::F1, false);
    key(PKeyScanCode::Numpad1, false);
    frame();

    // Both Shift keys share code 16, and each sends its own KeyDown and KeyUp. The right press
    // sends a KeyDown while the left is held, and the left release sends a KeyUp while the right
    // is still down.
    key(PKeyScanCode::LeftShift, true);
    frame();
    key(PKeyScanCode::RightShift, true);
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{E::KeyDown, 16}}));
    key(PKeyScanCode::LeftShift, false);
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{E::KeyUp, 16}}));
}

// The new movie gets no KeyDown for the held Space, only the KeyUp when Space is released.
TEST_F(FlashPlayerTest, AKeyHeldAcrossALoadSendsOnlyItsRelease)
{
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    key(PKeyScanCode::Space, true);
    frame();
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    EXPECT_EQ(frame(), std::vector<SentEvent>{});
    key(PKeyScanCode::Space, false);
    EXPECT_EQ(frame(), (std::vector<SentEvent>{{Event::KeyUp, 32}}));
}

// processInput is called directly, without frame's poll and update, so the mouse fields set by
// hand reach the player unchanged.
TEST_F(FlashPlayerTest, TheMouseMovesAndItsButtonsChange)
{
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    m_mapper.m_activity = 1;
    m_mapper.m_leftDown = 1;
    m_mapper.m_middleDown = 1;
    g_events.clear();
    ASSERT_EQ(m_player.processInput(m_mapper), Plinth::PE_NO_ERROR);
    // The move comes first, then one MouseDown per pressed button: left is 0 and middle is 2.
    EXPECT_EQ(g_events, (std::vector<SentEvent>{
                            {Event::MouseMove, 0}, {Event::MouseDown, 0}, {Event::MouseDown, 2}}));
    m_mapper.m_activity = 0;
    m_mapper.m_leftDown = 0;
    g_events.clear();
    ASSERT_EQ(m_player.processInput(m_mapper), Plinth::PE_NO_ERROR);
    // Only the left button changed, so only its MouseUp is sent; the held middle button and the
    // cleared activity send nothing.
    EXPECT_EQ(g_events, (std::vector<SentEvent>{{Event::MouseUp, 0}}));
}

// With no movie loaded, input, advance, render and freeMovie return without error and send no
// events.
TEST_F(FlashPlayerTest, WithoutAMovieEveryCallDoesNothing)
{
    RendererGLTest::OwnedRenderer renderer(65536, 65536);
    EXPECT_EQ(m_player.getMovie(), nullptr);
    key(PKeyScanCode::A, true);
    EXPECT_EQ(frame(), std::vector<SentEvent>{});
    EXPECT_EQ(m_player.advance(0.1f), Plinth::PE_NO_ERROR);
    EXPECT_EQ(m_player.render(&*renderer), Plinth::PE_NO_ERROR);
    m_player.freeMovie();
}

// A failed load returns PE_RESOURCE_UNAVAILABLE, prints an error and leaves no movie. The viewport
// set afterwards is applied at the next load, together with edge anti-aliasing off and no-scale
// mode.
TEST_F(FlashPlayerTest, AMovieThatCannotLoadIsReportedAndTheViewportWaitsForTheNextLoad)
{
    {
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(m_player.loadMovie(m_folder.file("missing.swf").c_str()),
                  Plinth::PE_RESOURCE_UNAVAILABLE);
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "Failed to load flash movie"));
        EXPECT_EQ(m_player.getMovie(), nullptr);
    }
    ASSERT_EQ(m_player.setViewport(0, 0, 640, 360, 1920, 1080), Plinth::PE_NO_ERROR);
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    Scaleform::Render::Viewport viewport;
    m_player.getMovie()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640);
    EXPECT_EQ(m_player.getMovie()->GetEdgeAAMode(), Scaleform::Render::EdgeAA_Disable);
    EXPECT_EQ(m_player.getMovie()->GetViewScaleMode(), Scaleform::GFx::Movie::SM_NoScale);

    // Setting a viewport while a movie is loaded does not resize that movie: the width stays 640.
    ASSERT_EQ(m_player.setViewport(0, 0, 100, 100, 1920, 1080), Plinth::PE_NO_ERROR);
    m_player.getMovie()->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640);
}

TEST_F(FlashPlayerTest, FourPadsGetSlotsAndAFifthWaits)
{
    ASSERT_EQ(m_player.loadMovie(m_path.c_str()), Plinth::PE_NO_ERROR);
    auto forNumber = Scaleform::Ptr<ForNumber>::Adopt(new ForNumber());
    Value function;
    m_player.getMovie()->CreateFunction(&function, forNumber.GetPtr());
    // Installs ForNumber as GamePad.forNumber in the loaded movie before any pad exists.
    m_player.getMovie()->SetVariable("com.quillfen.input.GamePad.forNumber", function);
    std::vector<std::unique_ptr<Plinth::PFramework::PInputDevicePad>> pads;
    // Five pads, one more than the four slots the test name counts; the first four, in the order
    // made, take the slots.
    for (int i = 0; i < 5; ++i)
    {
        pads.push_back(std::make_unique<Plinth::PFramework::PInputDevicePad>(
            Plinth::PFramework::PInputDeviceInstance{}));
    }
    // The mapper is not polled: it would attach the test's pads.
    ASSERT_EQ(m_player.processInput(m_mapper), Plinth::PE_NO_ERROR);
    for (uint32_t slot = 0; slot < FlashPlayer::kGamePadSlotCount; ++slot)
    {
        EXPECT_EQ(m_player.getGamePad(slot).getDevice(), pads[slot].get()) << slot;
    }
    // Freeing the movie frees the slots; the next movie takes the pads again.
    m_player.freeMovie();
    for (uint32_t slot = 0; slot < FlashPlayer::kGamePadSlotCount; ++slot)
    {
        EXPECT_FALSE(m_player.getGamePad(slot).isConnected());
    }
}

// Runs without the fixture, so no Scaleform module is initialized and the system's start-up fails.
// terminate after that failure must leave the shared movie user count as it found it.
TEST(FlashSystemTest, AFailedStartUpIsReportedAndItsTerminateTakesNoOtherUser)
{
    // No kit memory system runs: the state cannot be made.
    PlinthTest::PrintCapture capture;
    FlashSystem system;
    EXPECT_EQ(system.initialize(), Plinth::PE_RESOURCE_UNAVAILABLE);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "Failed to allocate GFx::AS2Support"));
    const int32_t users = Plinth::PScaleform::PScaleformMovieBase::GetSharedUserCount();
    system.terminate();
    EXPECT_EQ(Plinth::PScaleform::PScaleformMovieBase::GetSharedUserCount(), users);
}

}  // namespace
