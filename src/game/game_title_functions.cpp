/*
 * Connects the title movie's controller functions to asynchronous save operations. A handler finds
 * its title through the controller's user data, builds an operation holding the movie's callback,
 * counts it as pending and, for operations that change files, marks the save system busy before
 * starting it. onCompleted stores the result and posts the operation to the title; at a later
 * title update run() turns the result into movie values, calls the callback, and finish() restores
 * idle, ends the pending count and deletes the operation. The take and fill helpers move rosters
 * and preferences between movie objects, the game state and save-file images.
 */
#include "src/game/game_title_functions.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthTimer.h"
#include "PlinthPrint.h"
#include "src/flash/flash_collision.h"
#include "src/flash/flash_native_class.h"
#include "src/flash/flash_save_data.h"
#include "src/game/game_state.h"
#include "src/game/game_title.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_generator.h"

namespace title
{

namespace
{

using flash::FunctionHandler;
using flash::Movie;
using game::GameTitle;

// The save system's busy count: one more while an operation that changes
// files runs.
void setIdle(bool idle)
{
    // When no save system exists the call does nothing, so the busy count is left as it was.
    if (savesystem::win32::SaveSystem* system = savesystem::win32::getSaveSystem())
    {
        system->setIdle(idle);
    }
}

// The title the function works for, through the controller it was called on;
// null (with a warning) when called on anything else, or from an answer that
// the title's shutdown runs: the movie is being left, and what it asks for
// then would only keep the shutdown waiting.
GameTitle* findTitle(const FunctionHandler::Params& params, const char* handler)
{
    // A call without a this object and a call on an object that lacks the title's user data both
    // end in the same misuse report and a null result.
    const auto* data = params.pThis != nullptr
                           ? flash::getUserData<TitleControllerUserData>(*params.pThis)
                           : nullptr;
    if (data == nullptr || data->title == nullptr)
    {
        flash::reportMisuse(handler, "Call", "not called on the title controller.");
        return nullptr;
    }
    if (data->title->isClosing())
    {
        flash::reportMisuse(handler, "Call", "the title is closing; nothing is started.");
        return nullptr;
    }
    return data->title;
}

using flash::callBack;

// Copies the movie's CommonSaveData into the rosters and the game state's
// preferences.
void takeCommonData(const FlashValue& common, game::GameState* state)
{
    FlashValue characters;
    // Each roster is read only when its member exists and is an array; otherwise that roster keeps
    // the characters it already holds.
    if (common.GetMember("m_normalCharacters", &characters) && characters.IsArray())
    {
        flash::extensions::readCharacterArray(GameCharacters::getNormalCharacters(), characters);
    }
    if (common.GetMember("m_hardcoreCharacters", &characters) && characters.IsArray())
    {
        flash::extensions::readCharacterArray(GameCharacters::getHardcoreCharacters(), characters);
    }
    FlashValue preferences;
    common.GetMember("m_preferences", &preferences);
    // Preferences are copied only when the value carries a PreferencesSaveData record and a game
    // state exists; otherwise the state keeps its current preferences.
    const auto* record =
        flash::extensions::getUserDataRecord<flash::extensions::PreferencesSaveData>(preferences);
    if (record != nullptr && state != nullptr)
    {
        state->preferences = *record;
    }
}

void fillRosterImage(serialization::CharacterRosterFile& image, const CharacterRoster& roster)
{
    // The image is reset first and then filled with at most MaxCharacters entries, bounded also by
    // the roster's count; for example a roster of 3 fills slots 0 to 2 and leaves the rest as
    // reset made them.
    image.reset();
    for (uint32_t i = 0; i < serialization::MaxCharacters && i < roster.getCount(); ++i)
    {
        image.setCharacter(i, roster[i]);
    }
}

void fillCommonImages(savesystem::win32::CommonSaveData& images, const game::GameState* state)
{
    fillRosterImage(images.normalCharacters, GameCharacters::getNormalCharacters());
    fillRosterImage(images.hardcoreCharacters, GameCharacters::getHardcoreCharacters());
    images.preferences.reset();
    // Without a game state the preferences image stays reset.
    if (state != nullptr)
    {
        images.preferences.setPreferences(state->preferences);
    }
}

void takeRosterImage(const serialization::CharacterRosterFile& image, CharacterRoster& roster)
{
    // An image not marked valid leaves the roster untouched; a valid one overwrites up to
    // MaxCharacters slots, also bounded by the roster's count.
    if (!image.valid)
    {
        return;
    }
    for (uint32_t i = 0; i < serialization::MaxCharacters && i < roster.getCount(); ++i)
    {
        image.getCharacter(roster[i], i);
    }
}

// A new CommonSaveData of the movie's class from the rosters and preferences.
FlashValue createCommonSaveData(Movie& movie, const game::GameState* state)
{
    FlashValue common;
    movie.CreateObject(&common, "com.orevault.savedata.CommonSaveData");
    common.SetMember("m_normalCharacters", flash::extensions::createCharacterArray(
                                               GameCharacters::getNormalCharacters(), movie));
    common.SetMember("m_hardcoreCharacters", flash::extensions::createCharacterArray(
                                                 GameCharacters::getHardcoreCharacters(), movie));
    // Without a game state, default-constructed preferences are sent to the movie.
    const serialization::Preferences preferences =
        state != nullptr ? state->preferences : serialization::Preferences{};
    common.SetMember("m_preferences",
                     flash::extensions::createPreferencesSaveData(preferences, movie));
    return common;
}

// The base of every title operation's main-thread half: whether the
// operation changes files (so its end makes the save system idle again).
template <bool ChangesFiles>
class Callback : public FlashCallback
{
public:
    using FlashCallback::FlashCallback;

protected:
    // The common ending of every run: the callback's arguments are sent,
    // then idle, pending and the operation itself.
    void finish()
    {
        // ChangesFiles is fixed per class, so begin must be given the same changesFiles value as
        // the operation's template argument, or the busy count is left unbalanced.
        if (ChangesFiles)
        {
            setIdle(true);
        }
        GameTitle* owner = title;
        owner->endPending();
        // delete this comes last: every run() calls finish() as its final step and touches no
        // member afterwards.
        delete this;
    }
    Movie* movie() const { return title->getMovie(); }
    game::GameState* state() const { return title->getGameState(); }
};

class CheckCanCreate final : public savesystem::win32::CheckCanCreateWorldSaveData,
                             public Callback<false>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok, bool can) override
    {
        // Only stores the result and posts the object to the title; the movie is not touched until
        // run() at a later update.
        success = ok;
        canCreate = can;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        // The callback gets two booleans: whether the check itself succeeded and whether a new
        // world can be created.
        callBack(callback, {FlashValue(success), FlashValue(canCreate)});
        finish();
    }
    bool success = false;
    bool canCreate = false;
};

