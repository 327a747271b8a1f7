// libFuzzer entry: a game movie with every native class linked, driven by
// outside bytes: methods and functions called with any `this`, any arguments
// (NaN, infinities, huge numbers, strings, objects of the wrong class), members
// set to anything between calls, the per-frame native steps run in between. Any
// outcome is fine; a crash, a read or write out of bounds or a leak is not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PlinthPrint.h"
#include "platform/flashkit/FlashkitTestSupport.h"
#include "src/flash/flash_collision.h"
#include "src/flash/flash_game_extensions.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_mechanics.h"
#include "src/flash/flash_save_data.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_tile_map.h"

namespace
{

using Scaleform::Ptr;
using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;

// Drops every message from the engine's print callback.
class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

// A handler that does nothing, used for the constructors set up before the extensions are linked.
class NoOp : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params&) override {}
};

// Reads the fuzz input from front to back. Past its end byte() returns 0 and empty() is true, so
// callers can keep reading without checks.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_position >= m_size; }
    uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    // Turns bytes into a double. A first byte below 128 picks an entry of kSpecial by remainder:
    // there are 26 entries, so 30 gives entry 4, -1e300. From 128 to 191 it multiplies a value
    // from -64 to 191 by one from 1 to 256, both built from the next two bytes. At 192 and above
    // it packs the next eight bytes, most significant first, into the raw bits, so any double can
    // appear, NaN payloads included.
    double number()
    {
        static const double kSpecial[] = {std::nan(""),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          1e300,
                                          -1e300,
                                          0.0,
                                          -0.0,
                                          -1.0,
                                          0.5,
                                          4294967296.0,
                                          4294967297.0,
                                          9223372036854775808.0,
                                          2147483648.0,
                                          31,
                                          32,
                                          33,
                                          127,
                                          128,
                                          4095,
                                          4096,
                                          100,
                                          1500,
                                          100050,
                                          44800,
                                          30100,
                                          1e-300};
        const uint8_t kind = byte();
        if (kind < 128)
        {
            return kSpecial[kind % std::size(kSpecial)];
        }
        if (kind < 192)
        {
            return double(int(byte()) - 64) * double(1 + byte());
        }
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
        {
            bits = bits << 8 | byte();
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Class paths used by operation 0. The first kMovieDefinedClasses entries get constructors set up
// before linking, and entry 6 is registered as "_root.vehicle" rather than by its plain name.
constexpr const char* kClasses[] = {
    "com.orevault.collision.CircleCollisionShape",
    "com.orevault.collision.CompoundCollisionShape",
    "com.orevault.collision.ConvexHullCollisionShape",
    "com.orevault.GameInput",
    "com.orevault.MenuInput",
    "com.orevault.VehicleInput",
    "vehicle",
    "com.orevault.savedata.CharacterSaveData",
    "com.orevault.savedata.PreferencesSaveData",
    "com.orevault.savedata.QuestSaveData",
    "com.orevault.savedata.WorldSaveData",
    "com.orevault.SimpleMechanicsObject",
    "com.orevault.RenderTarget",
};
constexpr unsigned kMovieDefinedClasses = 7;

// Member names that operation 2 may set on any picked value, to anything pick returns.
constexpr const char* kMembers[] = {"x",
                                    "y",
                                    "xVel",
                                    "yVel",
                                    "radius",
                                    "elasticityX",
                                    "elasticityY",
                                    "fallThroughGroundPlane",
                                    "contacts",
                                    "m_children",
                                    "playerInputs",
                                    "direction",
                                    "move",
                                    "playerMask",
                                    "canContextActivate",
                                    "didCommit",
                                    "m_tilemap",
                                    "set",
                                    "update",
                                    "didCollide"};

// Every native function value the links made, gathered once per movie.
std::vector<Value> nativeFunctions(Movie& movie)
{
    std::vector<Value> functions;
    auto gather = [&](const Value& holder)
    {
        // Members keep their order; the kit offers no walk, so ask by name.
        static const char* const kNames[] = {"initialize",
                                             "findRectangleContacts",
                                             "setElasticity",
                                             "enabled",
                                             "setEnabled",
                                             "isTrigger",
                                             "setIsTrigger",
                                             "addChild",
                                             "setChildOffset",
                                             "addObject",
                                             "eraseObject",
                                             "setObjectPosition",
                                             "groundQuery",
                                             "move",
                                             "dispatchContacts",
                                             "commit",
                                             "update",
                                             "setAdjust",
                                             "setAcceleration",
                                             "setAngularAcceleration",
                                             "setAngularVelocity",
                                             "setMovieClip",
                                             "setPosition",
                                             "setRotation",
                                             "setVelocity",
                                             "MaxCargoTypes",
                                             "MaxQuests",
                                             "MaxMinerals",
                                             "locked",
                                             "setLocked",
                                             "setHullLevel",
                                             "money",
                                             "setMoney",
                                             "specialOwned",
                                             "setSpecialOwned",
                                             "cargoQuantity",
                                             "setCargoQuantity",
                                             "screenWidth",
                                             "setScreenWidth",
                                             "mineralCollected",
                                             "setMineralCollected",
                                             "lastTransmission",
                                             "setLastPlayerCharacter",
                                             "lastPlayerCharacter",
                                             "shopSpecialQuantity",
                                             "setShopSpecialQuantity",
                                             "quest",
                                             "setQuest",
                                             "setFlag",
                                             "flag"};
        for (const char* name : kNames)
        {
            Value function;
            if (holder.GetMember(name, &function) && function.IsFunction())
            {
                functions.push_back(function);
            }
        }
    };
    // Looks on each class and on its prototype, then on the collision system object; names that
    // are missing or are not functions are skipped, so the list may be empty.
    for (const char* path : kClasses)
    {
        Value classValue;
        movie.GetVariable(&classValue, path);
        gather(classValue);
        Value prototype;
        classValue.GetMember("prototype", &prototype);
        gather(prototype);
    }
    Value system;
    movie.GetVariable(&system, "_root.CollisionSystem");
    gather(system);
    return functions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SilentSink s_sink;
    // The kit and its silent sink are set up once per process; the sink is installed before the
    // kit is made, so start-up messages are dropped too.
    static FlashkitTest::Kit* s_kit = []
    {
        Plinth::GetTTYCallback() = &s_sink;
        return new FlashkitTest::Kit();
    }();
    // One shared tile map: open space everywhere except every fifth column (0, 5, 10, …), which is
    // filled from top to bottom with tile 3.
    static std::unique_ptr<world::TileMap> s_map = []
    {
        auto map = std::make_unique<world::TileMap>();
        for (world::TileMapCell& cell : map->cells)
        {
            cell.setTile(world::kTileOpenSpace, 0);
        }
        for (uint32_t x = 0; x < world::kTileMapColumns; x += 5)
        {
            for (uint32_t y = 0; y < world::kTileMapRows; ++y)
            {
                map->at(x, y).setTile(3, 0);
            }
        }
        return map;
    }();
    static NoOp s_noOp;
    // The collision system is reset and given the map at the start of every input.
    world::CollisionSystem::instance().initialize();
    world::CollisionSystem::instance().setTileMap(s_map.get());

    Bytes bytes(data, size);
    {
        // A fresh movie for each input, owned by the Ptr and released when this block ends; if it
        // fails to load, the input is skipped.
        Ptr<Movie> movie = Ptr<Movie>::Adopt(s_kit->load("game.swf"));
        if (!movie)
        {
            return 0;
        }
        // Gives each of the first seven class paths a no-op constructor with an empty prototype,
        // before the extensions are linked.
        for (unsigned i = 0; i < kMovieDefinedClasses; ++i)
        {
            Value constructor;
            movie->CreateFunction(&constructor, &s_noOp);
            Value prototype;
            movie->CreateObject(&prototype);
            constructor.SetMember("prototype", prototype);
            movie->SetVariable(i == 6 ? "_root.vehicle" : kClasses[i], constructor);
        }
        // The bounds object is set at _root.atvsBounds and becomes the pool's first entry.
        Value bounds;
        movie->CreateObject(&bounds);
        movie->SetVariable("_root.atvsBounds", bounds);
        flash::extensions::linkGameExtensions(*movie);
        const std::vector<Value> functions = nativeFunctions(*movie);

        // Objects the input can reuse as this, as arguments or as targets; the pool is capped at
        // 64.
        std::vector<Value> pool;
        pool.push_back(bounds);
        PlayerInputState state;
        CharacterRoster roster;
        // The roster has 32 slots for readCharacterArray to fill.
        roster.resize(32);
        flash::TileMapTransfer transfer;
        // Picks a value from one byte by remainder: 0 gives undefined; 1 gives a bool from bit 3,
        // so 9 is true and 1 is false; 2 or 3 give a number from Bytes::number; 4 gives a fixed
        // string; 5 to 7 give the pool entry chosen by the next byte, or undefined if the pool is
        // empty.
        auto pick = [&]() -> Value
        {
            const uint8_t kind = bytes.byte();
            switch (kind % 8)
            {
                case 0:
                    return Value();
                case 1:
                    return Value(bool(kind & 8));
                case 2:
                case 3:
                    return Value(bytes.number());
                case 4:
                    return Value("text");
                default:
                    return pool.empty() ? Value() : pool[bytes.byte() % pool.size()];
            }
        };
        while (!bytes.empty())
        {
            // The low three bits of each operation byte pick the action; operations 3 and 4 also
            // read bit 4.
            const uint8_t operation = bytes.byte();
            switch (operation % 8)
            {
                case 0:  // a new instance of some class
                {
                    Value object;
                    // The next byte picks the class by remainder over 13 paths, so 14 picks the
                    // second.
                    const char* path = kClasses[bytes.byte() % std::size(kClasses)];
                    movie->CreateObject(&object, path);
                    pool.push_back(object);
                    break;
                }
                case 1:  // a plain object, an array, or a point
                {
                    Value object;
                    if (bytes.byte() & 1)
                    {
                        movie->CreateArray(&object);
                        // An array gets zero to four elements.
                        for (unsigned n = bytes.byte() % 5; n > 0; --n)
                        {
                            object.PushBack(pick());
                        }
                    }
                    else
                    {
                        movie->CreateObject(&object);
                        object.SetMember("x", pick());
                        object.SetMember("y", pick());
                    }
                    pool.push_back(object);
                    break;
                }
                case 2:  // set a member
                {
                    const Value target = pick();
                    target.SetMember(kMembers[bytes.byte() % std::size(kMembers)], pick());
                    break;
                }
                case 3:
                case 4:  // call a native function with some this and arguments
                {
                    if (functions.empty())
                    {
                        break;
                    }
                    const Value& function = functions[bytes.byte() % functions.size()];
                    // Function.call takes its first argument as this, so args[0] is the this value
                    // and up to twelve more arguments follow.
                    std::vector<Value> args{pick()};
                    for (unsigned n = bytes.byte() % 13; n > 0; --n)
                    {
                        args.push_back(pick());
                    }
                    Value result;
                    // When bit 4 of the operation is set, no result is asked for: result stays
                    // undefined and nothing is pooled.
                    function.Invoke("call", (operation & 16) ? nullptr : &result, args.data(),
                                    unsigned(args.size()));
                    if (result.IsObject())
                    {
                        pool.push_back(result);
                    }
                    break;
                }
                case 5:  // the per-frame native steps
                    // One of four players' pressed bits and the shared bits come from the input;
                    // then the input update, the commit check and the mechanics step run.
                    state.players[bytes.byte() % 4].bits.pressed = bytes.byte();
                    state.universalBits.pressed = bytes.byte();
                    flash::extensions::invokeInputUpdate(pick(), state);
                    flash::extensions::consumeDidCommit(pick());
                    flash::extensions::stepSimpleMechanicsObjects();
                    break;
                case 6:  // native reads of what the movie holds
                    flash::extensions::readCharacterArray(roster, pick());
                    if (bytes.byte() & 1)
                    {
                        // A tile map transfer is started from a picked value only when the next
                        // byte is odd; step runs either way.
                        transfer.start(pick(), *s_map);
                    }
                    transfer.step();
                    break;
                default:
                    // Removes one pool entry, always leaving at least one.
                    if (pool.size() > 1)
                    {
                        pool.erase(pool.begin() + bytes.byte() % pool.size());
                    }
                    break;
            }
            // Drops the oldest entry once the pool passes 64; this can remove bounds too.
            if (pool.size() > 64)
            {
                pool.erase(pool.begin());
            }
        }
        // The transfer is stopped inside the block, while the movie is still alive.
        transfer.stop();
    }
    // After the movie is gone, collision placements are released and the system is reset again.
    flash::extensions::releaseCollisionPlacements();
    world::CollisionSystem::instance().initialize();
    return 0;
}
