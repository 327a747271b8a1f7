// Movies driven by registered programs: load, advance, events, variables by
// path, invoke and object creation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FlashkitTestSupport.h"

namespace
{

using namespace Scaleform;
using GFx::Value;

// Returns its first argument doubled and counts its calls.
class DoubleHandler : public GFx::FunctionHandler
{
public:
    // Doubles the first argument only when the caller gave both a return slot and at least one
    // argument, so a call with no arguments leaves the result alone.
    void Call(const Params& params) override
    {
        ++calls;
        // Kept so the Invoke test can compare the object the call ran on with the GamePad class
        // object.
        lastThis = *params.pThis;
        if (params.pRetVal && params.ArgCount > 0)
        {
            params.pRetVal->SetNumber(params.pArgs[0].GetNumber() * 2);
        }
    }
    // These live in the static m_double, which is shared by every test, so TearDown has to reset
    // both.
    int calls = 0;
    Value lastThis;
};

// A constructor that marks its new instance and keeps its arguments.
class ConstructorHandler : public GFx::FunctionHandler
{
public:
    // pThis is the new instance that CreateObject made, so these members let a test confirm that
    // the constructor ran and see how many arguments it got.
    void Call(const Params& params) override
    {
        params.pThis->SetMember("constructed", Value(true));
        params.pThis->SetMember("argumentCount", Value(double(params.ArgCount)));
    }
};

// Stands for a movie's script: frame 0 defines a class and globals, every
// frame counts itself into _root.frames, and events are recorded.
class ScriptProgram : public GFx::MovieProgram
{
public:
    // The journal belongs to the fixture, and TearDown clears the movie before the fixture goes,
    // so the destructor below still finds the journal.
    explicit ScriptProgram(std::vector<std::string>* journal) : m_journal(journal) {}
    // This line lets a test see that the program is destroyed together with its movie instance.
    ~ScriptProgram() override { m_journal->push_back("destroyed"); }

    // Frame numbers start at 0, and the global set-up runs only on frame 0, so a culture code set
    // before the first Advance is visible here.
    void Frame(GFx::Movie& movie, unsigned frameNumber) override
    {
        m_journal->push_back("frame " + std::to_string(frameNumber));
        if (frameNumber == 0)
        {
            Value culture;
            // If the variable is unset or is not a string, the journal records "culture none".
            movie.GetVariable(&culture, "_global.cultureCode");
            m_journal->push_back(std::string("culture ") +
                                 (culture.IsString() ? culture.GetString() : "none"));
            Value gamePad;
            // The class is a function object whose body is m_constructor. Its prototype carries
            // kind = "pad" so that instances inherit it, and forNumber hangs off the class as a
            // static method.
            movie.CreateFunction(&gamePad, &m_constructor);
            Value prototype;
            movie.CreateObject(&prototype);
            prototype.SetMember("kind", Value("pad"));
            gamePad.SetMember("prototype", prototype);
            Value forNumber;
            movie.CreateFunction(&forNumber, &m_double);
            gamePad.SetMember("forNumber", forNumber);
            // The full _global path creates com, quillfen and input along the way; later tests
            // read the class back both with and without the _global prefix.
            movie.SetVariable("_global.com.quillfen.input.GamePad", gamePad);
            movie.Trace("frame one");
        }
        // Records how many frames have run: after frame 0 the value is 1, and after frame 3 it is
        // 4.
        movie.SetVariable("frames", Value(double(frameNumber + 1)));
    }
    void HandleEvent(GFx::Movie&, const GFx::Event& event) override
    {
        // The type is written as a number, and the expected journal below pins the values:
        // MouseMove 1, MouseDown 2, KeyDown 5, KeyUp 6, Char 7.
        std::string line = "event " + std::to_string(int(event.Type));
        if (event.Type == GFx::Event::KeyDown || event.Type == GFx::Event::KeyUp)
        {
            line += " key " + std::to_string(static_cast<const GFx::KeyEvent&>(event).KeyCode);
        }
        else if (event.Type == GFx::Event::Char)
        {
            line += " char " + std::to_string(static_cast<const GFx::CharEvent&>(event).WcharCode);
        }
        else
        {
            // Any other type is read as a mouse event; the tests send only mouse, key and char
            // events.
            const auto& mouse = static_cast<const GFx::MouseEvent&>(event);
            line += " mouse " + std::to_string(mouse.Button) + " at " +
                    std::to_string(int(mouse.x)) + "," + std::to_string(int(mouse.y));
        }
        m_journal->push_back(line);
    }