class CheckCanLoad final : public savesystem::win32::CheckCanLoadWorldSaveData,
                           public Callback<false>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok, bool can) override
    {
        success = ok;
        canLoad = can;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        callBack(callback, {FlashValue(success), FlashValue(canLoad)});
        finish();
    }
    bool success = false;
    bool canLoad = false;
};

class Erase final : public savesystem::win32::EraseWorldSaveData, public Callback<true>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        callBack(callback, {FlashValue(success)});
        finish();
    }
    bool success = false;
};

class InitializeCommon final : public savesystem::win32::InitializeCommonSaveData,
                               public Callback<true>
{
public:
    using Callback::Callback;
    // The number passed with the result is ignored; the callback's third argument is always 0.
    void onCompleted(bool ok, int32_t) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        // The loaded images overwrite the rosters and, when valid, the preferences; a fresh
        // CommonSaveData built from them is then sent, so the movie receives what the game now
        // holds.
        takeRosterImage(common.normalCharacters, GameCharacters::getNormalCharacters());
        takeRosterImage(common.hardcoreCharacters, GameCharacters::getHardcoreCharacters());
        if (common.preferences.valid && state() != nullptr)
        {
            common.preferences.getPreferences(state()->preferences);
        }
        FlashValue data;
        // Without a movie the data argument stays unset.
        if (movie() != nullptr)
        {
            data = createCommonSaveData(*movie(), state());
        }
        callBack(callback, {FlashValue(success), data, FlashValue(0.0)});
        finish();
    }
    bool success = false;
};

