/*
 * Runs the title movie's side of the native interface as a MovieProgram whose Frame, HandleEvent
 * and Capture the movie library calls. Frame 0 defines the movie's classes, callbacks and
 * controller. Every later frame reads pad presses and player joins, then performs at most one
 * pending action, and only in the Ready phase. Keys and pad buttons only record that action. The
 * save calls go out through the controller's methods and come back through stored callback
 * functions, which move the phase from LoadingCommon through Listing to Ready, and on to Reading
 * or Starting. Capture copies the state into a Picture so the render thread draws without touching
 * the program.
 */
#include "content/movies/title_movie.h"

#include <Scaleform/GFx/MovieProgram.h>

#include "content/movies/movie_canvas.h"
#include "content/movies/movie_players.h"
#include "content/movies/movie_program_function.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace movies
{

namespace
{

using Scaleform::Ptr;
using Scaleform::GFx::Event;
using Scaleform::GFx::FunctionHandler;
using Scaleform::GFx::KeyEvent;
using Scaleform::GFx::Movie;
using Scaleform::GFx::Value;

// Flash key codes the title answers.
constexpr unsigned kKeyEnter = 13;
constexpr unsigned kKeyEscape = 27;
constexpr unsigned kKeyL = 76;
constexpr unsigned kKeyN = 78;

// Elements of a game pad's m_buttons (button id 11 plus the index).
constexpr unsigned kPadY = 3;
constexpr unsigned kPadBack = 8;
constexpr unsigned kPadStart = 9;
constexpr unsigned kPadButtonCount = 16;
// Pads 0 to 3; gamePadForNumber returns nothing for any other number.
constexpr unsigned kPadObjectCount = 4;

// The one pending request between frames; a later key or button in the same frame replaces an
// earlier one.
enum class Action
{
    None,
    NewWorld,
    NewestWorld,
    Quit,
};

// Only Ready accepts actions and joins; every phase except Ready and Waiting is drawn as busy.
enum class Phase
{
    Waiting,  // for start()
    LoadingCommon,
    Listing,
    Ready,
    Reading,
    Starting,
    Leaving,
};

class TitleProgram;
using Method = void (TitleProgram::*)(const FunctionHandler::Params&);
using ProgramFunction = movies::ProgramFunction<TitleProgram>;

// What the picture shows, handed to the render thread by value.
struct Picture
{
    std::shared_ptr<const BitmapFont> font;
    std::vector<double> worlds;  // newest first
    // Copied roster slots, -1 for a player who has not joined.
    std::array<int, kPlayerCount> slots{};
    bool busy = false;
    bool listingFailed = false;
    bool worldNotStored = false;
};

Value member(const Value& object, const char* name)
{
    // The Value starts undefined, so a member that is not read stays undefined.
    Value value;
    object.GetMember(name, &value);
    return value;
}

// Only a Boolean true counts; a missing member, the Number 1 or a string gives false.
bool flag(const Value& object, const char* name)
{
    const Value value = member(object, name);
    return value.IsBool() && value.GetBool();
}

class TitleProgram final : public Scaleform::GFx::MovieProgram
{
public:
    void Frame(Movie& movie, unsigned frameNumber) override
    {
        // Frame 0 only sets the movie up and reads nothing, because the controller and its input
        // do not exist before define runs.
        if (frameNumber == 0)
        {
            define(movie);
            return;
        }
        readPads();
        readPlayers(movie);
        // The action is taken and cleared before the phase test, so a key pressed while the title
        // is busy is dropped, not kept: Escape pressed during Listing does nothing once the worlds
        // arrive.
        const Action action = m_action;
        m_action = Action::None;
        if (m_phase == Phase::Ready)
        {
            act(movie, action);
        }
    }

    void HandleEvent(Movie&, const Event& event) override
    {
        if (event.Type != Event::KeyDown)
        {
            return;
        }
        // When several keys arrive in one frame, the last one handled wins, and readPads in the
        // next Frame may replace it again.
        switch (static_cast<const KeyEvent&>(event).KeyCode)
        {
            case kKeyN:
            case kKeyEnter:
                m_action = Action::NewWorld;
                break;
            case kKeyL:
                m_action = Action::NewestWorld;
                break;
            case kKeyEscape:
                m_action = Action::Quit;
                break;
            default:
                break;
        }
    }

    Scaleform::Render::DrawCallback Capture(Movie&) override
    {
        // Everything is copied, so later changes to m_worlds or m_slots do not reach a picture
        // already handed out; only the font is shared, through its shared pointer.
        const Picture picture{.font = m_font,
                              .worlds = m_worlds,
                              .slots = m_slots,
                              .busy = m_phase != Phase::Ready && m_phase != Phase::Waiting,
                              .listingFailed = m_listingFailed,
                              .worldNotStored = m_worldNotStored};
        return [picture](const Scaleform::Render::DrawContext& context) { draw(context, picture); };
    }

private:
    Value function(Movie& movie, Method method)
    {
        // Adopt takes over the new handler's first reference, so m_functions owns each handler for
        // the program's life; each handler holds this program's pointer.
        m_functions.push_back(Ptr<FunctionHandler>::Adopt(new ProgramFunction(this, method)));
        Value value;
        movie.CreateFunction(&value, m_functions.back().GetPtr());
        return value;
    }

    // A class of the movie's own: a constructor that does nothing and an
    // empty prototype, returned.
    Value defineClass(Movie& movie, const char* path)
    {
        Value constructor = function(movie, &TitleProgram::nothing);
        Value prototype;
        movie.CreateObject(&prototype);
        constructor.SetMember("prototype", prototype);
        movie.SetVariable(path, constructor);
        return prototype;
    }

    void define(Movie& movie)
    {
        // Kept for the callbacks, which receive Params but no Movie.
        m_movie = &movie;
        Value prototype = defineClass(movie, "com.orevault.TitleController");
        prototype.SetMember("start", function(movie, &TitleProgram::start));
        prototype.SetMember("didInitializeAchievements", function(movie, &TitleProgram::nothing));
        defineClass(movie, "com.orevault.savedata.CommonSaveData");
        defineClass(movie, "com.orevault.GameInput");
        defineClass(movie, "com.orevault.VehicleInput");
        // The classes come first because the controller and makeGameInput below create objects by
        // these class paths.
        defineControlConfiguration(movie);

        // GamePad is a function that does nothing, used only as the holder of its static
        // forNumber.
        Value gamePad = function(movie, &TitleProgram::nothing);
        gamePad.SetMember("forNumber", function(movie, &TitleProgram::gamePadForNumber));
        movie.SetVariable("com.quillfen.input.GamePad", gamePad);

        // TitleController's prototype carries start and didInitializeAchievements, so the
        // controller gets them; m_command stays null until Quit puts an array there.
        movie.CreateObject(&m_controller, "com.orevault.TitleController");
        m_controller.SetMember("m_command", Value::Null());
        m_controller.SetMember("m_bindControls", Value(false));
        m_controller.SetMember("m_input", makeGameInput(movie));
        movie.SetVariable("controller", m_controller);

        Value delegate;
        movie.CreateObject(&delegate);
        for (const char* name : {"bgmDidStart", "bgmDidStop", "didGainFocus", "didLoseFocus"})
        {
            delegate.SetMember(name, function(movie, &TitleProgram::nothing));
        }
        movie.SetVariable("_global.appDelegate", delegate);

        // Each callback Value is made once and passed to every matching save call, so repeated
        // listings reuse the same handler.
        m_commonLoaded = function(movie, &TitleProgram::commonLoaded);
        m_worldsListed = function(movie, &TitleProgram::worldsListed);
        m_worldRead = function(movie, &TitleProgram::worldRead);
        m_startFailed = function(movie, &TitleProgram::startFailed);
        // Without its font the title draws no text.
        m_font = readFontOfMovie(movie, "Title");
    }

    void nothing(const FunctionHandler::Params&) {}

    // com.quillfen.input.GamePad.forNumber(n): the game-pad object n, made on
    // first use; undefined past the fourth.
    void gamePadForNumber(const FunctionHandler::Params& params)
    {
        const Value& number = argument(params, 0);
        // Accepts numbers from 0 up to below 4; a fractional number such as 2.5 passes and is
        // truncated to pad 2.
        if (params.pRetVal == nullptr || !number.IsNumber() || number.GetNumber() < 0 ||
            number.GetNumber() >= kPadObjectCount)
        {
            return;
        }
        const auto index = static_cast<unsigned>(number.GetNumber());
        // Pads are made in order up to the one asked for, so a first forNumber(2) makes pads 0, 1
        // and 2, and m_padButtons stays index-aligned with m_pads. Later calls return the same
        // object, which is how the movie's button writes reach readPads.
        while (m_pads.size() <= index)
        {
            m_pads.push_back(makeGamePadObject(*m_movie));
            m_padButtons.emplace_back(kPadButtonCount, false);
        }
        *params.pRetVal = m_pads[index];
    }

    // Start, Y and Back act like N, L and Escape when they went down since the
    // last frame.
    void readPads()
    {
        for (size_t pad = 0; pad < m_pads.size(); ++pad)
        {
            Value buttons;
            m_pads[pad].GetMember("m_buttons", &buttons);
            for (unsigned button = 0; button < kPadButtonCount; ++button)
            {
                Value state;
                buttons.GetElement(button, &state);
                const bool down = state.IsBool() && state.GetBool();
                // A press is a button that is down now and was up on the last frame, so holding
                // Start fires once, not on every frame.
                const bool pressed = down && !m_padButtons[pad][button];
                // The state is saved before the continue, so a release is recorded too.
                m_padButtons[pad][button] = down;
                if (!pressed)
                {
                    continue;
                }
                // Buttons are checked in ascending order, one pad after another, so when Y and
                // Start both go down in one frame, Start (index 9) wins; a pad press also replaces
                // a key recorded by HandleEvent.
                if (button == kPadStart)
                {
                    m_action = Action::NewWorld;
                }
                else if (button == kPadY)
                {
                    m_action = Action::NewestWorld;
                }
                else if (button == kPadBack)
                {
                    m_action = Action::Quit;
                }
            }
        }
    }

    // A player's confirm control joins them with the lowest roster slot no
    // other player holds; confirm again or cancel leaves. Only while the title
    // waits for a choice; the input is committed on every frame.
    void readPlayers(Movie& movie)
    {
        const Value input = member(m_controller, "m_input");
        const Value playerInputs = member(input, "playerInputs");
        for (unsigned n = 0; n < kPlayerCount && m_phase == Phase::Ready; ++n)
        {
            Value vehicleInput;
            playerInputs.GetElement(n, &vehicleInput);
            // Missing player inputs or members read as false, so a player with no VehicleInput
            // never joins.
            const bool confirm = flag(vehicleInput, "contextActivate");
            const bool cancel = flag(vehicleInput, "contextCancel");
            char line[64];
            // A joined player leaves on either flag, while a player who has not joined joins only
            // on confirm, so cancel alone does nothing for them.
            if (m_slots[n] >= 0 && (confirm || cancel))
            {
                m_slots[n] = -1;
                std::snprintf(line, sizeof(line), "Title: player %u left", n + 1);
                movie.Trace(line);
            }
            else if (m_slots[n] < 0 && confirm)
            {
                // For example, with slots {-1, 0, 2, -1}, player 1 joining gets slot 1, and player
                // 4 joining next gets slot 3.
                m_slots[n] = freeSlot();
                std::snprintf(line, sizeof(line), "Title: player %u joined with roster slot %d",
                              n + 1, m_slots[n]);
                movie.Trace(line);
            }
        }
        if (input.IsObject())
        {
            input.Invoke("commit");
        }
    }

    int freeSlot() const
    {
        int slot = 0;
        // The joining player's own slot is -1, so at most three slots are taken and the search
        // stops by 3.
        while (std::find(m_slots.begin(), m_slots.end(), slot) != m_slots.end())
        {
            ++slot;
        }
        return slot;
    }

    // The players' characters: each joined player's roster slot, -1 for the
    // others; player 1 plays slot 0 when nobody joined.
    Value playerCharacters()
    {
        // A copy, so the fallback to slot 0 leaves the roster unchanged: with nobody joined the
        // result is [0, -1, -1, -1].
        std::array<int, kPlayerCount> slots = m_slots;
        if (std::find_if(slots.begin(), slots.end(), [](int slot) { return slot >= 0; }) ==
            slots.end())
        {
            slots[0] = 0;
        }
        Value characters;
        m_movie->CreateArray(&characters);
        for (const int slot : slots)
        {
            // Slots go out as Numbers, one per player in player order.
            characters.PushBack(Value(double(slot)));
        }
        return characters;
    }

    void act(Movie& movie, Action action)
    {
        switch (action)
        {
            case Action::NewWorld:
            {
                movie.Trace("Title: starting a new world");
                // The phase changes before the call, so further actions and joins wait until a
                // callback lists the worlds again.
                m_phase = Phase::Starting;
                // Cleared here, so the warning shows only until the next new world is started.
                m_worldNotStored = false;
                Value world;
                movie.CreateObject(&world, "com.orevault.savedata.WorldSaveData");
                // A world number of -1 for a new world; m_startFailed is the callback for a world
                // that could not be stored.
                const Value arguments[] = {Value(-1.0), world, playerCharacters(), Value(false),
                                           m_startFailed};
                m_controller.Invoke("startGame", nullptr, arguments, 5);
                break;
            }
            case Action::NewestWorld:
            {
                // A refused continue leaves the phase at Ready, so the player may choose again at
                // once.
                if (m_listingFailed)
                {
                    movie.Trace("Title: no world to continue: the stored worlds were not listed");
                    break;
                }
                if (m_worlds.empty())
                {
                    movie.Trace("Title: no stored world to continue");
                    break;
                }
                movie.Trace("Title: reading the newest world");
                m_phase = Phase::Reading;
                // front() is the newest world, in the order the listing handed them over;
                // worldRead starts that same number.
                const Value arguments[] = {Value(double(m_worlds.front())), m_worldRead};
                m_controller.Invoke("readWorldSaveData", nullptr, arguments, 2);
                break;
            }
            case Action::Quit:
            {
                movie.Trace("Title: quitting");
                // No action is taken in Leaving; the request is left in m_command for its reader
                // rather than carried out here.
                m_phase = Phase::Leaving;
                Value command;
                movie.CreateArray(&command);
                command.PushBack(Value(1.0));
                m_controller.SetMember("m_command", command);
                break;
            }
            case Action::None:
                break;
        }
    }

    // controller.start(playCredits, skipWarnings): load the common data.
    void start(const FunctionHandler::Params&)
    {
        // Called by the movie through the controller's start; the title shows busy from here until
        // worldsListed.
        m_phase = Phase::LoadingCommon;
        Value common;
        m_movie->CreateObject(&common, "com.orevault.savedata.CommonSaveData");
        const Value arguments[] = {common, Value(false), m_commonLoaded};
        m_controller.Invoke("initializeCommonSaveData", nullptr, arguments, 3);
    }

    // (success, commonSaveData, 0): then list the worlds.
    void commonLoaded(const FunctionHandler::Params&) { list(); }

    void list()
    {
        // Start, a failed read and a failed store all list again, and worldsListed sets Ready
        // whatever the outcome.
        m_phase = Phase::Listing;
        const Value arguments[] = {m_worldsListed};
        m_controller.Invoke("listWorldSaveData", nullptr, arguments, 1);
    }

    // (success, array of world numbers newest first). A listing that failed
    // says nothing of which worlds are stored, nor why it failed, which the
    // save system tells. A new world may still be started: the save system
    // lists the worlds again to number it, and stores nothing when it cannot.
    void worldsListed(const FunctionHandler::Params& params)
    {
        // Cleared first, so a failed listing leaves no stale worlds for L to continue.
        m_worlds.clear();
        const Value& success = argument(params, 0);
        m_listingFailed = !success.IsBool() || !success.GetBool();
        m_phase = Phase::Ready;
        if (m_listingFailed)
        {
            m_movie->Trace("Title: ready, the stored worlds were not listed");
            return;
        }
        const Value& worlds = argument(params, 1);
        // A second argument that is not an array reads as no worlds; elements that are not Numbers
        // are skipped, so [7, "x", 3] lists 7 and 3.
        const unsigned count = worlds.IsArray() ? worlds.GetArraySize() : 0;
        for (unsigned i = 0; i < count; ++i)
        {
            Value world;
            if (worlds.GetElement(i, &world) && world.IsNumber())
            {
                m_worlds.push_back(world.GetNumber());
            }
        }
        m_movie->Trace(m_worlds.empty() ? "Title: ready, no stored world"
                                        : "Title: ready, stored worlds listed");
    }

    // (success, worldSaveData): continue that world.
    void worldRead(const FunctionHandler::Params& params)
    {
        const Value& success = argument(params, 0);
        // The empty test guards front() below; a failure lists the worlds again, which returns the
        // title to Ready.
        if (!success.IsBool() || !success.GetBool() || m_worlds.empty())
        {
            m_movie->Trace("Title: the newest world could not be read");
            list();
            return;
        }
        m_phase = Phase::Starting;
        // Argument 1, the save data that was read, is passed on as it came.
        const Value arguments[] = {Value(double(m_worlds.front())), argument(params, 1),
                                   playerCharacters(), Value(false), m_startFailed};
        m_controller.Invoke("startGame", nullptr, arguments, 5);
    }

    // (worldFound): the new world could not be stored, which the title shows
    // until the next new world is started; the title goes on.
    void startFailed(const FunctionHandler::Params&)
    {
        m_movie->Trace("Title: the new world could not be stored");
        // The flag outlives the new listing and is cleared only by the next NewWorld.
        m_worldNotStored = true;
        list();
    }

    // Render thread. The game's name over a bar that turns amber while the
    // title waits on the game, the keys and pad buttons, a mark per player
    // (in the player's colour once joined) and the stored worlds by number,
    // the newest (which L continues) brightest. What went wrong is said in
    // the warning colour: worlds that were not listed, a new world that was
    // not stored.
    static void draw(const Scaleform::Render::DrawContext& context, const Picture& picture)
    {
        // An empty viewport draws nothing.
        if (context.MovieViewport.Width <= 0 || context.MovieViewport.Height <= 0)
        {
            return;
        }
        StageCanvas canvas(context);
        const BitmapFont* font = picture.font.get();
        canvas.fill(0, 0, kStageWidth, kStageHeight, kBackground);
        if (font != nullptr)
        {
            // textWidth takes the font by reference, so the centred name is drawn only when there
            // is a font.
            const double width = StageCanvas::textWidth(*font, kNameScale, kGameName);
            canvas.text(font, (kStageWidth - width) / 2, 70, kNameScale, kNameColour, kGameName);
        }
        canvas.fill(160, 210, 1600, 16, picture.busy ? kBusyBar : kReadyBar);

        // clang-format off
        static constexpr const char* kKeys[][2] = {
            {"N / ENTER / START", "NEW WORLD"},
            {"L / Y",             "CONTINUE NEWEST"},
            {"ESC / BACK",        "QUIT"},
        };
        static constexpr const char* kPlayers[kPlayerCount] = {
            "PLAYER 1  SPACE OR PAD 1 A",
            "PLAYER 2  / OR PAD 2 A",
            "PLAYER 3  PAD 3 A",
            "PLAYER 4  PAD 4 A",
        };
        // clang-format on
        double y = 280;
        // Rows start at y 280 and step 52; after the two join lines the player marks start at 580
        // and step 60, so the warning lands at 860.
        for (const auto& [keys, action] : kKeys)
        {
            canvas.text(font, 160, y, kTextScale, kKeyColour, keys);
            canvas.text(font, 640, y, kTextScale, kTextColour, action);
            y += 52;
        }
        y += 48;
        canvas.text(font, 160, y, kTextScale, kTextColour, "PLAYERS JOIN WITH THEIR BUTTON");
        y += 44;
        canvas.text(font, 160, y, kSmallScale, kDimColour,
                    "PRESS AGAIN, OR SHIFT / . / B, TO LEAVE");
        y += 52;
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            const bool joined = picture.slots[n] >= 0;
            // A joined player's mark is a solid square in their colour; an empty one is a frame
            // with a background-coloured centre.
            canvas.fill(160, y, 40, 40, joined ? kPlayerColours[n] : kEmptyMark);
            canvas.fill(170, y + 10, 20, 20, joined ? kPlayerColours[n] : kBackground);
            canvas.text(font, 230, y + 6, kTextScale, joined ? kPlayerColours[n] : kDimColour,
                        kPlayers[n]);
            y += 60;
        }

        if (picture.worldNotStored)
        {
            canvas.text(font, 160, y + 40, kTextScale, kWarningColour, "NEW WORLD NOT STORED");
        }

        // The worlds in a grid at the right, as many as fit.
        if (picture.listingFailed)
        {
            canvas.text(font, 1120, 280, kTextScale, kWarningColour, "WORLDS NOT LISTED");
        }
        else
        {
            canvas.text(font, 1120, 280, kTextScale, kTextColour,
                        picture.worlds.empty() ? "NO STORED WORLD" : "STORED WORLDS");
        }
        constexpr unsigned kColumns = 9;
        constexpr unsigned kGridRows = 11;
        // Nine columns of eleven rows cap the grid at 99 worlds; world i sits at column i % 9, row
        // i / 9, so i = 10 lands at x 1192, top 412.
        for (size_t i = 0; i < picture.worlds.size() && i < kColumns * kGridRows; ++i)
        {
            const double x = 1120 + double(i % kColumns) * 72;
            const double top = 350 + double(i / kColumns) * 62;
            canvas.fill(x, top, 60, 48, i == 0 ? kNewestWorld : kWorld);
            char number[16];
            // World numbers are shown truncated to int.
            std::snprintf(number, sizeof(number), "%d", int(picture.worlds[i]));
            // The number is centred in its 60-wide cell and nudged two units right; without a font
            // its width counts as 0.
            const double width = font != nullptr ? StageCanvas::textWidth(*font, 4, number) : 0;
            canvas.text(font, x + (60 - width) / 2 + 2, top + 10, 4, kBackground, number);
        }
    }

    static constexpr const char* kGameName = "OREVAULT";
    static constexpr double kNameScale = 16;
    static constexpr double kTextScale = 4;
    static constexpr double kSmallScale = 3;
    static constexpr uint32_t kBackground = 0x0F0D1A;
    static constexpr uint32_t kNameColour = 0xE08C1A;
    static constexpr uint32_t kReadyBar = 0xB3401F;
    static constexpr uint32_t kBusyBar = 0xD98C1A;
    static constexpr uint32_t kKeyColour = 0xF0D080;
    static constexpr uint32_t kTextColour = 0xE0E0E8;
    static constexpr uint32_t kDimColour = 0x8080A0;
    static constexpr uint32_t kWarningColour = 0xFF5A3C;
    static constexpr uint32_t kEmptyMark = 0x404058;
    static constexpr uint32_t kWorld = 0x4D99BF;
    static constexpr uint32_t kNewestWorld = 0x8CD9FF;

    // Set in define, before any callback can run.
    Movie* m_movie = nullptr;
    Value m_controller;
    // The callbacks the title's functions answer through.
    Value m_commonLoaded;
    Value m_worldsListed;
    Value m_worldRead;
    Value m_startFailed;
    // Owns every handler behind the movie's functions; the vector is never cleared while the
    // program lives.
    std::vector<Ptr<FunctionHandler>> m_functions;
    // Game-pad objects by number, index-aligned with m_padButtons, which holds each button's state
    // on the last frame.
    std::vector<Value> m_pads;
    std::vector<std::vector<bool>> m_padButtons;
    std::vector<double> m_worlds;
    bool m_listingFailed = false;
    bool m_worldNotStored = false;
    std::shared_ptr<const BitmapFont> m_font;
    // -1 means not joined; any other value is the player's roster slot, and joined players never
    // share one.
    std::array<int, kPlayerCount> m_slots{-1, -1, -1, -1};
    Phase m_phase = Phase::Waiting;
    Action m_action = Action::None;
};

}  // namespace

std::unique_ptr<Scaleform::GFx::MovieProgram> makeTitleMovieProgram()
{
    return std::make_unique<TitleProgram>();
}

void registerTitleMovie()
{
    // A factory is registered, not a program, so the library makes the program itself.
    Scaleform::GFx::RegisterMovieProgram(kTitleMovieUrl, &makeTitleMovieProgram);
}

}  // namespace movies