    // Static so that tests and TearDown can reach it without the program instance, which only the
    // movie holds.
    static DoubleHandler m_double;

private:
    std::vector<std::string>* m_journal;
    ConstructorHandler m_constructor;
};

DoubleHandler ScriptProgram::m_double;

class FlashkitMovieTest : public ::testing::Test
{
protected:
    // The factory is registered before the load so that the load finds a program under this name.
    // Capturing this points every instance's program at this fixture's journal.
    void SetUp() override
    {
        GFx::RegisterMovieProgram(
            "script.swf",
            [this] { return std::unique_ptr<GFx::MovieProgram>(new ScriptProgram(&journal)); });
        FlashkitTest::SwfLayout layout;
        // The rate is 8.8 fixed point: 10 << 8 = 2560, which DefinitionCarriesTheHeader reads back
        // as 10.0.
        layout.rate = 10 << 8;  // 10 frames a second
        layout.frameCount = 4;
        kit.opener->files["script.swf"] = FlashkitTest::makeSwf(layout);
        // Adopt takes over the reference that the load returns, as the kernel test shows for new.
        movie = Ptr<GFx::Movie>::Adopt(kit.load("script.swf"));
        ASSERT_TRUE(movie);
    }
    // The movie goes first, so the program's destructor writes to a journal that is still alive.
    // Unregistering then lets the next test register afresh, and the shared static handler is
    // reset.
    void TearDown() override
    {
        movie.Clear();
        GFx::UnregisterMovieProgram("script.swf");
        ScriptProgram::m_double.calls = 0;
        ScriptProgram::m_double.lastThis.SetUndefined();
    }
    // Gives NaN for a missing or non-number value, and NaN compares unequal to every expected
    // number.
    double number(const char* path)
    {
        Value value;
        movie->GetVariable(&value, path);
        return value.IsNumber() ? value.GetNumber() : std::nan("");
    }

    FlashkitTest::Kit kit;
    std::vector<std::string> journal;
    Ptr<GFx::Movie> movie;
};

TEST_F(FlashkitMovieTest, DefinitionCarriesTheHeader)
{
    const GFx::MovieDef* def = movie->GetMovieDef();
    EXPECT_EQ(def->GetFileURL(), "script.swf");
    EXPECT_EQ(def->GetWidth(), 1920.0f);
    EXPECT_EQ(def->GetHeight(), 1080.0f);
    EXPECT_EQ(def->GetFrameRate(), 10.0f);
    EXPECT_EQ(def->GetFrameCount(), 4u);
}

TEST_F(FlashkitMovieTest, FirstAdvanceRunsTheFirstFrameThenTimeDrivesFrames)
{
    EXPECT_TRUE(journal.empty()) << "no frame runs before the first advance";
    movie->SetVariable("_global.cultureCode", Value("de"));
    // The first advance runs frame 0 even with no time elapsed, and returns the time until the
    // next frame: 1 / 10 fps = 0.1 s.
    const float untilNext = movie->Advance(0.0f, 1, true);
    EXPECT_FLOAT_EQ(untilNext, 0.1f);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "frame 0");
    EXPECT_EQ(journal[1], "culture de");
    EXPECT_EQ(number("_root.frames"), 1.0);

    // 0.05 s is half an interval, so the counter stays at 1. Adding 0.06 s brings the total to
    // 0.11 s, which is past 0.1, so the counter becomes 2.
    movie->Advance(0.05f, 1, true);
    EXPECT_EQ(movie->GetFrameCounter(), 1u) << "half an interval runs no frame";
    movie->Advance(0.06f, 1, true);
    EXPECT_EQ(movie->GetFrameCounter(), 2u);
    // Far behind: at most the catch-up count, the rest of the time dropped.
    movie->Advance(1.0f, 2, true);
    EXPECT_EQ(movie->GetFrameCounter(), 4u);
    movie->Advance(0.0f, 2, true);
    EXPECT_EQ(movie->GetFrameCounter(), 4u);
    // Hostile time steps run nothing.
    movie->Advance(-5.0f, 1, true);
    movie->Advance(NAN, 1, true);
    EXPECT_EQ(movie->GetFrameCounter(), 4u);
    EXPECT_EQ(number("frames"), 4.0);
}