class List final : public savesystem::win32::ListWorldSaveData, public Callback<false>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        FlashValue worlds;
        // On failure or without a movie the worlds argument stays unset.
        if (success && movie() != nullptr)
        {
            movie()->CreateArray(&worlds);
            // The array is sized to count, but only the first kWorldSlotCount slots are written;
            // for example count 2 with world numbers 0 and 3 gives [0, 3].
            worlds.SetArraySize(count);
            for (uint32_t i = 0; i < count && i < uint32_t(savesystem::win32::kWorldSlotCount); ++i)
            {
                worlds.SetElement(i, FlashValue(double(worldNumbers[i])));
            }
        }
        callBack(callback, {FlashValue(success), worlds});
        finish();
    }
    bool success = false;
};

class ReadWorld final : public savesystem::win32::ReadWorldSaveData, public Callback<false>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        FlashValue data;
        // The stored tile map goes straight into the game state here while the progress goes to
        // the movie; StartGameFunction relies on this map already being applied when it continues
        // a saved world.
        if (success && movie() != nullptr && state() != nullptr)
        {
            serialization::WorldProgress record{};
            world.progress.getProgress(record);
            world.tileMap.applyToTileMap(state()->tileMap);
            data = flash::extensions::createWorldSaveData(record, *movie());
        }
        callBack(callback, {FlashValue(success), data});
        finish();
    }
    bool success = false;
};

class ReadSummary final : public savesystem::win32::ReadWorldSummary, public Callback<false>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        FlashValue date;
        FlashValue data;
        if (success && movie() != nullptr)
        {
            serialization::WorldProgress record{};
            world.progress.getProgress(record);
            flash::extensions::createDate(*movie(), &date, lastWriteTime);
            data = flash::extensions::createWorldSaveData(record, *movie());
        }
        // Unlike the other answers no success flag is sent: a failed read gives two unset values.
        callBack(callback, {date, data});
        finish();
    }
    bool success = false;
};

class ShowMessage final : public savesystem::win32::ShowSaveSystemMessage, public Callback<false>
{
public:
    using Callback::Callback;
    // The button result is ignored, and the callback is called with no arguments.
    void onCompleted(int32_t) override { title->postCompletedCallback(this); }
    void run() override
    {
        callBack(callback, {});
        finish();
    }
};

class CreateWorld final : public savesystem::win32::CreateWorldSaveData, public Callback<true>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok, int32_t number) override
    {
        success = ok;
        worldNumber = number;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        if (success)
        {
            // The new world is stored: the game starts on it without an answer.
            if (state() != nullptr)
            {
                state()->worldSlot = worldNumber;
            }
            title->requestStartGame();
        }
        else
        {
            // On failure the callback receives whether the operation still reported a world
            // number: kNoWorldNumber gives false, any other number true.
            const bool worldFound = worldNumber != savesystem::win32::kNoWorldNumber;
            callBack(callback, {FlashValue(worldFound)});
        }
        finish();
    }
    bool success = false;
    int32_t worldNumber = savesystem::win32::kNoWorldNumber;
};

class WriteCommon final : public savesystem::win32::WriteCommonSaveData, public Callback<true>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        callBack(callback, {FlashValue(success)});
        finish();
    }
    bool success = false;
};

class WritePreferences final : public savesystem::WritePreferencesSaveData, public Callback<true>
{
public:
    using Callback::Callback;
    void onCompleted(bool ok) override
    {
        success = ok;
        title->postCompletedCallback(this);
    }
    void run() override
    {
        callBack(callback, {FlashValue(success)});
        finish();
    }
    bool success = false;
};

