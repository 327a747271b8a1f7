/*
 * Gives the movie's GameInput, MenuInput and VehicleInput classes native update and commit
 * methods. invokeInputUpdate and invokeVehicleInputUpdate hang a native input state on a temporary
 * carrier object and call the script's update with it. The native update handler reads that state
 * back through contextOf, keeps per-object flags made by dataOf, and writes them out as members.
 * GameInput's update also runs VehicleInput's update for four playerInputs entries, so updates
 * nest, and a global depth count limits the nesting. GameInput's flags, and MenuInput's cancel and
 * pause, stay set over updates until the script calls commit, which clears them and raises
 * didCommit for consumeDidCommit.
 */
#include "src/flash/flash_input_classes.h"

#include <cmath>
#include <iterator>

#include "PlinthPrint.h"
#include "PlinthThreadRules.h"

namespace flash
{
namespace extensions
{

namespace
{

// Updates that the movie starts again from inside an update nest no deeper.
constexpr int kMaxUpdateNesting = 4;
// Depth of invokeUpdate calls now inside a script's update. An outer invokeInputUpdate runs the
// script at depth 1 and the vehicle updates it starts run at depth 2, so with the limit of 4 a
// fifth level is refused.
int g_updateNesting = 0;

void setBool(const FlashValue& object, const char* name, bool flag)
{
    object.SetMember(name, FlashValue(flag));
}
void setNumber(const FlashValue& object, const char* name, double number)
{
    object.SetMember(name, FlashValue(number));
}

// The context of an update call: the user data of its first argument, of the
// class Context; null with a warning otherwise.
template <class Context>
Context* contextOf(const FunctionHandler::Params& params, const char* handler)
{
    if (!isObject(params.pThis))
    {
        reportMisuse(handler, "Call", "invoked without this.");
        return nullptr;
    }
    Context* context = params.pArgs != nullptr && params.ArgCount >= 1
                           ? getUserData<Context>(params.pArgs[0])
                           : nullptr;
    if (context == nullptr)
    {
        reportMisuse(handler, "Call", "invoked without the native input context.");
    }
    return context;
}

// This object's data of class Data, made and attached on first use; null with
// a warning when this carries data of another class.
template <class Data>
Data* dataOf(const FlashValue& self, const char* handler, bool create)
{
    ASUserData* existing = self.GetUserData();
    if (existing == nullptr)
    {
        // Commit handlers pass create false, so an object that was never updated gets no data and
        // its commit only sets didCommit.
        if (!create)
        {
            return nullptr;
        }
        Data* data = new Data();
        if (data == nullptr)
        {
            reportMisuse(handler, "Call", "failed to allocate data.");
            return nullptr;
        }
        self.SetUserData(data);
        return data;
    }
    // The user data is checked by type, so data of one handler class is never read as the other's.
    Data* data = dynamic_cast<Data*>(existing);
    if (data == nullptr)
    {
        reportMisuse(handler, "Call", "'this' carries native data of another class.");
    }
    return data;
}

// The player's stick or keys as -1, 0 or a full value: below 0.5 counts as 0.
float deadened(float value)
{
    // Example: 0.3 and -0.49 become 0, while 0.5 and -0.7 pass unchanged, since only magnitudes
    // below 0.5 are cut.
    return std::fabs(value) < 0.5f ? 0.0f : value;
}

template <class Context, class Target>
void invokeUpdate(const FlashValue& object, Target& target)
{
    if (!object.IsObject())
    {
        return;
    }
    // The carrier has to be made in the movie that owns the object, so an object with no movie
    // gets no update.
    Movie* movie = object.GetObjectInterface()->GetMovie();
    if (movie == nullptr)
    {
        return;
    }
    if (g_updateNesting >= kMaxUpdateNesting)
    {
        reportMisuse("invokeInputUpdate", "Call", "updates nested %d deep; this one is refused.",
                     g_updateNesting);
        return;
    }
    // One context per call, owned here; it only points at target and is released once the script's
    // update returns.
    Context* context = new Context(&target);
    if (context == nullptr)
    {
        return;
    }
    FlashValue carrier;
    movie->CreateObject(&carrier);
    carrier.SetUserData(context);
    ++g_updateNesting;
    // The carrier is the only argument, and the native update handler finds the context as the
    // user data of its first argument.
    object.Invoke("update", nullptr, &carrier, 1);
    --g_updateNesting;
    // A script that kept the carrier finds no context on it later.
    carrier.SetUserData(nullptr);
    context->Release();
}

}  // namespace

void GameInputData::update(const PlayerInputState& state)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Flags are only ever set here, never cleared, so a press stays visible until GameInputCommit
    // clears it.
    if ((state.universalBits.pressed & kUniversalMinimap) != 0)
    {
        toggleMinimap = true;
    }
    // A universal cancel pauses without naming a player: it clears pauseByPlayer, but only when no
    // pause is pending, and player pause bits seen later in this call are still added.
    if (!pause && (state.universalBits.pressed & kUniversalCancel) != 0)
    {
        pause = true;
        pauseByPlayer = 0;
    }
    for (uint32_t n = 0; n < 4; ++n)
    {
        const uint32_t pressed = state.players[n].bits.pressed;
        if ((pressed & kPlayerMinimap) != 0)
        {
            toggleMinimap = true;
        }
        if ((pressed & kPlayerPause) != 0)
        {
            // Example: players 0 and 2 press pause in the same frame, giving pauseByPlayer 1 | 4 =
            // 5.
            pauseByPlayer |= 1u << n;
            pause = true;
        }
    }
}

void MenuInputData::update(const PlayerInputState& state, int32_t mask)
{
    PLINTH_ASSERT_MAIN_THREAD();
    const uint32_t universal = state.universalBits.pressed;
    // cancel and pause only ever turn true here and hold until commit, while confirm and
    // actionPlayer are recomputed on every update.
    if ((universal & kUniversalCancel) != 0)
    {
        cancel = true;
        pause = true;
    }
    confirm = (universal & kUniversalConfirm) != 0;
    actionPlayer = -1;
    float x = 0.0f;
    float y = 0.0f;
    // Example: mask 0b1011 scans players 0 and 1 only; player 3 is never read because player 2's
    // bit is clear.
    for (int32_t n = 0; n < 4 && (mask & (1 << n)) != 0; ++n)
    {
        const PlayerInput& player = state.players[n];
        const uint32_t pressed = player.bits.pressed;
        if ((pressed & kPlayerCancel) != 0)
        {
            cancel = true;
        }
        if ((pressed & kPlayerConfirmFly) != 0)
        {
            confirm = true;
            actionPlayer = n;
        }
        if ((pressed & kPlayerPause) != 0)
        {
            pause = true;
        }
        x += deadened(player.moveX);
        y += deadened(player.moveY);
    }
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    // An analog universal axis of magnitude 0.2 or more passes through as it is; otherwise the
    // players' deadened sticks are summed and reduced to their sign. Example: player 0 at 0.8 and
    // player 1 at -0.6 sum to 0.2 and give 1, while 1 and -1 cancel to 0.
    directionX = std::fabs(state.universalX) >= 0.2f ? state.universalX : sign(x);
    directionY = std::fabs(state.universalY) >= 0.2f ? state.universalY : sign(y);
}

class GameInputUpdate final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        constexpr const char* kName = "GameInputUpdate";
        auto* context = contextOf<FlashInputContext>(params, kName);
        if (context == nullptr)
        {
            return;
        }
        const FlashValue& self = *params.pThis;
        GameInputData* data = dataOf<GameInputData>(self, kName, true);
        if (data == nullptr)
        {
            return;
        }
        PlayerInputState& state = *context->state;
        FlashValue playerInputs;
        self.GetMember("playerInputs", &playerInputs);
        // The state is folded into the data before the members are written, so the members show
        // everything seen since the last commit.
        data->update(state);
        setBool(self, "pause", data->pause);
        setNumber(self, "pauseByPlayer", data->pauseByPlayer);
        setBool(self, "toggleMinimap", data->toggleMinimap);
        // Each playerInputs entry gets that player's input through a nested update that counts
        // against the nesting limit; an entry that is not an object is skipped by invokeUpdate.
        for (uint32_t n = 0; n < 4; ++n)
        {
            FlashValue vehicleInput;
            playerInputs.GetElement(n, &vehicleInput);
            invokeVehicleInputUpdate(vehicleInput, state.players[n]);
        }
    }
};

