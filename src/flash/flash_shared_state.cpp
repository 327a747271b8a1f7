/*
 * Links a FlashSharedState to the external interface object of a Scaleform movie and swaps data
 * with it once per frame. link reads the object and attaches user data to it so the native save
 * functions can find the state, then checks that every member the game needs is present. update
 * drains finished save operations first, then reads player radar arrays, awards, tile-variation
 * switches, snapshot requests, the tile-edit queue, the camera and a pending command, clearing
 * each one the movie marks for single use. Save operations are started with startThread or
 * completed at once and report back through onCompleted, which posts them to one global queue, so
 * each callback reaches the movie inside RunCompletions.
 */
#include "src/flash/flash_shared_state.h"

#include <cfloat>
#include <cmath>
#include <iterator>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "src/flash/flash_external_interface.h"
#include "src/flash/flash_game_extensions.h"
#include "src/flash/flash_player_input.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_tile_map.h"

namespace
{

using Vectormath::Scalar::Aos::Vector3;

// The unit name given to PLINTH_REPORT_ERROR.
constexpr const char* kUnit = "src\\flash\\flash_shared_state";
// The path of the movie's external interface object, which link reads into externalInterface.
constexpr const char* kPath = FlashSharedState::kExternalInterfacePath;

// The full paths of the arrays read with GetVariableArray.
constexpr const char* kQueueTopLeftXPath =
    "_root.g_game.m_state.m_externalInterface.m_queueTopLeftX";
// GetVariableArray takes a path, not a value, so each array is named by its full path under the
// external interface object.
constexpr const char* kQueueTopLeftYPath =
    "_root.g_game.m_state.m_externalInterface.m_queueTopLeftY";
constexpr const char* kQueueWidthPath = "_root.g_game.m_state.m_externalInterface.m_queueWidth";
constexpr const char* kQueueHeightPath = "_root.g_game.m_state.m_externalInterface.m_queueHeight";
constexpr const char* kQueueTilesPath =
    "_root.g_game.m_state.m_externalInterface.m_queueCompressedTileID";
// Read each frame by update into playerPositions (an x,y pair per player), playerColors and
// playerActive.
constexpr const char* kPlayerPositionsPath =
    "_root.g_game.m_state.m_externalInterface.m_playerPositions";
constexpr const char* kPlayerColorsPath = "_root.g_game.m_state.m_externalInterface.m_playerColors";
constexpr const char* kPlayerActivePath = "_root.g_game.m_state.m_externalInterface.m_playerActive";

// The members the game needs of the movie's object.
constexpr const char* kRequiredMembers[] = {
    "m_queueSize",           "m_queueTileCount", "m_queueHasBeenRead",     "m_input",
    "m_bindControls",        "m_cameraOriginX",  "m_cameraOriginY",        "m_gameStart",
    "m_saveSystemBusy",      "m_tilemap",        "m_tilemapSnapshot",      "m_isMiniMapVisible",
    "m_miniMapUpgradeLevel", "m_giveAward",      "m_switchTileVariations", "m_command",
};
// checkAllVariables tests each name here, so adding or removing a member means changing this count
// too.
static_assert(std::size(kRequiredMembers) == 16);

// The queue's integers: read from the movie, then handed to the tile map.
int32_t g_queueTopLeftX[FlashSharedState::kMaxQueueRectangles];
int32_t g_queueTopLeftY[FlashSharedState::kMaxQueueRectangles];
int32_t g_queueWidth[FlashSharedState::kMaxQueueRectangles];
int32_t g_queueHeight[FlashSharedState::kMaxQueueRectangles];
// readTileQueue refuses any queue larger than these buffers before reading into them, so the reads
// stay in bounds.
int32_t g_queueTiles[FlashSharedState::kMaxQueueTiles];

// The integer of a value (number to integer, low 32 bits); 0 for anything
// that is no number.
int32_t integerOf(const FlashValue& value)
{
    return value.IsNumber() ? flash::numberToInt32(value.GetNumber()) : 0;
}

// ActionScript's truth of a value.
bool booleanOf(const FlashValue& value)
{
    switch (value.GetType())
    {
        case FlashValue::VT_Boolean:
            return value.GetBool();
        case FlashValue::VT_Number:
            // NaN is false, as in ActionScript, and 0.5 is true.
            return value.GetNumber() != 0.0 && !std::isnan(value.GetNumber());
        case FlashValue::VT_String:
            // Any non-empty string is true, "0" included.
            return value.GetString()[0] != '\0';
        case FlashValue::VT_Undefined:
        case FlashValue::VT_Null:
            return false;
        default:
            // Objects, arrays and every other type count as true.
            return true;
    }
}

// A number the movie gave as a float; false when it is not finite or lies
// beyond a float's range.
bool floatOf(const FlashValue& value, float* out)
{
    // ToNumber also converts strings, so a string holding a number is accepted.
    const double number = value.ToNumber();
    if (!std::isfinite(number) || std::fabs(number) > double(FLT_MAX))
    {
        // NaN, Infinity or 1e300 land here; *out is left unwritten, so the caller's value stands.
        return false;
    }
    *out = float(number);
    return true;
}

FlashValue member(const FlashValue& object, const char* name)
{
    FlashValue value;
    // GetMember's return is not checked; callers test the type of what comes back.
    object.GetMember(name, &value);
    return value;
}

savesystem::win32::SaveSystem* saveSystem()
{
    return savesystem::win32::getSaveSystem();
}

// Marks the save system busy while an operation is in flight; does nothing when there is no save
// system.
void setSaveSystemIdle(bool idle)
{
    if (savesystem::win32::SaveSystem* system = saveSystem())
    {
        system->setIdle(idle);
    }
}

// The shared state of a native function's `this`; null, with a warning,
// when `this` carries none.
FlashSharedState* sharedStateOf(const Scaleform::GFx::FunctionHandler::Params& params,
                                const char* handler)
{
    auto* data = params.pThis != nullptr
                     ? flash::getUserData<flash::SharedStateASUserData>(*params.pThis)
                     : nullptr;
    // unlink and OnDestroy null sharedState while the user data lives on, so both must be checked.
    if (data == nullptr || data->sharedState == nullptr)
    {
        flash::reportMisuse(handler, "Call", "'this' is not the linked external interface.");
        return nullptr;
    }
    return data->sharedState;
}

}  // namespace