// Counts the operation and marks the save system busy when it changes files,
// then starts it. A thread that cannot start completes the operation at once
// with a failure, which the next update runs as any other answer.
template <typename Operation, typename Start>
void begin(GameTitle* owner, Operation* operation, bool changesFiles, Start start)
{
    // The pending count rises before start runs, so an operation that completes at once is already
    // counted when it is posted.
    owner->beginPending();
    if (changesFiles)
    {
        setIdle(false);
    }
    start(operation);
}

// A function whose one argument is its callback.
template <typename Operation>
void beginWithCallback(const FunctionHandler::Params& params, const char* name, bool changesFiles)
{
    GameTitle* owner = findTitle(params, name);
    if (owner == nullptr)
    {
        return;
    }
    // The operation is allocated here and deletes itself in finish(); a missing argument becomes
    // undefined.
    auto* operation = new Operation(owner, flash::argumentOrUndefined(params, 0));
    begin(owner, operation, changesFiles, [](Operation* op) { op->startThread(); });
}

// A function taking a world number, then its callback.
template <typename Operation>
void beginForWorld(const FunctionHandler::Params& params, const char* name, bool changesFiles)
{
    GameTitle* owner = findTitle(params, name);
    if (owner == nullptr)
    {
        return;
    }
    // The world number is read before the thread starts and captured by value for startThread.
    const int32_t world = flash::worldNumberOf(flash::argumentOrUndefined(params, 0));
    auto* operation = new Operation(owner, flash::argumentOrUndefined(params, 1));
    begin(owner, operation, changesFiles, [world](Operation* op) { op->startThread(world); });
}

// One handler class per function; each finds its title and starts its work.
#define TITLE_HANDLER(Name)                       \
    class Name final : public FunctionHandler     \
    {                                             \
    public:                                       \
        void Call(const Params& params) override; \
    };                                            \
    void Name::Call(const Params& params)

// The checks take no world argument and never mark the save system busy.
TITLE_HANDLER(CheckCanCreateWorldSaveDataFunction)
{
    beginWithCallback<CheckCanCreate>(params, "CheckCanCreateWorldSaveDataFunction", false);
}

TITLE_HANDLER(CheckCanLoadWorldSaveDataFunction)
{
    beginWithCallback<CheckCanLoad>(params, "CheckCanLoadWorldSaveDataFunction", false);
}

TITLE_HANDLER(EraseWorldSaveDataFunction)
{
    // Erase is the only world-numbered operation begun as changing files.
    beginForWorld<Erase>(params, "EraseWorldSaveDataFunction", true);
}

TITLE_HANDLER(InitializeCommonSaveDataFunction)
{
    GameTitle* owner = findTitle(params, "InitializeCommonSaveDataFunction");
    if (owner == nullptr)
    {
        return;
    }
    // Arguments in order: the movie's common data, whether it is already loaded, and the callback.
    const FlashValue& common = flash::argumentOrUndefined(params, 0);
    const FlashValue& alreadyLoaded = flash::argumentOrUndefined(params, 1);
    const FlashValue& callback = flash::argumentOrUndefined(params, 2);
    // The movie's data is taken into the rosters and state in both cases; when already loaded the
    // callback answers at once with true and the same object, and no operation or pending count is
    // made.
    takeCommonData(common, owner->getGameState());
    if (alreadyLoaded.IsBool() && alreadyLoaded.GetBool())
    {
        callBack(callback, {FlashValue(true), common});
        return;
    }
    auto* operation = new InitializeCommon(owner, callback);
    // The images are filled from what was just taken, so the operation starts from the movie's
    // data.
    fillCommonImages(operation->common, owner->getGameState());
    begin(owner, operation, true, [](InitializeCommon* op) { op->startThread(); });
}

TITLE_HANDLER(ListWorldSaveDataFunction)
{
    beginWithCallback<List>(params, "ListWorldSaveDataFunction", false);
}

// Activity feeds do not exist on this platform.
TITLE_HANDLER(PostToActivityFeedFunction)
{
    (void)params;
}