TEST_F(FlashkitMovieTest, TraceGoesToTheLogOnTheScriptChannel)
{
    movie->Advance(0.0f);
    ASSERT_FALSE(kit.log->lines.empty());
    // Trace output is expected on the script channel with a newline appended.
    EXPECT_EQ(kit.log->lines.back().id, LogChannel_Script);
    EXPECT_EQ(kit.log->lines.back().text, "frame one\n");
}

TEST_F(FlashkitMovieTest, VariablesByPath)
{
    movie->Advance(0.0f);
    struct Case
    {
        const char* path;
        bool found;
    };
    // The script set "frames" in the root and the class in the globals.
    const Case cases[] = {
        {"frames", true},
        {"_root.frames", true},
        {"_global.frames", false},
        {"com.quillfen.input.GamePad", true},
        {"_global.com.quillfen.input.GamePad.forNumber", true},
        {"com.quillfen.input.Missing", false},
        {"frames.deeper", false},
        {"", false},
        {"a..b", false},
        {".a", false},
    };
    for (const Case& test : cases)
    {
        // Preset to 1.0 so that a failed lookup must visibly reset it to undefined.
        Value value(1.0);
        EXPECT_EQ(movie->GetVariable(&value, test.path), test.found) << test.path;
        if (!test.found)
        {
            EXPECT_TRUE(value.IsUndefined()) << test.path;
        }
    }
    Value root;
    ASSERT_TRUE(movie->GetVariable(&root, "_root"));
    EXPECT_TRUE(root.IsDisplayObject());

    // Setting makes the missing objects on the path, in the root for a
    // first name found nowhere.
    EXPECT_TRUE(movie->SetVariable("gameWrapperPresent", Value(true)));
    EXPECT_TRUE(movie->SetVariable("a.b.c", Value(7.0)));
    EXPECT_EQ(number("_root.a.b.c"), 7.0);
    // A first name already in the globals extends the globals.
    EXPECT_TRUE(movie->SetVariable("com.orevault.savedata.Thing", Value(1.0)));
    EXPECT_EQ(number("_global.com.orevault.savedata.Thing"), 1.0);
    // A name on the path that holds no object, the bare roots, other modes.
    EXPECT_FALSE(movie->SetVariable("frames.x", Value(1.0)));
    EXPECT_FALSE(movie->SetVariable("_root", Value(1.0)));
    EXPECT_FALSE(movie->SetVariable("x", Value(1.0), GFx::Movie::SetVarType(0)));
    EXPECT_FALSE(movie->SetVariable("", Value(1.0)));
}

TEST_F(FlashkitMovieTest, ArraysReadIntoNativeMemory)
{
    Value array;
    movie->CreateArray(&array);
    // Int reads truncate toward zero (1.9 gives 1, -2.5 gives -2), true gives 1, and "12" gives
    // 12. 4294967297 is 2^32 + 1 and is expected as 1, its value modulo 2^32.
    const Value elements[] = {Value(1.9), Value(-2.5), Value(true), Value("12"),
                              Value(4294967297.0)};
    for (const Value& element : elements)
    {
        array.PushBack(element);
    }
    movie->SetVariable("_root.state.values", array);

    // Seven slots are filled with 99 and six are asked for. Slot 5 lies past the five elements, so
    // it reads undefined as 0, and slot 6 must keep 99.
    std::int32_t integers[7];
    std::fill(std::begin(integers), std::end(integers), 99);
    ASSERT_TRUE(movie->GetVariableArray(GFx::Movie::SA_Int, "_root.state.values", 0, integers, 6));
    const std::int32_t expected[] = {1, -2, 1, 12, 1, 0};  // past the end: undefined, 0
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(integers[i], expected[i]) << i;
    }
    EXPECT_EQ(integers[6], 99) << "nothing past count is written";

    double numbers[2];
    // The path without _root still resolves in the root. Starting at index 1 gives -2.5, then true
    // as 1.0.
    ASSERT_TRUE(movie->GetVariableArray(GFx::Movie::SA_Double, "state.values", 1, numbers, 2));
    EXPECT_EQ(numbers[0], -2.5);
    EXPECT_EQ(numbers[1], 1.0);
    // An index near the top of the range reads undefined, never wraps.
    ASSERT_TRUE(
        movie->GetVariableArray(GFx::Movie::SA_Double, "state.values", 0xFFFFFFFFu, numbers, 2));
    EXPECT_TRUE(std::isnan(numbers[0]) && std::isnan(numbers[1]));

    movie->SetVariable("_root.state.notArray", Value(1.0));
    // Preset so the failing calls below can be seen to write nothing.
    numbers[0] = 5.0;
    EXPECT_FALSE(movie->GetVariableArray(GFx::Movie::SA_Double, "state.notArray", 0, numbers, 1));
    EXPECT_FALSE(movie->GetVariableArray(GFx::Movie::SA_Double, "state.absent", 0, numbers, 1));
    EXPECT_EQ(numbers[0], 5.0);
}

