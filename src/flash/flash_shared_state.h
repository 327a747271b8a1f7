// The game state's link to the game movie: the object the movie keeps at
// "_root.g_game.m_state.m_externalInterface", read and written once a frame
// (players for the radar, awards, tile-variation switches, tile-map snapshots,
// the queue of tile changes the movie made, the camera origin and the movie's
// commands), the transfer of the tile map into the movie, and the native
// functions of the movie's class com.orevault.ExternalInterface with the
// completions of the save operations they start.
//
// Main thread only, except that a save operation's worker posts its completion
// into the completion queue. Everything read from the movie is outside input:
// queue sizes, rectangles, player indices and the camera are checked before use.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "Vectormath/Vectormath.h"
#include "src/flash/flash_movie_callback.h"
#include "src/flash/flash_native_class.h"
#include "src/flash/flash_save_data.h"
#include "src/savesystem/savesystem_completion_queue.h"
#include "src/savesystem/savesystem_operations.h"

namespace world
{
class TileMap;
}
namespace Plinth::PFramework
{
class PInputMapper;
}
class PlayerInputState;
class FlashSharedState;

// A save operation started by the game movie, as the main thread sees it once
// the operation has finished: it calls the movie back and deletes itself.
class FlashSharedStateCallback : public flash::MovieCallback
{
public:
    FlashSharedStateCallback(FlashSharedState& sharedState, const FlashValue& callback)
        : MovieCallback(callback), m_sharedState(&sharedState)
    {
    }

protected:
    // Any thread: keeps nothing more and posts this into the completion queue.
    void post();

    FlashSharedState* m_sharedState;
};

namespace flash
{

// User data on the linked externalInterface object: how the four native
// functions find their shared state.
class SharedStateASUserData final : public ASUserData
{
public:
    explicit SharedStateASUserData(FlashSharedState* state) : sharedState(state) {}
    // The object is gone: the shared state forgets it.
    void OnDestroy(Movie*, void*) override;

    FlashSharedState* sharedState;
};

class SharedStateBeginSave final : public savesystem::win32::WriteFullSaveData,
                                   public FlashSharedStateCallback
{
public:
    using FlashSharedStateCallback::FlashSharedStateCallback;
    void onCompleted(bool success) override;
    void run() override;

    bool succeeded = false;
};

class SharedStateShowSaveSystemMessage final : public savesystem::win32::ShowSaveSystemMessage,
                                               public FlashSharedStateCallback
{
public:
    using FlashSharedStateCallback::FlashSharedStateCallback;
    void onCompleted(int32_t answer) override;
    void run() override;

    int32_t result = 0;
};

class SharedStateWritePreferencesSaveData final : public savesystem::WritePreferencesSaveData,
                                                  public FlashSharedStateCallback
{
public:
    using FlashSharedStateCallback::FlashSharedStateCallback;
    void onCompleted(bool success) override;
    void run() override;

    bool succeeded = false;
};

// The handlers of com.orevault.ExternalInterface's functions.
class SharedStateBeginSaveFunction final : public FunctionHandler
{
public:
    void Call(const Params& params) override;
};
class SharedStatePostToActivityFeedFunction final : public FunctionHandler
{
public:
    void Call(const Params& params) override;
};
class SharedStateShowSaveSystemMessageFunction final : public FunctionHandler
{
public:
    void Call(const Params& params) override;
};
class SharedStateWritePreferencesSaveDataFunction final : public FunctionHandler
{
public:
    void Call(const Params& params) override;
};

// Publishes the four functions on the prototype of the movie's class
// com.orevault.ExternalInterface; nothing when the movie has no such class.
void linkExternalInterface(Movie& movie);

}  // namespace flash

class FlashSharedState
{
public:
    // The movie's commands.
    enum Command : int32_t
    {
        kCommandNone = 0,
        kCommandQuit = 1,
        kCommandMainMenu = 2,
    };

    // Limits of the tile-change queue: rectangles, and tile integers (two per
    // cell, room for every cell twice over).
    static constexpr uint32_t kMaxQueueRectangles = 32;
    static constexpr uint32_t kMaxQueueTiles = 228304;
    static constexpr uint32_t kPlayerCount = 4;
    static constexpr const char* kExternalInterfacePath =
        "_root.g_game.m_state.m_externalInterface";

    FlashSharedState() = default;
    FlashSharedState(const FlashSharedState&) = delete;
    FlashSharedState& operator=(const FlashSharedState&) = delete;
    // Unlinks. Completions still queued stay for the next shared state.
    ~FlashSharedState();

    // Links the movie's externalInterface object, publishes the game's native
    // classes and the ExternalInterface functions, and checks the members the
    // game needs. 0; PE_NULL_POINTER for a null movie; PE_RESOURCE_UNAVAILABLE when a member is
    // missing (reported; the link stays in place).
    Plinth::PResult link(flash::Movie* movie, world::TileMap* tileMap);
    void unlink();
    bool isLinked() const { return movie != nullptr; }

    // The frame's exchange, right after the movie advanced. awardMasks has
    // kPlayerCount entries.
    void update(Vectormath::Scalar::Aos::Vector3* cameraOrigin, world::TileMap& tileMap,
                uint32_t* awardMasks);
    // Writes m_gameStart.
    void setGameStart(const FlashValue& value);

    // The transfer of the tile map into m_tilemap, one column a step; the
    // first column goes at once.
    void startMapTransfer(const world::TileMap& tileMap);
    void stepMapTransfer();
    bool isMapTransferDone() const { return mapTransfer.isDone(); }

    // m_input.
    FlashValue getInput() const;
    // When m_bindControls reads true, binds the controls from the movie.
    void checkBindControls(PlayerInputState& inputState, Plinth::PFramework::PInputMapper& mapper);

    // For the radar. A player index outside 0 ... 3 is no player.
    bool isPlayerActive(int32_t player) const;
    // (x, -y, 0); (0, 0, 0) and colour 0 for an index outside 0 ... 3, and 0
    // for a coordinate that is not a finite float.
    Vectormath::Scalar::Aos::Vector3 getPlayerPosition(int32_t player, int32_t* color) const;
    bool isMiniMapVisible() const;
    int32_t getMiniMapUpgradeLevel() const;

    // Main thread: runs every posted completion in posting order.
    static void RunCompletions();
    // Any thread: the queue save completions of game-movie operations go to.
    // One for the process, so that an operation that ends after its game was
    // left still finds it.
    static savesystem::win32::CompletionQueue<FlashSharedStateCallback>& GetCompletionQueue();

    // Fields the game reads directly.
    int32_t command = kCommandNone;
    bool hasCommand = false;
    flash::Movie* movie = nullptr;
    FlashValue externalInterface;
    world::TileMap* tileMap = nullptr;
    flash::TileMapTransfer mapTransfer;
    bool playCredits = false;
    bool skipWarnings = false;
    double playerPositions[2 * kPlayerCount] = {};
    int32_t playerColors[kPlayerCount] = {};
    int32_t playerActive[kPlayerCount] = {};

private:
    friend class flash::SharedStateASUserData;

    // The 16 members the game needs; 0 or PE_RESOURCE_UNAVAILABLE (reported).
    Plinth::PResult checkAllVariables();
    void readTileQueue(world::TileMap& map);
    void readCommand();

    flash::SharedStateASUserData* m_userData = nullptr;
    bool m_cameraReported = false;
};