TITLE_HANDLER(ReadWorldSaveDataFunction)
{
    // Reading a world writes its map into the game state during run().
    beginForWorld<ReadWorld>(params, "ReadWorldSaveDataFunction", false);
}

TITLE_HANDLER(ReadWorldSummaryFunction)
{
    beginForWorld<ReadSummary>(params, "ReadWorldSummaryFunction", false);
}

TITLE_HANDLER(ShowSaveSystemMessageFunction)
{
    GameTitle* owner = findTitle(params, "ShowSaveSystemMessageFunction");
    if (owner == nullptr)
    {
        return;
    }
    const FlashValue& text = flash::argumentOrUndefined(params, 0);
    auto* operation = new ShowMessage(owner, flash::argumentOrUndefined(params, 1));
    // The box with OK and Cancel.
    const char* message = text.IsString() ? text.GetString() : "";
    begin(owner, operation, false, [message](ShowMessage* op) { op->startThread(2, message); });
}

TITLE_HANDLER(StartGameFunction)
{
    GameTitle* owner = findTitle(params, "StartGameFunction");
    if (owner == nullptr)
    {
        return;
    }
    // A missing game state stops here, before any argument is read or any character set.
    game::GameState* state = owner->getGameState();
    if (state == nullptr)
    {
        flash::reportMisuse("StartGameFunction", "Call", "the title has no game state.");
        return;
    }
    const int32_t worldNumber = flash::worldNumberOf(flash::argumentOrUndefined(params, 0));
    const FlashValue& worldSaveData = flash::argumentOrUndefined(params, 1);
    const FlashValue& playerCharacters = flash::argumentOrUndefined(params, 2);
    const FlashValue& skipSave = flash::argumentOrUndefined(params, 3);
    const FlashValue& callback = flash::argumentOrUndefined(params, 4);

    // Four player slots: each takes the array's element when it is a number, else -1; for example
    // [2, 5] gives 2, 5, -1, -1.
    int32_t characters[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        FlashValue element;
        characters[i] = playerCharacters.IsArray() && playerCharacters.GetElement(i, &element) &&
                                element.IsNumber()
                            ? flash::numberToInt32(element.GetNumber())
                            : -1;
    }
    state->setPlayerCharacters(characters[0], characters[1], characters[2], characters[3]);

    // The record the movie passed; a value that carries none gives a zeroed
    // record, so a hostile argument cannot stop the game from starting.
    serialization::WorldProgress record{};
    if (const auto* passed =
            flash::extensions::getUserDataRecord<flash::extensions::WorldSaveData>(worldSaveData))
    {
        record = *passed;
    }
    else
    {
        flash::reportMisuse("StartGameFunction", "Call",
                            "worldSaveData carries no world record; a zeroed one is used.");
    }

    // Any world number other than -1 continues a saved world: the passed record is kept as it is,
    // and nothing is generated or saved.
    if (worldNumber != -1)
    {
        // A saved world: its map was applied by an earlier readWorldSaveData.
        state->worldRecord = record;
        state->worldSlot = worldNumber;
        owner->requestStartGame();
        return;
    }

    Plinth::Print(Plinth::PRINT_INFORMATION, "GENERATING MARS\n");
    const double start = Plinth::PTimer::GetAbsoluteTime() - Plinth::GetEngineStartTime();
    // The seed is the current time, cut to 32 bits.
    const auto seed = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    uint32_t minerals = 0;
    {
        // The generator lives only in this block, so it is destroyed before the end time is taken;
        // only its mineral count is kept and written into the record as numMineralsTotal.
        auto generator = std::make_unique<world::MarsGenerator>(&state->tileMap, seed, 1);
        generator->generate();
        minerals = generator->countMinerals();
    }
    const double finish = Plinth::PTimer::GetAbsoluteTime() - Plinth::GetEngineStartTime();
    Plinth::Print(Plinth::PRINT_INFORMATION, "DONE - generate in %.3fs\n", finish - start);

    record.numMineralsTotal = minerals;
    state->worldRecord = record;
    // With skipSave true the game starts at once in the unsaved slot and the callback is never
    // called; otherwise CreateWorld stores the progress and the generated map, and its run()
    // starts the game or calls back on failure.
    if (skipSave.IsBool() && skipSave.GetBool())
    {
        state->worldSlot = game::kUnsavedWorldSlot;
        owner->requestStartGame();
        return;
    }
    auto* operation = new CreateWorld(owner, callback);
    operation->world.progress.reset();
    operation->world.progress.setProgress(record);
    operation->world.tileMap.setFromTileMap(state->tileMap);
    begin(owner, operation, true, [](CreateWorld* op) { op->startThread(); });
}

