/*
 * Runs the game movie as a native program. On frame 0, define() creates the ActionScript classes,
 * globals and the external-interface object the movie scripts expect. Later frames call play(): it
 * waits until m_gameStart holds an object, then start() spawns vehicle objects with collision
 * circles. After that, each frame turns player input into motion, updates the camera, queues dug
 * cells, starts saves and sends the escape command. m_tiles mirrors the map the game sends through
 * setCell. Capture copies the vehicle squares into a Picture, which the render callback draws
 * without touching the movie.
 */
#include "content/movies/game_movie.h"

#include <Scaleform/GFx/MovieProgram.h>

#include "content/movies/movie_canvas.h"
#include "content/movies/movie_players.h"
#include "content/movies/movie_program_function.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// Where define() publishes m_interface.
constexpr const char* kInterfacePath = "_root.g_game.m_state.m_externalInterface";
// The key code HandleEvent watches for; it sets m_escape, which play() consumes.
constexpr unsigned kKeyEscape = 27;
// gamePadForNumber accepts indices 0 to 3.
constexpr unsigned kPadObjectCount = 4;

// The world as the game sends it: 38 columns of 1502 rows of 100-pixel tiles.
constexpr unsigned kColumns = 38;
// Rows, so the world is 3800 by 150200 pixels.
constexpr unsigned kRows = 1502;
constexpr double kTileSize = 100.0;
constexpr double kWorldWidth = kColumns * kTileSize;
constexpr double kWorldHeight = kRows * kTileSize;
// The tile the movie opens a cell with.
constexpr double kOpenTile = 1.0;

// Vehicles: a circle that starts in the sky above the surface, moved by its
// player's stick at a fixed speed and pulled down unless it flies. Pixels per
// frame.
constexpr double kVehicleRadius = 40.0;
constexpr double kVehicleElasticity = 0.2;
// Row 295, so vehicles spawn at y 29500.
constexpr double kSpawnY = 295.0 * kTileSize;
// Horizontal distance between neighbouring vehicles, centred on x 1900: player 0 spawns at 1675,
// player 1 at 1825.
constexpr double kSpawnSpacing = 150.0;
// Stick speed in pixels per frame; flying rises at this speed too.
constexpr double kSpeed = 12.0;
// Downward speed added each frame when not flying.
constexpr double kFall = 6.0;

class GameProgram;
using Method = void (GameProgram::*)(const FunctionHandler::Params&);
using ProgramFunction = movies::ProgramFunction<GameProgram>;

// The result is meant for numberOf or flag, which tolerate values that are not numbers or
// booleans.
Value member(const Value& object, const char* name)
{
    Value value;
    object.GetMember(name, &value);
    return value;
}

Value element(const Value& array, unsigned index)
{
    Value value;
    array.GetElement(index, &value);
    return value;
}

// NaN and infinities also give the fallback, so a bad value never reaches an index or a position.
double numberOf(const Value& value, double fallback = 0.0)
{
    return value.IsNumber() && std::isfinite(value.GetNumber()) ? value.GetNumber() : fallback;
}

// Only a boolean true counts; a number 1 or a string reads as false.
bool flag(const Value& object, const char* name)
{
    const Value value = member(object, name);
    return value.IsBool() && value.GetBool();
}

// The picture's top-left corner in world pixels, as the game clamps the
// camera.
void pictureCorner(double cameraX, double cameraY, double* left, double* top)
{
    // Keeps the camera centre at least half a stage from each world edge, so the picture never
    // shows outside the world; a camera at x 0 gives left 0.
    const double x = std::clamp(cameraX, kStageWidth / 2, kWorldWidth - kStageWidth / 2);
    const double y = std::clamp(cameraY, kStageHeight / 2, kWorldHeight - kStageHeight / 2);
    *left = x - kStageWidth / 2;
    *top = y - kStageHeight / 2;
}

// What the render thread draws: one square per vehicle, in stage pixels.
struct Square
{
    double x;
    double y;
    uint32_t colour;
};
// A plain value copied into the render callback, so drawing needs no Scaleform Value.
struct Picture
{
    std::shared_ptr<const BitmapFont> font;
    // Only the first count entries are set.
    std::array<Square, kPlayerCount> squares;
    unsigned count = 0;
};

// The keys, on one line at the foot of the picture.
constexpr const char* kKeyLine =
    "P1 WASD MOVE  SPACE FLY  F DIG  E SAVE    P2 ARROWS / ' ]    PADS D-PAD A B RB    ESC TITLE";