TEST_F(FlashkitMovieTest, InvokeByPathCallsWithTheHoldingObjectAsThis)
{
    movie->Advance(0.0f);
    const Value args[] = {Value(21.0)};
    Value result;
    // The path resolves to forNumber, which is called with GamePad as this, so 21 comes back as
    // 42.
    ASSERT_TRUE(movie->Invoke("com.quillfen.input.GamePad.forNumber", &result, args, 1));
    EXPECT_EQ(result.GetNumber(), 42.0);
    Value gamePad;
    movie->GetVariable(&gamePad, "com.quillfen.input.GamePad");
    EXPECT_EQ(ScriptProgram::m_double.lastThis.GetObjectInterface(), gamePad.GetObjectInterface());

    // A missing method resets result to undefined. A missing root object fails, and "frames" fails
    // because it is a number, not a function. The call count stays at 1, so none of these reached
    // the handler.
    EXPECT_FALSE(movie->Invoke("com.quillfen.input.GamePad.missing", &result, args, 1));
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_FALSE(movie->Invoke("nowhere.forNumber", &result, args, 1));
    EXPECT_FALSE(movie->Invoke("frames", &result, nullptr, 0));
    EXPECT_EQ(ScriptProgram::m_double.calls, 1);
}

TEST_F(FlashkitMovieTest, CreateObjectRunsTheClassConstructor)
{
    movie->Advance(0.0f);
    const Value args[] = {Value(1.0), Value(2.0)};
    Value instance;
    // Runs ConstructorHandler with the new instance as this, so constructed is set, argumentCount
    // is 2, and kind comes through the prototype.
    movie->CreateObject(&instance, "com.quillfen.input.GamePad", args, 2);
    ASSERT_EQ(instance.GetType(), Value::VT_Object);
    Value member;
    ASSERT_TRUE(instance.GetMember("constructed", &member));
    EXPECT_TRUE(member.GetBool());
    instance.GetMember("argumentCount", &member);
    EXPECT_EQ(member.GetNumber(), 2.0);
    ASSERT_TRUE(instance.GetMember("kind", &member)) << "inherited from the prototype";
    EXPECT_STREQ(member.GetString(), "pad");

    // An unknown class, or a path that is no function: a plain Object.
    for (const char* className : {"com.orevault.Unknown", "frames"})
    {
        Value plain;
        movie->CreateObject(&plain, className);
        EXPECT_EQ(plain.GetType(), Value::VT_Object) << className;
        EXPECT_FALSE(plain.GetMember("constructed", &member)) << className;
    }
}

TEST_F(FlashkitMovieTest, EventsReachTheProgramInOrder)
{
    movie->Advance(0.0f);
    journal.clear();
    // The events are handled at once and in order; the two mouse events differ only in type and
    // button.
    movie->HandleEvent(GFx::MouseEvent(GFx::Event::MouseMove, 0, 10.0f, 20.0f));
    movie->HandleEvent(GFx::MouseEvent(GFx::Event::MouseDown, 1, 10.0f, 20.0f));
    movie->HandleEvent(GFx::KeyEvent(GFx::Event::KeyDown, 65));
    movie->HandleEvent(GFx::CharEvent(65));
    movie->HandleEvent(GFx::KeyEvent(GFx::Event::KeyUp, 65));
    const std::vector<std::string> expected = {"event 1 mouse 0 at 10,20",
                                               "event 2 mouse 1 at 10,20", "event 5 key 65",
                                               "event 7 char 65", "event 6 key 65"};
    EXPECT_EQ(journal, expected);
}