TITLE_HANDLER(WriteCommonSaveDataFunction)
{
    GameTitle* owner = findTitle(params, "WriteCommonSaveDataFunction");
    if (owner == nullptr)
    {
        return;
    }
    // The movie's data is taken before the images are filled, so what gets written is the game's
    // copy after the merge.
    takeCommonData(flash::argumentOrUndefined(params, 0), owner->getGameState());
    auto* operation = new WriteCommon(owner, flash::argumentOrUndefined(params, 1));
    fillCommonImages(operation->common, owner->getGameState());
    begin(owner, operation, true, [](WriteCommon* op) { op->startThread(); });
}

TITLE_HANDLER(WritePreferencesSaveDataFunction)
{
    GameTitle* owner = findTitle(params, "WritePreferencesSaveDataFunction");
    if (owner == nullptr)
    {
        return;
    }
    const auto* record =
        flash::extensions::getUserDataRecord<flash::extensions::PreferencesSaveData>(
            flash::argumentOrUndefined(params, 0));
    // Preferences change only when the first argument carries a record, yet the operation still
    // answers true either way.
    if (record != nullptr && owner->getGameState() != nullptr)
    {
        owner->getGameState()->preferences = *record;
    }
    auto* operation = new WritePreferences(owner, flash::argumentOrUndefined(params, 1));
    // Nothing is written: the answer comes at the next update, not during
    // the call.
    begin(owner, operation, true, [](WritePreferences* op) { op->onCompleted(true); });
}

#undef TITLE_HANDLER

}  // namespace

void linkTitleController(Movie& movie)
{
    // The save-data classes are linked before the controller's functions are set.
    flash::extensions::linkCharacterSaveData(movie);
    flash::extensions::linkPreferencesSaveData(movie);
    flash::extensions::linkQuestSaveData(movie);
    flash::extensions::linkWorldSaveData(movie);

    using flash::staticHandler;
    // Each entry pairs the name the movie calls with a handler object from staticHandler; the
    // count passed on is the array's element count.
    const flash::NamedHandler functions[] = {
        {"checkCanCreateWorldSaveData", &staticHandler<CheckCanCreateWorldSaveDataFunction>()},
        {"checkCanLoadWorldSaveData", &staticHandler<CheckCanLoadWorldSaveDataFunction>()},
        {"eraseWorldSaveData", &staticHandler<EraseWorldSaveDataFunction>()},
        {"initializeCommonSaveData", &staticHandler<InitializeCommonSaveDataFunction>()},
        {"listWorldSaveData", &staticHandler<ListWorldSaveDataFunction>()},
        {"postToActivityFeed", &staticHandler<PostToActivityFeedFunction>()},
        {"readWorldSaveData", &staticHandler<ReadWorldSaveDataFunction>()},
        {"readWorldSummary", &staticHandler<ReadWorldSummaryFunction>()},
        {"showSaveSystemMessage", &staticHandler<ShowSaveSystemMessageFunction>()},
        {"startGame", &staticHandler<StartGameFunction>()},
        {"writeCommonSaveData", &staticHandler<WriteCommonSaveDataFunction>()},
        {"writePreferencesSaveData", &staticHandler<WritePreferencesSaveDataFunction>()},
    };
    flash::linkMovieDefinedClass(movie, "com.orevault.TitleController", functions,
                                 sizeof(functions) / sizeof(functions[0]));
}

}  // namespace title