// ---- Completions

void FlashSharedStateCallback::post()
{
    // The entry's run happens later, inside RunCompletions, which update calls first each frame.
    FlashSharedState::GetCompletionQueue().post(this);
}

savesystem::win32::CompletionQueue<FlashSharedStateCallback>& FlashSharedState::GetCompletionQueue()
{
    // A function-local static is created once by its first caller, from whichever thread (C++11
    // makes that initialization thread-safe); link calls this early so the queue exists before any
    // operation posts.
    static savesystem::win32::CompletionQueue<FlashSharedStateCallback>* s_queue = []
    {
        // Never destroyed: a worker may still post at exit.
        auto* queue = new savesystem::win32::CompletionQueue<FlashSharedStateCallback>();
        queue->initialize();
        return queue;
    }();
    return *s_queue;
}

void FlashSharedState::RunCompletions()
{
    // Each run deletes its entry, so no entry may be touched after it has run.
    GetCompletionQueue().runAll([](FlashSharedStateCallback* entry) { entry->run(); });
}

namespace flash
{

void SharedStateASUserData::OnDestroy(Movie*, void*)
{
    // The movie went before the shared state was unlinked.
    if (sharedState != nullptr)
    {
        // Clearing both fields makes the state's later unlink take its early return instead of
        // touching the destroyed movie.
        sharedState->m_userData = nullptr;
        sharedState->movie = nullptr;
        sharedState = nullptr;
    }
    // Release may free this object, so nothing follows it.
    Release();
}

void SharedStateBeginSave::onCompleted(bool success)
{
    // Stored before post, since run reads it on the main thread.
    succeeded = success;
    post();
}

void SharedStateBeginSave::run()
{
    // The callback gets the success flag, and only afterwards is the save system idle again,
    // undoing the setSaveSystemIdle(false) in the matching Call.
    callBack(callback, {FlashValue(succeeded)});
    setSaveSystemIdle(true);
    // Operations are made with new in their Call and end here.
    delete this;
}

void SharedStateShowSaveSystemMessage::onCompleted(int32_t answer)
{
    result = answer;
    post();
}

void SharedStateShowSaveSystemMessage::run()
{
    // The answer reaches the movie as a number.
    callBack(callback, {FlashValue(double(result))});
    delete this;
}

void SharedStateWritePreferencesSaveData::onCompleted(bool success)
{
    succeeded = success;
    post();
}

void SharedStateWritePreferencesSaveData::run()
{
    callBack(callback, {FlashValue(succeeded)});
    setSaveSystemIdle(true);
    delete this;
}

// ---- Native functions

void SharedStateBeginSaveFunction::Call(const Params& params)
{
    FlashSharedState* state = sharedStateOf(params, "SharedStateBeginSaveFunction");
    if (state == nullptr)
    {
        return;
    }
    // Argument 0 is the world, 1 the common object holding the rosters and preferences, 2 the
    // WorldSaveData, 3 the callback.
    const FlashValue& worldArgument = flash::argumentOrUndefined(params, 0);
    const FlashValue& common = flash::argumentOrUndefined(params, 1);
    const FlashValue& worldData = flash::argumentOrUndefined(params, 2);
    const FlashValue& callback = flash::argumentOrUndefined(params, 3);

    CharacterRoster& normal = GameCharacters::getNormalCharacters();
    CharacterRoster& hardcore = GameCharacters::getHardcoreCharacters();
    // The movie's arrays are copied back into the native rosters first, so the save writes what
    // the movie holds; a member that is no array leaves its roster as it was.
    const FlashValue normalArray = member(common, "m_normalCharacters");
    if (normalArray.IsArray())
    {
        extensions::readCharacterArray(normal, normalArray);
    }
    const FlashValue hardcoreArray = member(common, "m_hardcoreCharacters");
    if (hardcoreArray.IsArray())
    {
        extensions::readCharacterArray(hardcore, hardcoreArray);
    }
    const int32_t world = worldNumberOf(worldArgument);

    // The operation owns itself and is deleted in its run.
    auto* operation = new SharedStateBeginSave(*state, callback);
    // Images start not valid; each record the movie gave makes its image
    // valid, and one it did not give fails the save with its message.
    operation->common.reset();
    operation->world.reset();
    operation->common.normalCharacters.reset();
    operation->common.hardcoreCharacters.reset();
    // Only slots below both the roster's count and MaxCharacters are filled; the rest stay as
    // reset left them.
    for (uint32_t slot = 0; slot < normal.getCount() && slot < serialization::MaxCharacters; ++slot)
    {
        operation->common.normalCharacters.setCharacter(slot, normal[slot]);
    }
    for (uint32_t slot = 0; slot < hardcore.getCount() && slot < serialization::MaxCharacters;
         ++slot)
    {
        operation->common.hardcoreCharacters.setCharacter(slot, hardcore[slot]);
    }
    if (const auto* preferences = extensions::getUserDataRecord<extensions::PreferencesSaveData>(
            member(common, "m_preferences")))
    {
        operation->common.preferences.reset();
        operation->common.preferences.setPreferences(*preferences);
    }
    else
    {
        reportMisuse("SharedStateBeginSaveFunction", "Call",
                     "'m_preferences' carries no preferences; the save will fail.");
    }
    if (const auto* progress = extensions::getUserDataRecord<extensions::WorldSaveData>(worldData))
    {
        operation->world.progress.reset();
        operation->world.progress.setProgress(*progress);
    }
    else
    {
        reportMisuse("SharedStateBeginSaveFunction", "Call",
                     "the world save data carries no progress; the save will fail.");
    }
    // With no tile map linked, the tile map image stays as world.reset() left it.
    if (state->tileMap != nullptr)
    {
        operation->world.tileMap.setFromTileMap(*state->tileMap);
    }
    // Set busy before the thread starts; the completion's run sets it idle again.
    setSaveSystemIdle(false);
    operation->startThread(world);
}

// Accepts the call and does nothing.
void SharedStatePostToActivityFeedFunction::Call(const Params&) {}

void SharedStateShowSaveSystemMessageFunction::Call(const Params& params)
{
    FlashSharedState* state = sharedStateOf(params, "SharedStateShowSaveSystemMessageFunction");
    if (state == nullptr)
    {
        return;
    }
    auto* operation =
        new SharedStateShowSaveSystemMessage(*state, flash::argumentOrUndefined(params, 1));
    // Argument 0 is the message text and argument 1 the callback, which receives the answer as a
    // number.
    operation->startThread(1, flash::argumentOrUndefined(params, 0).GetString());
}

void SharedStateWritePreferencesSaveDataFunction::Call(const Params& params)
{
    FlashSharedState* state = sharedStateOf(params, "SharedStateWritePreferencesSaveDataFunction");
    if (state == nullptr)
    {
        return;
    }
    auto* operation =
        new SharedStateWritePreferencesSaveData(*state, flash::argumentOrUndefined(params, 1));
    setSaveSystemIdle(false);
    // No thread is started: onCompleted posts at once, so the callback still arrives through the
    // completion queue on the next update, not inside this call.
    operation->onCompleted(true);
}

void linkExternalInterface(Movie& movie)
{
    const ExternalInterfaceHandlers handlers = {
        &staticHandler<SharedStateBeginSaveFunction>(),
        &staticHandler<SharedStatePostToActivityFeedFunction>(),
        &staticHandler<SharedStateShowSaveSystemMessageFunction>(),
        &staticHandler<SharedStateWritePreferencesSaveDataFunction>(),
    };
    linkExternalInterface(movie, handlers);
}

}  // namespace flash