class GameInputCommit final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        if (!isObject(params.pThis))
        {
            reportMisuse("GameInputCommit", "Call", "invoked without this.");
            return;
        }
        const FlashValue& self = *params.pThis;
        // Data and members are cleared together so the next update starts with nothing pending.
        if (GameInputData* data = dataOf<GameInputData>(self, "GameInputCommit", false))
        {
            data->pause = false;
            data->pauseByPlayer = 0;
            data->toggleMinimap = false;
            setBool(self, "pause", false);
            setNumber(self, "pauseByPlayer", 0);
            setBool(self, "toggleMinimap", false);
        }
        // didCommit is raised even when no data exists yet, so consumeDidCommit still sees the
        // commit.
        setBool(self, "didCommit", true);
    }
};

namespace
{

// Shared by update and commit; it writes every member each time, so commit also rewrites direction
// with its last values.
void writeMenu(const FlashValue& self, const FlashValue& direction, const MenuInputData& data)
{
    setNumber(self, "actionPlayer", data.actionPlayer);
    setNumber(direction, "x", data.directionX);
    setNumber(direction, "y", data.directionY);
    setBool(self, "cancel", data.cancel);
    setBool(self, "confirm", data.confirm);
    setBool(self, "pause", data.pause);
}

}  // namespace