TEST_F(FlashkitMovieTest, EachInstanceRunsAProgramOfItsOwn)
{
    // The same name gives a second instance with a program of its own. Only the first movie is
    // advanced, so the second has no frames variable, and the lookup gives NaN.
    Ptr<GFx::Movie> second = Ptr<GFx::Movie>::Adopt(kit.load("script.swf"));
    ASSERT_TRUE(second);
    movie->Advance(0.0f);
    EXPECT_EQ(journal.front(), "frame 0");
    EXPECT_TRUE(std::isnan(
        [&]
        {
            Value value;
            second->GetVariable(&value, "frames");
            return value.IsNumber() ? value.GetNumber() : std::nan("");
        }()));
    // Both programs write to the same journal, so this instance's destruction shows up as its last
    // line.
    second.Clear();
    EXPECT_EQ(journal.back(), "destroyed");
}

TEST_F(FlashkitMovieTest, ViewportAndDisplaySettingsAreKept)
{
    Render::Viewport viewport;
    viewport.BufferWidth = 1920;
    viewport.BufferHeight = 1080;
    viewport.Width = 1920;
    viewport.Height = 1080;
    // The viewport, background alpha, edge AA mode and scale mode set here are each read back
    // unchanged.
    movie->SetViewport(viewport);
    movie->SetBackgroundAlpha(0.0f);
    movie->SetEdgeAAMode(Render::EdgeAA_Disable);
    movie->SetViewScaleMode(GFx::Movie::SM_NoScale);
    Render::Viewport read;
    movie->GetViewport(&read);
    EXPECT_EQ(read.BufferWidth, 1920);
    EXPECT_EQ(read.Height, 1080);
    EXPECT_EQ(movie->GetBackgroundAlpha(), 0.0f);
    EXPECT_EQ(movie->GetEdgeAAMode(), Render::EdgeAA_Disable);
    EXPECT_EQ(movie->GetViewScaleMode(), GFx::Movie::SM_NoScale);

    GFx::MovieDisplayHandle handle = movie->GetDisplayHandle();
    // Capture needs both an advance and the capture flag: there is none before the first advance
    // and none after an advance without the flag.
    EXPECT_FALSE(handle.NextCapture()) << "nothing captured before the first advance";
    movie->Advance(0.0f, 1, false);
    EXPECT_FALSE(handle.NextCapture()) << "an advance without capture captures nothing";
    movie->Advance(0.0f, 1, true);
    ASSERT_TRUE(handle.NextCapture());
    EXPECT_EQ(handle.GetDisplayedCapture().BackgroundAlpha, 0.0f);
    EXPECT_EQ(handle.GetDisplayedCapture().MovieViewport.Width, 1920);
    // ScriptProgram overrides no Capture, so the capture carries no draw callback.
    EXPECT_FALSE(handle.GetDisplayedCapture().Draw) << "this program draws nothing";
    // The handle outlives its movie.
    movie.Clear();
    // The handle stays usable after its movie is released, and the test expects it to still offer
    // a capture.
    EXPECT_TRUE(handle.NextCapture());
}

TEST(FlashkitMovieLoad, AMovieWithoutProgramRunsNoScript)
{
    FlashkitTest::Kit kit;
    // No program is registered under this name, so the advance counts a frame but no script
    // variables exist.
    Ptr<GFx::Movie> movie = Ptr<GFx::Movie>::Adopt(kit.load("plain.swf"));
    ASSERT_TRUE(movie);
    movie->Advance(0.0f);
    EXPECT_EQ(movie->GetFrameCounter(), 1u);
    Value value;
    EXPECT_FALSE(movie->GetVariable(&value, "anything"));
}