// ---- Link

FlashSharedState::~FlashSharedState()
{
    // Unlinking detaches the user data so the movie's object no longer points at a destroyed
    // state.
    unlink();
}

Plinth::PResult FlashSharedState::link(flash::Movie* newMovie, world::TileMap* newTileMap)
{
    if (newMovie == nullptr)
    {
        return Plinth::PE_NULL_POINTER;
    }
    // Relinking first detaches any movie linked before.
    unlink();
    // Makes sure the completion queue exists before any operation can post.
    GetCompletionQueue();
    command = kCommandNone;
    hasCommand = false;
    movie = newMovie;
    tileMap = newTileMap;
    // Lets the camera warning be printed once again for the new link.
    m_cameraReported = false;

    movie->GetVariable(&externalInterface, kPath);
    // User data is attached only when the object has none, so if it already carries some,
    // m_userData stays null and native functions keep finding whatever the object carries.
    if (externalInterface.IsObject() && externalInterface.GetUserData() == nullptr)
    {
        m_userData = new flash::SharedStateASUserData(this);
        if (m_userData != nullptr)
        {
            externalInterface.SetUserData(m_userData);
        }
    }
    flash::extensions::linkGameExtensions(*movie);
    flash::linkExternalInterface(*movie);
    // The state stays linked even when members are missing; the result only informs the caller.
    return checkAllVariables();
}