class MenuInputUpdate final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        constexpr const char* kName = "MenuInputUpdate";
        auto* context = contextOf<FlashInputContext>(params, kName);
        if (context == nullptr)
        {
            return;
        }
        const FlashValue& self = *params.pThis;
        FlashValue direction;
        self.GetMember("direction", &direction);
        // The check comes before dataOf, so an object without a usable direction never gets data
        // attached.
        if (!direction.IsObject())
        {
            reportMisuse(kName, "Call", "member 'direction' of this is not an object.");
            return;
        }
        MenuInputData* data = dataOf<MenuInputData>(self, kName, true);
        if (data == nullptr)
        {
            return;
        }
        FlashValue mask;
        self.GetMember("playerMask", &mask);
        data->update(*context->state, mask.ToInt32());
        writeMenu(self, direction, *data);
    }
};

class MenuInputCommit final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        if (!isObject(params.pThis))
        {
            reportMisuse("MenuInputCommit", "Call", "invoked without this.");
            return;
        }
        const FlashValue& self = *params.pThis;
        if (MenuInputData* data = dataOf<MenuInputData>(self, "MenuInputCommit", false))
        {
            data->actionPlayer = -1;
            data->cancel = false;
            data->confirm = false;
            data->pause = false;
            FlashValue direction;
            self.GetMember("direction", &direction);
            writeMenu(self, direction, *data);
        }
        setBool(self, "didCommit", true);
    }
};

class VehicleInputUpdate final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        constexpr const char* kName = "VehicleInputUpdate";
        auto* context = contextOf<FlashPlayerInputContext>(params, kName);
        if (context == nullptr)
        {
            return;
        }
        const FlashValue& self = *params.pThis;
        FlashValue move;
        self.GetMember("move", &move);
        if (!move.IsObject())
        {
            reportMisuse(kName, "Call", "member 'move' of this is not an object.");
            return;
        }
        // No per-object data here: every member is written from the current input on each call, so
        // nothing is held until a commit.
        const PlayerInput& input = *context->input;
        const uint32_t pressed = input.bits.pressed;
        setNumber(move, "x", deadened(input.moveX));
        setNumber(move, "y", deadened(input.moveY));
        setBool(self, "previousItem", (pressed & kPlayerPreviousItem) != 0);
        setBool(self, "nextItem", (pressed & kPlayerNextItem) != 0);
        setBool(self, "useItem", (pressed & kPlayerUseItem) != 0);
        FlashValue canActivate;
        self.GetMember("canContextActivate", &canActivate);
        // Only a Boolean true counts; a missing member or any other type leaves context activation
        // off.
        const bool contextFirst = canActivate.IsBool() && canActivate.GetBool();
        // fly follows the held state of the confirm/fly button while contextActivate follows its
        // fresh press. Example: with canContextActivate true and the button held, fly stays false
        // and contextActivate is true only in the frame of the press.
        setBool(self, "fly", !contextFirst && (input.bits.current & kPlayerConfirmFly) != 0);
        setBool(self, "contextActivate", (pressed & kPlayerConfirmFly) != 0);
        setBool(self, "contextCancel", (pressed & kPlayerCancel) != 0);
        setBool(self, "touchButton", false);
        setNumber(self, "numTouchStrokes", 0);
    }
};

void linkGameInput(Movie& movie)
{
    const NamedHandler methods[] = {
        {"commit", &staticHandler<GameInputCommit>()},
        {"update", &staticHandler<GameInputUpdate>()},
    };
    linkMovieDefinedClass(movie, "com.orevault.GameInput", methods, std::size(methods));
}

void linkMenuInput(Movie& movie)
{
    const NamedHandler methods[] = {
        {"commit", &staticHandler<MenuInputCommit>()},
        {"update", &staticHandler<MenuInputUpdate>()},
    };
    linkMovieDefinedClass(movie, "com.orevault.MenuInput", methods, std::size(methods));
}

void linkVehicleInput(Movie& movie)
{
    const NamedHandler methods[] = {
        {"update", &staticHandler<VehicleInputUpdate>()},
    };
    linkMovieDefinedClass(movie, "com.orevault.VehicleInput", methods, std::size(methods));
}

void linkInputExtensions(Movie& movie)
{
    linkGameInput(movie);
    linkMenuInput(movie);
    linkVehicleInput(movie);
}

void invokeInputUpdate(const FlashValue& inputObject, PlayerInputState& state)
{
    invokeUpdate<FlashInputContext>(inputObject, state);
}

void invokeVehicleInputUpdate(const FlashValue& vehicleInput, PlayerInput& input)
{
    invokeUpdate<FlashPlayerInputContext>(vehicleInput, input);
}

bool consumeDidCommit(const FlashValue& inputObject)
{
    if (!inputObject.IsObject())
    {
        return false;
    }
    FlashValue didCommit;
    inputObject.GetMember("didCommit", &didCommit);
    // Reset before returning so each commit is reported once; a second call without a new commit
    // returns false.
    setBool(inputObject, "didCommit", false);
    return didCommit.IsBool() && didCommit.GetBool();
}

}  // namespace extensions
}  // namespace flash
