#include "content/movies/title_movie.h"

#include <GL/gl.h>
#include <Scaleform/GFx/MovieProgram.h>

#include "content/movies/movie_program_function.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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
constexpr unsigned kPadA = 1;
constexpr unsigned kPadY = 3;
constexpr unsigned kPadBack = 8;
constexpr unsigned kPadStart = 9;
constexpr unsigned kPadButtonCount = 16;
constexpr unsigned kPadObjectCount = 4;

enum class Action
{
    None,
    NewWorld,
    NewestWorld,
    Quit,
};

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
    uint32_t worldCount = 0;
    bool busy = false;
};

class TitleProgram final : public Scaleform::GFx::MovieProgram
{
public:
    void Frame(Movie& movie, unsigned frameNumber) override
    {
        if (frameNumber == 0)
        {
            define(movie);
            return;
        }
        readPads();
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
        const Picture picture{uint32_t(m_worlds.size()),
                              m_phase != Phase::Ready && m_phase != Phase::Waiting};
        return [picture](const Scaleform::Render::DrawContext& context) { draw(context, picture); };
    }

private:
    Value function(Movie& movie, Method method)
    {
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
        m_movie = &movie;
        Value prototype = defineClass(movie, "com.orevault.TitleController");
        prototype.SetMember("start", function(movie, &TitleProgram::start));
        prototype.SetMember("didInitializeAchievements", function(movie, &TitleProgram::nothing));
        defineClass(movie, "com.orevault.savedata.CommonSaveData");

        Value gamePad = function(movie, &TitleProgram::nothing);
        gamePad.SetMember("forNumber", function(movie, &TitleProgram::gamePadForNumber));
        movie.SetVariable("com.quillfen.input.GamePad", gamePad);

        movie.CreateObject(&m_controller, "com.orevault.TitleController");
        m_controller.SetMember("m_command", Value::Null());
        m_controller.SetMember("m_bindControls", Value(false));
        movie.SetVariable("controller", m_controller);

        Value delegate;
        movie.CreateObject(&delegate);
        for (const char* name : {"bgmDidStart", "bgmDidStop", "didGainFocus", "didLoseFocus"})
        {
            delegate.SetMember(name, function(movie, &TitleProgram::nothing));
        }
        movie.SetVariable("_global.appDelegate", delegate);

        m_commonLoaded = function(movie, &TitleProgram::commonLoaded);
        m_worldsListed = function(movie, &TitleProgram::worldsListed);
        m_worldRead = function(movie, &TitleProgram::worldRead);
        m_startFailed = function(movie, &TitleProgram::startFailed);
    }

    void nothing(const FunctionHandler::Params&) {}

    // com.quillfen.input.GamePad.forNumber(n): the game-pad object n, made on
    // first use; undefined past the fourth.
    void gamePadForNumber(const FunctionHandler::Params& params)
    {
        const Value& number = argument(params, 0);
        if (params.pRetVal == nullptr || !number.IsNumber() || number.GetNumber() < 0 ||
            number.GetNumber() >= kPadObjectCount)
        {
            return;
        }
        const auto index = static_cast<unsigned>(number.GetNumber());
        while (m_pads.size() <= index)
        {
            Value pad;
            m_movie->CreateObject(&pad);
            pad.SetMember("m_connected", Value(false));
            for (const char* axes : {"m_xAxis", "m_yAxis", "m_zAxis"})
            {
                Value array;
                m_movie->CreateArray(&array);
                array.SetArraySize(3);
                pad.SetMember(axes, array);
            }
            Value buttons;
            m_movie->CreateArray(&buttons);
            buttons.SetArraySize(kPadButtonCount);
            pad.SetMember("m_buttons", buttons);
            m_pads.push_back(pad);
            m_padButtons.emplace_back(kPadButtonCount, false);
        }
        *params.pRetVal = m_pads[index];
    }

    // A pad button that went down since the last frame acts like its key.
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
                const bool pressed = down && !m_padButtons[pad][button];
                m_padButtons[pad][button] = down;
                if (!pressed)
                {
                    continue;
                }
                if (button == kPadA || button == kPadStart)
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