void FlashSharedState::unlink()
{
    // Nothing is linked, or OnDestroy already cleared both fields; only the held object value is
    // dropped.
    if (movie == nullptr && m_userData == nullptr)
    {
        externalInterface.SetUndefined();
        return;
    }
    mapTransfer.stop();
    if (m_userData != nullptr)
    {
        // The object's user data is cleared before the release, so the movie keeps no pointer to
        // it.
        externalInterface.SetUserData(nullptr);
        m_userData->sharedState = nullptr;
        m_userData->Release();
        m_userData = nullptr;
    }
    externalInterface.SetUndefined();
    movie = nullptr;
}

Plinth::PResult FlashSharedState::checkAllVariables()
{
    bool complete = externalInterface.IsObject();
    for (const char* name : kRequiredMembers)
    {
        complete = complete && !member(externalInterface, name).IsUndefined();
    }
    // Besides being defined, m_switchTileVariations must be an array, since update reads its
    // elements.
    complete = complete && member(externalInterface, "m_switchTileVariations").IsArray();
    if (!complete)
    {
        PLINTH_REPORT_ERROR(kUnit, "checkAllVariables",
                            "FlashSharedState: Failed to link all necessary variables to "
                            "Scaleform file.");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    return Plinth::PE_NO_ERROR;
}

// ---- Frame exchange

void FlashSharedState::update(Vector3* cameraOrigin, world::TileMap& map, uint32_t* awardMasks)
{
    // Completions run before the movie check, so operations started before an unlink still deliver
    // and free themselves.
    RunCompletions();
    if (movie == nullptr)
    {
        return;
    }

    movie->GetVariableArray(Scaleform::GFx::Movie::SA_Double, kPlayerPositionsPath, 0,
                            playerPositions, 2 * kPlayerCount);
    movie->GetVariableArray(Scaleform::GFx::Movie::SA_Int, kPlayerColorsPath, 0, playerColors,
                            kPlayerCount);
    movie->GetVariableArray(Scaleform::GFx::Movie::SA_Int, kPlayerActivePath, 0, playerActive,
                            kPlayerCount);

    const FlashValue awards = member(externalInterface, "m_giveAward");
    if (awards.IsArray())
    {
        for (uint32_t player = 0; player < kPlayerCount; ++player)
        {
            FlashValue award;
            // Each award is ORed into the player's mask and then zeroed, so it is counted once; an
            // element of 5 sets bits 0 and 2. It is zeroed even when awardMasks is null, and the
            // award is dropped then.
            awards.GetElement(player, &award);
            if (awardMasks != nullptr)
            {
                awardMasks[player] |= uint32_t(integerOf(award));
            }
            awards.SetElement(player, FlashValue(0.0));
        }
    }

    const FlashValue switches = member(externalInterface, "m_switchTileVariations");
    const uint32_t switchCount = switches.IsArray() ? switches.GetArraySize() : 0;
    for (uint32_t index = 0; index < switchCount; ++index)
    {
        FlashValue entry;
        switches.GetElement(index, &entry);
        if (!entry.IsObject())
        {
            continue;
        }
        const int32_t tile = integerOf(member(entry, "tileID"));
        const int32_t variation = integerOf(member(entry, "variationID"));
        // Only the low byte is used: a tileID of 0x1FF becomes 0xFF.
        map.switchTileVariations(uint8_t(tile & 0xFF), uint8_t(variation & 0xFF));
    }
    if (switchCount > 0)
    {
        // The array is emptied after every entry is applied, non-objects included, so each switch
        // is applied once.
        switches.SetArraySize(0);
    }

    const int32_t snapshot = integerOf(member(externalInterface, "m_tilemapSnapshot"));
    bool readQueue = true;
    // 2 restores the saved snapshot and sends the whole map back to the movie; 1 saves one. Each
    // is reset to 0 so it acts once.
    if (snapshot == 2)
    {
        externalInterface.SetMember("m_tilemapSnapshot", FlashValue(0.0));
        map.restoreSnapshot();
        startMapTransfer(map);
        // The queue is skipped this frame; m_queueHasBeenRead is unchanged, so a pending queue is
        // read on a later frame.
        readQueue = false;
    }
    else if (snapshot == 1)
    {
        externalInterface.SetMember("m_tilemapSnapshot", FlashValue(0.0));
        map.saveSnapshot();
    }

    // readTileQueue sets m_queueHasBeenRead, so a queue is applied once until the movie clears the
    // flag.
    if (readQueue && integerOf(member(externalInterface, "m_queueSize")) != 0 &&
        !booleanOf(member(externalInterface, "m_queueHasBeenRead")))
    {
        readTileQueue(map);
    }

    float cameraX = 0.0f;
    float cameraY = 0.0f;
    // Both coordinates must be valid or the camera keeps its last value; y is negated for the
    // native axis.
    if (floatOf(member(externalInterface, "m_cameraOriginX"), &cameraX) &&
        floatOf(member(externalInterface, "m_cameraOriginY"), &cameraY))
    {
        if (cameraOrigin != nullptr)
        {
            *cameraOrigin = Vector3(cameraX, -cameraY, 0.0f);
        }
    }
    else if (!m_cameraReported)
    {
        // Reported once a link: the movie writes the camera every frame.
        m_cameraReported = true;
        Plinth::Print(Plinth::PRINT_WARNING,
                      "FlashSharedState::update: the camera origin is not a finite number; the "
                      "camera stays where it was.\n");
    }

    readCommand();
}

void FlashSharedState::readTileQueue(world::TileMap& map)
{
    // A negative size wraps here: -1 becomes 4294967295, exceeds kMaxQueueRectangles and is
    // refused.
    const uint32_t count = uint32_t(integerOf(member(externalInterface, "m_queueSize")));
    const int32_t tiles = integerOf(member(externalInterface, "m_queueTileCount"));
    // The movie's queue is taken as read either way, so that a refused queue
    // is reported once and the movie can go on.
    if (count > kMaxQueueRectangles || tiles < 0 || uint32_t(tiles) > kMaxQueueTiles)
    {
        Plinth::Print(Plinth::PRINT_WARNING,
                      "FlashSharedState::readTileQueue: a queue of %u rectangles and %d tile "
                      "integers exceeds %u and %u; it is not applied.\n",
                      count, tiles, kMaxQueueRectangles, kMaxQueueTiles);
        externalInterface.SetMember("m_queueHasBeenRead", FlashValue(true));
        return;
    }
    using Scaleform::GFx::Movie;
    // Elements the movie does not have read as 0.
    for (uint32_t index = 0; index < count; ++index)
    {
        g_queueTopLeftX[index] = g_queueTopLeftY[index] = g_queueWidth[index] =
            g_queueHeight[index] = 0;
    }
    movie->GetVariableArray(Movie::SA_Int, kQueueTopLeftXPath, 0, g_queueTopLeftX, count);
    movie->GetVariableArray(Movie::SA_Int, kQueueTopLeftYPath, 0, g_queueTopLeftY, count);
    movie->GetVariableArray(Movie::SA_Int, kQueueWidthPath, 0, g_queueWidth, count);
    movie->GetVariableArray(Movie::SA_Int, kQueueHeightPath, 0, g_queueHeight, count);
    // Only the tile read's result is checked; the rectangle arrays were cleared beforehand
    // instead.
    if (!movie->GetVariableArray(Movie::SA_Int, kQueueTilesPath, 0, g_queueTiles, uint32_t(tiles)))
    {
        std::fill(g_queueTiles, g_queueTiles + tiles, 0);
    }
    // The tile map takes the integers as unsigned: a negative corner or size
    // lies outside the grid and is clipped there.
    static_assert(sizeof(int32_t) == sizeof(uint32_t));
    map.applyTileQueue(count, uint32_t(tiles), reinterpret_cast<const uint32_t*>(g_queueTopLeftX),
                       reinterpret_cast<const uint32_t*>(g_queueTopLeftY),
                       reinterpret_cast<const uint32_t*>(g_queueWidth),
                       reinterpret_cast<const uint32_t*>(g_queueHeight),
                       reinterpret_cast<const uint32_t*>(g_queueTiles));
    // Set after applying, so the movie can tell its queue was consumed.
    externalInterface.SetMember("m_queueHasBeenRead", FlashValue(true));
}

void FlashSharedState::readCommand()
{
    const FlashValue commandValue = member(externalInterface, "m_command");
    // m_command is read as an array: element 0 is the kind; kinds other than 1 and 3 stay in place
    // untouched.
    if (commandValue.IsNull() || !commandValue.IsObject())
    {
        return;
    }
    FlashValue element;
    commandValue.GetElement(0, &element);
    const int32_t kind = integerOf(element);
    if (kind == 1)
    {
        command = kCommandQuit;
        hasCommand = true;
        // Set to null so each command is taken once; the caller reads command and hasCommand.
        externalInterface.SetMember("m_command", FlashValue::Null());
    }
    else if (kind == 3)
    {
        FlashValue credits;
        FlashValue warnings;
        commandValue.GetElement(1, &credits);
        commandValue.GetElement(2, &warnings);
        // For the main-menu command, elements 1 and 2 are the play-credits and skip-warnings
        // flags.
        playCredits = booleanOf(credits);
        skipWarnings = booleanOf(warnings);
        Plinth::Print(Plinth::PRINT_TRACE,
                      "FlashSharedState::mainMenuCommand: playCredits=%s skipWarnings=%s\n",
                      playCredits ? "yes" : "no", skipWarnings ? "yes" : "no");
        command = kCommandMainMenu;
        hasCommand = true;
        externalInterface.SetMember("m_command", FlashValue::Null());
    }
}

void FlashSharedState::setGameStart(const FlashValue& value)
{
    externalInterface.SetMember("m_gameStart", value);
}

void FlashSharedState::startMapTransfer(const world::TileMap& map)
{
    // TileMapTransfer::start reports an m_tilemap that is no array and ends the transfer at once.
    mapTransfer.start(member(externalInterface, "m_tilemap"), map);
}

void FlashSharedState::stepMapTransfer()
{
    mapTransfer.step();
}

FlashValue FlashSharedState::getInput() const
{
    return member(externalInterface, "m_input");
}

void FlashSharedState::checkBindControls(PlayerInputState& inputState,
                                         Plinth::PFramework::PInputMapper& mapper)
{
    if (movie != nullptr && booleanOf(member(externalInterface, "m_bindControls")))
    {
        // Controls are bound only while the movie sets m_bindControls.
        inputState.bindControls(mapper, *movie);
    }
}

// ---- Radar

bool FlashSharedState::isPlayerActive(int32_t player) const
{
    // Out-of-range players, negative ones included, read as inactive.
    return player >= 0 && uint32_t(player) < kPlayerCount && playerActive[player] != 0;
}

Vector3 FlashSharedState::getPlayerPosition(int32_t player, int32_t* color) const
{
    // Out-of-range players get the origin and color 0.
    if (player < 0 || uint32_t(player) >= kPlayerCount)
    {
        if (color != nullptr)
        {
            *color = 0;
        }
        return Vector3(0.0f, 0.0f, 0.0f);
    }
    const auto toFloat = [](double number) {
        // A position that is not finite or lies beyond a float's range reads as 0.
        return std::isfinite(number) && std::fabs(number) <= double(FLT_MAX) ? float(number) : 0.0f;
    };
    if (color != nullptr)
    {
        *color = playerColors[player];
    }
    // y is negated, as for the camera origin.
    return Vector3(toFloat(playerPositions[2 * player]), -toFloat(playerPositions[2 * player + 1]),
                   0.0f);
}

bool FlashSharedState::isMiniMapVisible() const
{
    return booleanOf(member(externalInterface, "m_isMiniMapVisible"));
}

int32_t FlashSharedState::getMiniMapUpgradeLevel() const
{
    // A member that is no number gives level 0.
    return integerOf(member(externalInterface, "m_miniMapUpgradeLevel"));
}