constexpr double kKeyLineScale = 3;

// Each square is centred on its vehicle, 80 pixels on a side.
void draw(const Scaleform::Render::DrawContext& context, const Picture& picture)
{
    StageCanvas canvas(context);
    for (unsigned i = 0; i < picture.count; ++i)
    {
        const Square& square = picture.squares[i];
        canvas.fill(square.x - kVehicleRadius, square.y - kVehicleRadius, 2 * kVehicleRadius,
                    2 * kVehicleRadius, square.colour);
    }
    // Without a font the key line is left out.
    if (const BitmapFont* font = picture.font.get())
    {
        // The band is 16 pixels taller than the text, leaving 10 pixels above the text and 6
        // below.
        const double height = font->cellHeight * kKeyLineScale;
        const double width = StageCanvas::textWidth(*font, kKeyLineScale, kKeyLine);
        canvas.fill(0, kStageHeight - height - 16, kStageWidth, height + 16, 0x0F0D1A);
        canvas.text(font, (kStageWidth - width) / 2, kStageHeight - height - 6, kKeyLineScale,
                    0xE0E0E8, kKeyLine);
    }
}

struct Vehicle
{
    bool active = false;
    Value object;
    // -1 until the collision system returns a numeric id in start().
    int32_t collisionId = -1;
};

class GameProgram final : public Scaleform::GFx::MovieProgram
{
public:
    void Frame(Movie& movie, unsigned frameNumber) override
    {
        // Frame 0 only defines the movie's objects; play starts on frame 1.
        if (frameNumber == 0)
        {
            define(movie);
            return;
        }
        play(movie);
    }

    void HandleEvent(Movie&, const Event& event) override
    {
        if (event.Type == Event::KeyDown &&
            static_cast<const KeyEvent&>(event).KeyCode == kKeyEscape)
        {
            m_escape = true;
        }
    }

    Scaleform::Render::DrawCallback Capture(Movie&) override
    {
        // Positions are taken relative to the same clamped corner the game uses for its camera,
        // turning world pixels into stage pixels.
        Picture picture;
        picture.font = m_font;
        double left = 0.0;
        double top = 0.0;
        pictureCorner(m_cameraX, m_cameraY, &left, &top);
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            if (m_vehicles[n].active)
            {
                picture.squares[picture.count++] = {
                    numberOf(member(m_vehicles[n].object, "x")) - left,
                    numberOf(member(m_vehicles[n].object, "y")) - top, kPlayerColours[n]};
            }
        }
        // The lambda owns its copy of the picture and the font, so the render thread reads nothing
        // of the program.
        return [picture](const Scaleform::Render::DrawContext& context) { draw(context, picture); };
    }

