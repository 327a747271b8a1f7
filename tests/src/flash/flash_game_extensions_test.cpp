/*
 * Checks that linking the game's native extensions into a scripted movie publishes the expected
 * functions, and that the external-interface link attaches its four handlers to the movie's class.
 * Each test builds a fresh ScriptedMovie, defines the script classes it needs with defineClass,
 * calls the link function, then reads paths back through GetVariable to see whether a function
 * landed there. Order matters: a link run before a class exists leaves that class's methods
 * absent, as the second and third tests show.
 */
#include "src/flash/flash_game_extensions.h"
#include "src/flash/flash_external_interface.h"

#include <gtest/gtest.h>

#include <string>

#include "src/flash/flash_collision.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using PlinthTest::PrintCapture;

// Reads the dotted path from the movie and reports only whether a function sits there, so an
// undefined or non-function value gives false and the helper doubles as an absence check.
bool isFunction(Movie& movie, const std::string& path)
{
    Value value;
    movie.GetVariable(&value, path.c_str());
    return value.IsFunction();
}

TEST(FlashGameExtensions, LinkPublishesEveryClassAndFunctionOfTheGameMovie)
{
    ScriptedMovie script;
    Movie& movie = *script.movie;
    const char* movieClasses[] = {
        "com.orevault.collision.CircleCollisionShape",
        "com.orevault.collision.CompoundCollisionShape",
        "com.orevault.collision.ConvexHullCollisionShape",
        "_root.vehicle",
        "com.orevault.GameInput",
        "com.orevault.MenuInput",
        "com.orevault.VehicleInput",
    };
    for (const char* path : movieClasses)
    {
        defineClass(movie, path);
    }
    // Linked after every class is defined so methods land on the movie's own prototypes; the
    // savedata, SimpleMechanicsObject and RenderTarget paths checked below are never defined here,
    // so the test expects the link itself to create them.
    flash::extensions::linkGameExtensions(movie);
    const char* functions[] = {
        "_root.CollisionSystem.addObject",
        "_root.CollisionSystem.eraseObject",
        "_root.CollisionSystem.setObjectPosition",
        "_root.CollisionSystem.groundQuery",
        "com.orevault.collision.CircleCollisionShape.prototype.setIsTrigger",
        "com.orevault.collision.CompoundCollisionShape.prototype.addChild",
        "com.orevault.collision.ConvexHullCollisionShape.prototype.findRectangleContacts",
        "_root.vehicle.prototype.move",
        "_root.vehicle.prototype.dispatchContacts",
        "com.orevault.GameInput.prototype.commit",
        "com.orevault.MenuInput.prototype.update",
        "com.orevault.VehicleInput.prototype.update",
        "com.orevault.SimpleMechanicsObject.prototype.setVelocity",
        "com.orevault.RenderTarget.prototype.setAdjust",
        "com.orevault.savedata.CharacterSaveData.MaxCargoTypes",
        "com.orevault.savedata.PreferencesSaveData.prototype.setScreenHeight",
        "com.orevault.savedata.QuestSaveData.prototype.setMineralCollected",
        "com.orevault.savedata.WorldSaveData.prototype.setQuest",
    };
    for (const char* path : functions)
    {
        EXPECT_TRUE(isFunction(movie, path)) << path;
    }
    // Negative checks: commit is published on GameInput but not VehicleInput, and MaxCargoTypes
    // sits on CharacterSaveData itself rather than on its prototype.
    EXPECT_FALSE(isFunction(movie, "com.orevault.VehicleInput.prototype.commit"));
    EXPECT_FALSE(
        isFunction(movie, "com.orevault.savedata.CharacterSaveData.prototype.MaxCargoTypes"));
}

TEST(FlashGameExtensions, AMovieWithoutItsOwnClassesGetsTheNativeOnesOnly)
{
    ScriptedMovie script;
    Movie& movie = *script.movie;
    PrintCapture prints;
    flash::extensions::linkGameExtensions(movie);
    // Without a movie-defined _root.vehicle the link prints a warning about its prototype, yet
    // still publishes the collision system and the savedata classes; the collision shape classes
    // get no initialize.
    EXPECT_TRUE(prints.contains(1, "_root.vehicle.prototype is not an object."));
    EXPECT_TRUE(isFunction(movie, "_root.CollisionSystem.groundQuery"));
    EXPECT_TRUE(isFunction(movie, "com.orevault.savedata.WorldSaveData"));
    EXPECT_FALSE(
        isFunction(movie, "com.orevault.collision.CircleCollisionShape.prototype.initialize"));
}

}  // namespace

namespace
{

// Handler that only counts its invocations, so each of the four interface functions can be told
// apart by which counter moved.
class Counting : public Scaleform::GFx::FunctionHandler
{
public:
    void Call(const Params&) override { ++calls; }
    int calls = 0;
};

TEST(FlashExternalInterface, LinkSetsTheFourFunctionsOnTheMoviesClass)
{
    Counting handlers[4];  // outlive the movie's function objects
    ScriptedMovie script;
    Movie& movie = *script.movie;
    const flash::ExternalInterfaceHandlers set{&handlers[0], &handlers[1], &handlers[2],
                                               &handlers[3]};
    flash::linkExternalInterface(movie, set);  // no class yet: nothing
    EXPECT_FALSE(isFunction(movie, "com.orevault.ExternalInterface.prototype.beginSave"));
    defineClass(movie, "com.orevault.ExternalInterface");
    flash::linkExternalInterface(movie, set);
    Value instance;
    movie.CreateObject(&instance, "com.orevault.ExternalInterface");
    const char* names[] = {"beginSave", "postToActivityFeed", "showSaveSystemMessage",
                           "writePreferencesSaveData"};
    // Calling each name in turn must bump exactly its own handler, which ties the four entries of
    // the handler set, in order, to the four method names.
    for (int i = 0; i < 4; ++i)
    {
        callVoid(instance, names[i]);
        EXPECT_EQ(handlers[i].calls, 1) << names[i];
    }
}

}  // namespace