TEST(FlashkitMovieLoad, InstancesNeedActionScript2Support)
{
    FlashkitTest::Kit kit;
    // Without the ActionScript 2 state the load fails and logs exactly one error on the Action
    // channel.
    kit.loader->SetState(GFx::State::State_AS2Support, nullptr);
    EXPECT_EQ(kit.load("no-as2.swf"), nullptr);
    ASSERT_EQ(kit.log->lines.size(), 1u);
    EXPECT_EQ(kit.log->lines[0].id, LogChannel_Action | LogMessageType_Error);
    EXPECT_NE(kit.log->lines[0].text.find("ActionScript 2 support"), std::string::npos);
}

TEST(FlashkitMovieLoad, FailuresAreLoggedAsParseErrors)
{
    FlashkitTest::Kit kit;
    // Five bytes, shorter than the 8 that a movie header's signature, version and length take.
    kit.opener->files["damaged.swf"] = {'F', 'W', 'S', 8, 0};
    EXPECT_EQ(kit.loader->CreateMovie("missing.swf"), nullptr);
    EXPECT_EQ(kit.loader->CreateMovie("damaged.swf"), nullptr);
    // Each of the three failures logs one line on the parse channel; only the first two texts are
    // checked.
    EXPECT_EQ(kit.loader->CreateMovie(""), nullptr);
    ASSERT_EQ(kit.log->lines.size(), 3u);
    for (const FlashkitTest::LogLine& line : kit.log->lines)
    {
        EXPECT_EQ(line.id, LogChannel_Parse | LogMessageType_Error);
    }
    EXPECT_EQ(kit.log->lines[0].text, "Cannot open movie file 'missing.swf'");
    EXPECT_EQ(kit.log->lines[1].text,
              "'damaged.swf' is not a playable movie: the file is shorter than a movie header");

    // A state given under another type's number is refused.
    kit.log->lines.clear();
    Ptr<GFx::ZlibSupport> zlib = Ptr<GFx::ZlibSupport>::Adopt(new GFx::ZlibSupport());
    // A ZlibSupport given under the FileOpener number is refused: the kit's opener stays in place
    // and one line names both type numbers.
    kit.loader->SetState(GFx::State::State_FileOpener, zlib.GetPtr());
    EXPECT_EQ(kit.loader->GetState(GFx::State::State_FileOpener), kit.opener.GetPtr());
    ASSERT_EQ(kit.log->lines.size(), 1u);
    EXPECT_EQ(kit.log->lines[0].text, "A state of type 29 cannot be installed as type 12");

    // Without the kit's heap nothing loads.
    kit.allocator.failCount = 1000;
    EXPECT_EQ(kit.load("script.swf"), nullptr);
}

TEST(FlashkitMovieLoad, TheDefaultOpenerAndUrlBuilderReadFromDisk)
{
    FlashkitTest::Kit kit;
    Ptr<GFx::FileOpener> diskOpener = Ptr<GFx::FileOpener>::Adopt(new GFx::FileOpener());
    kit.loader->SetState(GFx::State::State_FileOpener, diskOpener.GetPtr());
    // A real file in gtest's temporary folder; the size in twips (20 per pixel) makes the movie
    // 800 x 600.
    const std::string path = ::testing::TempDir() + "flashkit-disk.swf";
    FlashkitTest::SwfLayout layout;
    layout.xMax = 800 * 20;
    layout.yMax = 600 * 20;
    const std::vector<std::uint8_t> bytes = FlashkitTest::makeSwf(layout);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    Ptr<GFx::MovieDef> def = Ptr<GFx::MovieDef>::Adopt(kit.loader->CreateMovie(path.c_str()));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetWidth(), 800.0f);
    EXPECT_EQ(def->GetHeight(), 600.0f);
    std::remove(path.c_str());

    std::string built;
    // A relative name is resolved against the parent's folder, an absolute one is kept, and an
    // empty parent leaves the name as it is.
    GFx::URLBuilder::DefaultBuildURL(&built, {"title.swf", "assets/swf/game.swf"});
    EXPECT_EQ(built, "assets/swf/title.swf");
    GFx::URLBuilder::DefaultBuildURL(&built, {"/abs/title.swf", "assets/swf/game.swf"});
    EXPECT_EQ(built, "/abs/title.swf");
    GFx::URLBuilder::DefaultBuildURL(&built, {"title.swf", ""});
    EXPECT_EQ(built, "title.swf");
}

}  // namespace