private:
    // The handler stays alive in m_functions for the program's lifetime; userData comes back to
    // the method as params.pUserData.
    Value function(Movie& movie, Method method, void* userData = nullptr)
    {
        m_functions.push_back(Ptr<FunctionHandler>::Adopt(new ProgramFunction(this, method)));
        Value value;
        if (m_functions.back())
        {
            movie.CreateFunction(&value, m_functions.back().GetPtr(), userData);
        }
        return value;
    }

    // A do-nothing constructor with a fresh prototype, enough for the scripts to create objects of
    // that class by path.
    Value defineClass(Movie& movie, const char* path)
    {
        Value constructor = function(movie, &GameProgram::nothing);
        Value prototype;
        movie.CreateObject(&prototype);
        constructor.SetMember("prototype", prototype);
        movie.SetVariable(path, constructor);
        return prototype;
    }

    Value array(Movie& movie, unsigned size, const Value& fill)
    {
        Value result;
        movie.CreateArray(&result);
        for (unsigned i = 0; i < size; ++i)
        {
            result.PushBack(fill);
        }
        return result;
    }

    // The movie's classes and the external interface, on the first frame
    // (which the game runs right after loading, before it links).
    void define(Movie& movie)
    {
        // Created empty; the scripts only need these names to exist.
        for (const char* path :
             {"com.orevault.ExternalInterface", "com.orevault.GameStart",
              "com.orevault.savedata.CommonSaveData", "_root.vehicle",
              "com.orevault.collision.CircleCollisionShape",
              "com.orevault.collision.CompoundCollisionShape",
              "com.orevault.collision.ConvexHullCollisionShape", "com.orevault.GameInput",
              "com.orevault.MenuInput", "com.orevault.VehicleInput"})
        {
            defineClass(movie, path);
        }

        defineControlConfiguration(movie);
        // GamePad is itself a do-nothing function that carries forNumber.
        Value gamePad = function(movie, &GameProgram::nothing);
        gamePad.SetMember("forNumber", function(movie, &GameProgram::gamePadForNumber));
        movie.SetVariable("com.quillfen.input.GamePad", gamePad);

        Value delegate;
        movie.CreateObject(&delegate);
        for (const char* name : {"bgmDidStart", "bgmDidStop", "didGainFocus", "didLoseFocus"})
        {
            delegate.SetMember(name, function(movie, &GameProgram::nothing));
        }
        movie.SetVariable("_global.appDelegate", delegate);

        Value bounds;
        movie.CreateObject(&bounds);
        // Filled each frame by resetBounds.
        movie.SetVariable("_root.atvsBounds", bounds);

        // An alias, so the object created here is the one kept in m_interface.
        Value& face = m_interface;
        movie.CreateObject(&face, "com.orevault.ExternalInterface");
        face.SetMember("m_queueSize", Value(0.0));
        face.SetMember("m_queueTileCount", Value(0.0));
        // The queue starts empty and marked read, so openCellBelow can use it at once.
        face.SetMember("m_queueHasBeenRead", Value(true));
        for (const char* name : {"m_queueTopLeftX", "m_queueTopLeftY", "m_queueWidth",
                                 "m_queueHeight", "m_queueCompressedTileID"})
        {
            face.SetMember(name, array(movie, 0, Value()));
        }
        face.SetMember("m_input", makeGameInput(movie));
        face.SetMember("m_bindControls", Value(true));
        // Matches the defaults of m_cameraX and m_cameraY.
        face.SetMember("m_cameraOriginX", Value(kWorldWidth / 2));
        face.SetMember("m_cameraOriginY", Value(kSpawnY));
        face.SetMember("m_gameStart", Value::Null());
        face.SetMember("m_saveSystemBusy", Value(false));
        Value columns;
        movie.CreateArray(&columns);
        // Each column gets its own set function, and its column index travels as userData, so
        // setCell needs no column argument.
        for (unsigned column = 0; column < kColumns; ++column)
        {
            Value object;
            movie.CreateObject(&object);
            object.SetMember("set", function(movie, &GameProgram::setCell,
                                             reinterpret_cast<void*>(uintptr_t(column))));
            columns.PushBack(object);
        }
        face.SetMember("m_tilemap", columns);
        face.SetMember("m_tilemapSnapshot", Value(0.0));
        face.SetMember("m_isMiniMapVisible", Value(true));
        face.SetMember("m_miniMapUpgradeLevel", Value(0.0));
        face.SetMember("m_giveAward", array(movie, kPlayerCount, Value(0.0)));
        face.SetMember("m_switchTileVariations", array(movie, 0, Value()));
        face.SetMember("m_command", Value::Null());
        // x and y pairs: elements 2n and 2n + 1 belong to player n.
        face.SetMember("m_playerPositions", array(movie, 2 * kPlayerCount, Value(0.0)));
        face.SetMember("m_playerColors", array(movie, kPlayerCount, Value(0.0)));
        face.SetMember("m_playerActive", array(movie, kPlayerCount, Value(0.0)));
        movie.SetVariable(kInterfacePath, face);

        // Passed to beginSave as its completion callback.
        m_saveDone = function(movie, &GameProgram::saveDone);
        // Column-major: cell (column, row) is at column * 1502 + row, so column 2 row 10 is at
        // 3014. Each entry holds the tile, then the zone.
        m_tiles.assign(size_t(kColumns) * kRows, {0, 0});

        // May be null, in which case draw leaves out the key line.
        m_font = readFontOfMovie(movie, "Game movie");
    }

    void nothing(const FunctionHandler::Params&) {}

    // m_tilemap[column].set(row, tile, zone): the game sends the map.
    void setCell(const FunctionHandler::Params& params)
    {
        const auto column = uint32_t(reinterpret_cast<uintptr_t>(params.pUserData));
        // A missing or non-numeric row becomes -1 and is rejected; a fractional row is truncated,
        // so 3.7 writes row 3.
        const double row = numberOf(argument(params, 0), -1.0);
        if (column < kColumns && row >= 0 && row < kRows)
        {
            m_tiles[size_t(column) * kRows + size_t(row)] = {
                uint8_t(numberOf(argument(params, 1))), uint8_t(numberOf(argument(params, 2)))};
        }
    }

    // com.quillfen.input.GamePad.forNumber(n): game-pad object n, made on
    // first use; undefined past the fourth.
    void gamePadForNumber(const FunctionHandler::Params& params)
    {
        const Value& number = argument(params, 0);
        // The negated range test also rejects NaN. A value such as 3.5 passes and is truncated to
        // pad 3.
        if (params.pRetVal == nullptr || params.pMovie == nullptr || !number.IsNumber() ||
            !(number.GetNumber() >= 0 && number.GetNumber() < kPadObjectCount))
        {
            return;
        }
        const auto index = static_cast<unsigned>(number.GetNumber());
        Movie& movie = *params.pMovie;
        // Creates every missing pad up to index, so later calls for the same number return the
        // same object.
        while (m_pads.size() <= index)
        {
            m_pads.push_back(makeGamePadObject(movie));
        }
        *params.pRetVal = m_pads[index];
    }

    // The callback of beginSave, called with the success flag.
    void saveDone(const FunctionHandler::Params& params)
    {
        // Clears the guard so the next nextItem press can save again.
        m_saving = false;
        m_interface.SetMember("m_saveSystemBusy", Value(false));
        const Value& success = argument(params, 0);
        if (params.pMovie != nullptr)
        {
            params.pMovie->Trace(success.IsBool() && success.GetBool()
                                     ? "Game movie: the world was saved."
                                     : "Game movie: the world could not be saved.");
        }
    }

    // The game has written m_gameStart: one vehicle per player that chose a
    // character (the first player when none did).
    void start(Movie& movie, const Value& gameStart)
    {
        // Set first, so play calls start only once.
        m_started = true;
        // A missing world id leaves -1, which makes beginSave refuse.
        m_worldId = int32_t(numberOf(member(gameStart, "m_worldID"), -1.0));
        m_commonSaveData = member(gameStart, "m_commonSaveData");
        m_worldSaveData = member(gameStart, "m_worldSaveData");
        const Value characters = member(gameStart, "m_playerCharacters");
        bool any = false;
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            // A chosen character is a number of 0 or more; a missing element reads as -1, meaning
            // no vehicle.
            m_vehicles[n].active = numberOf(element(characters, n), -1.0) >= 0.0;
            any = any || m_vehicles[n].active;
        }
        if (!any)
        {
            m_vehicles[0].active = true;
        }

        Value collisionSystem;
        movie.GetVariable(&collisionSystem, "_root.CollisionSystem");
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            Vehicle& vehicle = m_vehicles[n];
            if (!vehicle.active)
            {
                continue;
            }
            // For example, n = 2 gives 1900 + 0.5 * 150 = 1975.
            const double x = kWorldWidth / 2 + (double(n) - 1.5) * kSpawnSpacing;
            movie.CreateObject(&vehicle.object, "_root.vehicle");
            vehicle.object.SetMember("x", Value(x));
            vehicle.object.SetMember("y", Value(kSpawnY));
            vehicle.object.SetMember("xVel", Value(0.0));
            vehicle.object.SetMember("yVel", Value(0.0));
            vehicle.object.SetMember("radius", Value(kVehicleRadius));
            vehicle.object.SetMember("elasticityX", Value(kVehicleElasticity));
            vehicle.object.SetMember("elasticityY", Value(kVehicleElasticity));
            vehicle.object.SetMember("fallThroughGroundPlane", Value(false));
            vehicle.object.SetMember("contacts", array(movie, 0, Value()));
            vehicle.object.SetMember("didCollide", function(movie, &GameProgram::nothing));

            // The vehicle as a trigger circle in the collision world: others
            // can find it, its own move does not bump into it.
            Value shape;
            movie.CreateObject(&shape, "com.orevault.collision.CircleCollisionShape");
            const Value shapeArgs[] = {Value(kVehicleRadius), Value(0.0),
                                       Value(kVehicleElasticity)};
            shape.Invoke("initialize", nullptr, shapeArgs, 3);
            const Value trigger(true);
            // As a trigger, the vehicle can be found by others while its own move does not bump
            // into it.
            shape.Invoke("setIsTrigger", nullptr, &trigger, 1);
            vehicle.object.SetMember("collisionShape", shape);
            Value id;
            const Value placeArgs[] = {shape, point(movie, x, kSpawnY)};
            collisionSystem.Invoke("addObject", &id, placeArgs, 2);
            // A non-numeric id leaves -1, and play then skips setObjectPosition for this vehicle.
            vehicle.collisionId = int32_t(numberOf(id, -1.0));
        }
    }

    static Value point(Movie& movie, double x, double y)
    {
        Value object;
        movie.CreateObject(&object);
        object.SetMember("x", Value(x));
        object.SetMember("y", Value(y));
        return object;
    }

    void play(Movie& movie)
    {
        // Each frame returns early until the game has written an object into m_gameStart.
        if (!m_started)
        {
            const Value gameStart = member(m_interface, "m_gameStart");
            if (!gameStart.IsObject())
            {
                return;
            }
            start(movie, gameStart);
        }
        // The controls were bound while the map was sent.
        m_interface.SetMember("m_bindControls", Value(false));

        const Value input = member(m_interface, "m_input");
        const Value playerInputs = member(input, "playerInputs");
        Value collisionSystem;
        movie.GetVariable(&collisionSystem, "_root.CollisionSystem");
        // The bounds come from positions before this frame's moves.
        resetBounds(movie);

        const Value positions = member(m_interface, "m_playerPositions");
        const Value colours = member(m_interface, "m_playerColors");
        const Value active = member(m_interface, "m_playerActive");
        double sumX = 0.0;
        double sumY = 0.0;
        unsigned count = 0;
        bool save = false;
        for (unsigned n = 0; n < kPlayerCount; ++n)
        {
            Vehicle& vehicle = m_vehicles[n];
            // Written for every player, active or not.
            active.SetElement(n, Value(vehicle.active ? 1.0 : 0.0));
            colours.SetElement(n, Value(double(kPlayerColours[n])));
            if (!vehicle.active)
            {
                continue;
            }
            const Value vehicleInput = element(playerInputs, n);
            const Value move = member(vehicleInput, "move");
            const double moveX = numberOf(member(move, "x"));
            const double moveY = numberOf(member(move, "y"));
            const bool fly = flag(vehicleInput, "fly");
            vehicle.object.SetMember("xVel", Value(moveX * kSpeed));
            // Flying gives -12 plus the stick; otherwise +6. A neutral stick gives -12 when flying
            // and 6 when not; a stick fully down without flying gives 18.
            vehicle.object.SetMember("yVel", Value(moveY * kSpeed + (fly ? -kSpeed : kFall)));
            const Value moveFlag{double(n)};
            // move is called with the player number as its one argument.
            vehicle.object.Invoke("move", nullptr, &moveFlag, 1);

            const double x = numberOf(member(vehicle.object, "x"));
            const double y = numberOf(member(vehicle.object, "y"));
            if (vehicle.collisionId >= 0)
            {
                // Keeps the collision world's circle where the move left the vehicle.
                const Value args[] = {Value(double(vehicle.collisionId)), point(movie, x, y)};
                collisionSystem.Invoke("setObjectPosition", nullptr, args, 2);
            }
            positions.SetElement(2 * n, Value(x));
            positions.SetElement(2 * n + 1, Value(y));
            sumX += x;
            sumY += y;
            ++count;

            if (flag(vehicleInput, "useItem"))
            {
                openCellBelow(movie, x, y);
            }
            // Any player's press starts at most one save this frame.
            save = save || flag(vehicleInput, "nextItem");
        }
        // The camera follows the mean of the active vehicles; with none active it stays where it
        // was.
        if (count > 0)
        {
            m_cameraX = sumX / count;
            m_cameraY = sumY / count;
            m_interface.SetMember("m_cameraOriginX", Value(m_cameraX));
            m_interface.SetMember("m_cameraOriginY", Value(m_cameraY));
        }
        if (save)
        {
            beginSave(movie);
        }
        if (m_escape)
        {
            // Cleared so one press sends one command.
            m_escape = false;
            // Back to the title: no credits, warnings shown.
            Value command = array(movie, 0, Value());
            command.PushBack(Value(3.0));
            command.PushBack(Value(false));
            command.PushBack(Value(false));
            m_interface.SetMember("m_command", command);
        }
        // The frame has taken its input.
        input.Invoke("commit");
    }

    // The bounds the vehicles' moves keep on one screen start each frame at
    // the vehicles' own circles.
    void resetBounds(Movie& movie)
    {
        // Starts inverted so the first vehicle sets every edge; with no active vehicle, left stays
        // 3800 and right 0.
        double left = kWorldWidth;
        double top = kWorldHeight;
        double right = 0.0;
        double bottom = 0.0;
        for (const Vehicle& vehicle : m_vehicles)
        {
            if (!vehicle.active)
            {
                continue;
            }
            const double x = numberOf(member(vehicle.object, "x"));
            const double y = numberOf(member(vehicle.object, "y"));
            left = std::min(left, x - kVehicleRadius);
            top = std::min(top, y - kVehicleRadius);
            right = std::max(right, x + kVehicleRadius);
            bottom = std::max(bottom, y + kVehicleRadius);
        }
        Value bounds;
        movie.GetVariable(&bounds, "_root.atvsBounds");
        bounds.SetMember("left", Value(left));
        bounds.SetMember("top", Value(top));
        bounds.SetMember("right", Value(right));
        bounds.SetMember("bottom", Value(bottom));
    }

    // Queues the cell below the vehicle as open ground, once the game has read
    // the queue before.
    void openCellBelow(Movie& movie, double x, double y)
    {
        // The queue can be refilled once the game has read it or while it is empty.
        const bool queueFree = flag(m_interface, "m_queueHasBeenRead") ||
                               numberOf(member(m_interface, "m_queueSize")) == 0.0;
        const double column = std::floor(x / kTileSize);
        // The row that holds the point half a tile below the vehicle's bottom.
        const double row = std::floor((y + kVehicleRadius + kTileSize / 2) / kTileSize);
        // Edge cells are never dug: columns 0 and 37, rows 0 and 1501.
        if (!queueFree || column < 1 || column >= kColumns - 1 || row < 1 || row >= kRows - 1)
        {
            return;
        }
        const auto& cell = m_tiles[size_t(column) * kRows + size_t(row)];
        const auto one = [&](double value)
        {
            Value list = array(movie, 0, Value());
            list.PushBack(Value(value));
            return list;
        };
        m_interface.SetMember("m_queueTopLeftX", one(column));
        m_interface.SetMember("m_queueTopLeftY", one(row));
        m_interface.SetMember("m_queueWidth", one(1.0));
        m_interface.SetMember("m_queueHeight", one(1.0));
        // Two tile entries, the open tile then the cell's zone, matching the tile count of 2
        // below.
        Value tiles = one(kOpenTile);
        tiles.PushBack(Value(double(cell[1])));
        m_interface.SetMember("m_queueCompressedTileID", tiles);
        m_interface.SetMember("m_queueTileCount", Value(2.0));
        m_interface.SetMember("m_queueSize", Value(1.0));
        // Marked unread, so no further cell is queued until the game reads this one.
        m_interface.SetMember("m_queueHasBeenRead", Value(false));
        // Keeps the mirror in step with what was queued.
        m_tiles[size_t(column) * kRows + size_t(row)] = {uint8_t(kOpenTile), cell[1]};
    }

    void beginSave(Movie& movie)
    {
        // A save already in progress ignores the press.
        if (m_saving)
        {
            return;
        }
        if (m_worldId < 0)
        {
            movie.Trace("Game movie: this world has no save slot; nothing is saved.");
            return;
        }
        // Stays set until saveDone runs.
        m_saving = true;
        m_interface.SetMember("m_saveSystemBusy", Value(true));
        const Value args[] = {Value(double(m_worldId)), m_commonSaveData, m_worldSaveData,
                              m_saveDone};
        m_interface.Invoke("beginSave", nullptr, args, 4);
    }

    std::vector<Ptr<FunctionHandler>> m_functions;
    std::vector<Value> m_pads;
    std::shared_ptr<const BitmapFont> m_font;
    Value m_interface;
    Value m_saveDone;
    Value m_commonSaveData;
    Value m_worldSaveData;
    std::vector<std::array<uint8_t, 2>> m_tiles;
    std::array<Vehicle, kPlayerCount> m_vehicles;
    double m_cameraX = kWorldWidth / 2;
    double m_cameraY = kSpawnY;
    int32_t m_worldId = -1;
    bool m_started = false;
    bool m_saving = false;
    bool m_escape = false;
};

}  // namespace

std::unique_ptr<Scaleform::GFx::MovieProgram> makeGameMovieProgram()
{
    return std::unique_ptr<Scaleform::GFx::MovieProgram>(new GameProgram());
}

void registerGameMovie()
{
    Scaleform::GFx::RegisterMovieProgram(kGameMovieUrl, &makeGameMovieProgram);
}

}  // namespace movies