    // The players' characters: player 0 plays roster slot 0.
    Value playerCharacters()
    {
        Value characters;
        m_movie->CreateArray(&characters);
        for (double character : {0.0, -1.0, -1.0, -1.0})
        {
            characters.PushBack(Value(character));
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
                m_phase = Phase::Starting;
                Value world;
                movie.CreateObject(&world, "com.orevault.savedata.WorldSaveData");
                const Value arguments[] = {Value(-1.0), world, playerCharacters(), Value(false),
                                           m_startFailed};
                m_controller.Invoke("startGame", nullptr, arguments, 5);
                break;
            }
            case Action::NewestWorld:
            {
                if (m_worlds.empty())
                {
                    movie.Trace("Title: no stored world to continue");
                    break;
                }
                movie.Trace("Title: reading the newest world");
                m_phase = Phase::Reading;
                const Value arguments[] = {Value(double(m_worlds.front())), m_worldRead};
                m_controller.Invoke("readWorldSaveData", nullptr, arguments, 2);
                break;
            }
            case Action::Quit:
            {
                movie.Trace("Title: quitting");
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
        m_phase = Phase::Listing;
        const Value arguments[] = {m_worldsListed};
        m_controller.Invoke("listWorldSaveData", nullptr, arguments, 1);
    }

    // (success, array of world numbers newest first).
    void worldsListed(const FunctionHandler::Params& params)
    {
        m_worlds.clear();
        const Value& worlds = argument(params, 1);
        const unsigned count = worlds.IsArray() ? worlds.GetArraySize() : 0;
        for (unsigned i = 0; i < count; ++i)
        {
            Value world;
            if (worlds.GetElement(i, &world) && world.IsNumber())
            {
                m_worlds.push_back(world.GetNumber());
            }
        }
        m_phase = Phase::Ready;
        m_movie->Trace(m_worlds.empty() ? "Title: ready, no stored world"
                                        : "Title: ready, stored worlds listed");
    }

    // (success, worldSaveData): continue that world.
    void worldRead(const FunctionHandler::Params& params)
    {
        const Value& success = argument(params, 0);
        if (!success.IsBool() || !success.GetBool() || m_worlds.empty())
        {
            m_movie->Trace("Title: the newest world could not be read");
            list();
            return;
        }
        m_phase = Phase::Starting;
        const Value arguments[] = {Value(double(m_worlds.front())), argument(params, 1),
                                   playerCharacters(), Value(false), m_startFailed};
        m_controller.Invoke("startGame", nullptr, arguments, 5);
    }

    // (worldFound): the new world could not be stored; the title goes on.
    void startFailed(const FunctionHandler::Params&)
    {
        m_movie->Trace("Title: the new world could not be stored");
        list();
    }

    // Render thread. A dark picture with a bar at the top and one box per
    // stored world; the bar turns amber while the title waits on the game.
    static void draw(const Scaleform::Render::DrawContext& context, const Picture& picture)
    {
        const Scaleform::Render::Viewport& viewport = context.MovieViewport;
        if (viewport.Width <= 0 || viewport.Height <= 0)
        {
            return;
        }
        const float scaleX = float(viewport.Width) / 1920.0f;
        const float scaleY = float(viewport.Height) / 1080.0f;
        GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
        GLfloat clearColor[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glEnable(GL_SCISSOR_TEST);
        // Stage rectangle (top-left origin) to the buffer's bottom-left origin.
        const auto fill =
            [&](float x, float y, float width, float height, float red, float green, float blue)
        {
            const int left = viewport.Left + int(x * scaleX);
            const int top = viewport.Top + int(y * scaleY);
            const int w = std::max(1, int(width * scaleX));
            const int h = std::max(1, int(height * scaleY));
            glScissor(left, context.TargetHeight - top - h, w, h);
            glClearColor(red, green, blue, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        fill(0, 0, 1920, 1080, 0.06f, 0.05f, 0.10f);
        if (picture.busy)
        {
            fill(160, 120, 1600, 120, 0.85f, 0.55f, 0.10f);
        }
        else
        {
            fill(160, 120, 1600, 120, 0.70f, 0.25f, 0.12f);
        }
        for (uint32_t world = 0; world < picture.worldCount && world < 99; ++world)
        {
            const float x = 160.0f + float(world % 11) * 145.0f;
            const float y = 320.0f + float(world / 11) * 80.0f;
            fill(x, y, 120, 60, 0.30f, 0.60f, 0.75f);
        }
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        if (!scissorWasOn)
        {
            glDisable(GL_SCISSOR_TEST);
        }
    }

    Movie* m_movie = nullptr;
    Value m_controller;
    // The callbacks the title's functions answer through.
    Value m_commonLoaded;
    Value m_worldsListed;
    Value m_worldRead;
    Value m_startFailed;
    std::vector<Ptr<FunctionHandler>> m_functions;
    std::vector<Value> m_pads;
    std::vector<std::vector<bool>> m_padButtons;
    std::vector<double> m_worlds;
    Phase m_phase = Phase::Waiting;
    Action m_action = Action::None;
};

}  // namespace

void registerTitleMovie()
{
    Scaleform::GFx::RegisterMovieProgram(kTitleMovieUrl,
                                         [] { return std::make_unique<TitleProgram>(); });
}

}  // namespace movies
