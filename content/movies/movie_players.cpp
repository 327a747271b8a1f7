/*
 * Builds the Scaleform values the sample movies share about players: the forControlType function
 * published on com.orevault.Input, an empty per-player input object and a blank game-pad object.
 * defineControlConfiguration installs one shared handler, whose Call answers from the two tables
 * below. makeGameInput creates its objects by class path, so the movie must define GameInput and
 * VehicleInput before calling it, as the title program does.
 */
#include "content/movies/movie_players.h"

#include "content/movies/movie_program_function.h"

namespace movies
{

namespace
{

using Scaleform::GFx::FunctionHandler;
using Scaleform::GFx::Movie;
using Scaleform::GFx::Value;

// Flash key codes and pad button numbers (m_buttons elements) per control
// action. Players 3 and 4 play with pads only.
// clang-format off
constexpr double kKeyboardControls[kPlayerCount][kControlActionCount] = {
    {87, 83, 65, 68, 69, 81, 70, 32, 16},        // W S A D, E, Q, F, Space, Shift
    {38, 40, 37, 39, 221, 219, 222, 191, 190},   // arrows, ], [, ', /, .
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// One row serves every player, so the pad configuration gives each player the same button numbers,
// unlike the per-player keyboard rows.
constexpr double kPadControls[kControlActionCount] = {12, 14, 15, 13, 5, 4, 2, 1, 2};  // D-pad, RB, LB, B, A, B
// clang-format on

class ControlConfigurationFunction final : public FunctionHandler
{
public:
    ~ControlConfigurationFunction() override = default;

    void Call(const Params& params) override
    {
        // Without a place for the result, or a movie to make values in, there is nothing to answer
        // and nothing is written.
        if (params.pRetVal == nullptr || params.pMovie == nullptr)
        {
            return;
        }
        Movie& movie = *params.pMovie;
        const Value& type = argument(params, 0);
        // Only the Number 1 selects the pad table; a missing argument, 0, any other number or a
        // non-Number all give the keyboard table.
        const bool pad = type.IsNumber() && type.GetNumber() == 1.0;
        Value players;
        movie.CreateArray(&players);
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            Value actions;
            movie.CreateArray(&actions);
            for (unsigned action = 0; action < kControlActionCount; ++action)
            {
                Value entry;
                movie.CreateObject(&entry);
                entry.SetMember("m_button",
                                Value(pad ? kPadControls[action] : kKeyboardControls[n][action]));
                actions.PushBack(entry);
            }
            players.PushBack(actions);
        }
        Value configuration;
        movie.CreateObject(&configuration);
        configuration.SetMember("m_actionInputProperties", players);
        *params.pRetVal = configuration;
    }
};

}  // namespace

void defineControlConfiguration(Movie& movie)
{
    // One handler for every movie, for the program's whole run; the kit counts
    // its own references on top of this one.
    static ControlConfigurationFunction* const s_handler = new ControlConfigurationFunction();
    Value constructor;
    // forControlType is a member of a plain object, not of a class, so the movie calls it as
    // com.orevault.Input.forControlType(type) without constructing anything.
    movie.CreateObject(&constructor);
    Value function;
    movie.CreateFunction(&function, s_handler);
    constructor.SetMember("forControlType", function);
    movie.SetVariable("com.orevault.Input", constructor);
}

Value makeGameInput(Movie& movie)
{
    Value input;
    movie.CreateObject(&input, "com.orevault.GameInput");
    Value playerInputs;
    movie.CreateArray(&playerInputs);
    for (unsigned n = 0; n < kPlayerCount; ++n)
    {
        Value vehicleInput;
        movie.CreateObject(&vehicleInput, "com.orevault.VehicleInput");
        Value move;
        movie.CreateObject(&move);
        move.SetMember("x", Value(0.0));
        move.SetMember("y", Value(0.0));
        vehicleInput.SetMember("move", move);
        vehicleInput.SetMember("canContextActivate", Value(false));
        playerInputs.PushBack(vehicleInput);
    }
    input.SetMember("playerInputs", playerInputs);
    return input;
}

Value makeGamePadObject(Movie& movie)
{
    // Each element is pushed from the same fill value; the fills used here are a Number or a
    // Boolean.
    const auto array = [&movie](unsigned size, const Value& fill)
    {
        Value result;
        movie.CreateArray(&result);
        for (unsigned i = 0; i < size; ++i)
        {
            result.PushBack(fill);
        }
        return result;
    };
    Value pad;
    movie.CreateObject(&pad);
    pad.SetMember("m_connected", Value(false));
    pad.SetMember("m_xAxis", array(3, Value(0.0)));
    pad.SetMember("m_yAxis", array(3, Value(0.0)));
    pad.SetMember("m_zAxis", array(3, Value(0.0)));
    // Sixteen elements, matching kPadButtonCount in the title program, whose readPads reads each
    // of them.
    pad.SetMember("m_buttons", array(16, Value(false)));
    return pad;
}

}  // namespace movies
