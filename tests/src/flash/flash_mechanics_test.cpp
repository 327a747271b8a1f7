/*
 * Exercises the native mechanics class and the render target once both are linked into a scripted
 * movie. Constructing a mechanics object with a clip enables it, which puts its native record into
 * the global registry. stepSimpleMechanicsObjects then advances every registered record and writes
 * position and rotation to its clip, and disabling or destroying the object takes the record out
 * again. TearDown expects the global registry to be empty, so each test that enables an object
 * ends by disabling it or clearing the movie. Capacity and handle reuse are tested on a local
 * registry, apart from the global one.
 */
#include "src/flash/flash_mechanics.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using namespace flash::extensions;
using PlinthTest::PrintCapture;

// Each test gets its own scripted movie, with both native classes linked before any script runs.
class FlashMechanicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        linkSimpleMechanicsObject(*script.movie);
        linkRenderTarget(*script.movie);
    }
    // Fails any test that leaves an object registered, which is why the tests disable their
    // objects before returning.
    void TearDown() override { EXPECT_EQ(globalMechanicsRegistry().count(), 0); }

    // Builds a mechanics object through its script constructor, passing the arguments as an array
    // and a count; with an empty list the count is zero.
    Value make(Movie& movie, std::initializer_list<Value> args = {})
    {
        std::vector<Value> list(args);
        Value object;
        movie.CreateObject(&object, "com.orevault.SimpleMechanicsObject", list.data(),
                           unsigned(list.size()));
        return object;
    }
    // A plain object passed to the constructor as the clip; the step writes its _x, _y and
    // _rotation members, which the tests read back.
    Value clip(Movie& movie)
    {
        Value object;
        movie.CreateObject(&object);
        return object;
    }
    // Reads the native record attached to a constructed object, so tests can check fields the
    // script cannot see.
    static SimpleMechanicsObject* data(const Value& object)
    {
        return flash::getUserData<SimpleMechanicsObject>(object);
    }

    ScriptedMovie script;
};

// Worked numbers for ay = 2 from rest: after one step velocityY is 2 and _y is 1, and after two
// steps velocityY is 4 and _y is 4. That is the exact a·t²/2 for t = 1 and 2, since adding the
// mean of the old and new velocity each step gives 0 + 1 and then 1 + 3. Rotation follows the same
// rule from its angular acceleration of 2.
TEST_F(FlashMechanicsTest, StepsIntegrateConstantAccelerationExactly)
{
    script.run(
        [&](Movie& movie)
        {
            const Value movieClip = clip(movie);
            // clip, x, y, vx, vy, ax, ay, rotation, angular velocity, angular acceleration
            const Value object =
                make(movie, {movieClip, N(0), N(0), N(0), N(0), N(0), N(2), N(0), N(0), N(2)});
            ASSERT_NE(data(object), nullptr);
            // Constructing with a clip enabled the object, so its record is the only registry
            // entry.
            EXPECT_EQ(globalMechanicsRegistry().count(), 1);
            stepSimpleMechanicsObjects();
            EXPECT_EQ(member(movieClip, "_y"), 1);
            EXPECT_EQ(data(object)->velocityY, 2.0f);
            EXPECT_EQ(member(movieClip, "_rotation"), 1);
            stepSimpleMechanicsObjects();
            EXPECT_EQ(member(movieClip, "_y"), 4);
            EXPECT_EQ(data(object)->velocityY, 4.0f);
            EXPECT_EQ(member(movieClip, "_rotation"), 4);
            // With no x velocity or acceleration, _x stays where it started.
            EXPECT_EQ(member(movieClip, "_x"), 0);

            // Without a clip nothing moves, not even inside.
            callVoid(object, "setMovieClip", {Value()});
            stepSimpleMechanicsObjects();
            EXPECT_EQ(data(object)->positionY, 4.0f);
            // Leaves the registry empty for TearDown.
            callVoid(object, "setEnabled", {B(false)});
        });
}

// initialize with no arguments, or with a clip alone, decides registration, and each setter needs
// all of its arguments before it writes anything.
TEST_F(FlashMechanicsTest, InitializeAndSettersSetWhatTheyAreGiven)
{
    script.run(
        [&](Movie& movie)
        {
            const Value object = make(movie, {clip(movie), N(5), N(6), N(1), N(1)});
            callVoid(object, "initialize");
            EXPECT_EQ(data(object)->positionX, 0.0f);
            EXPECT_EQ(data(object)->velocityX, 1.0f) << "fields not given keep their values";
            EXPECT_EQ(data(object)->registry, nullptr) << "no arguments disable";
            // A clip as the only argument registers the object in the global registry again.
            callVoid(object, "initialize", {clip(movie)});
            EXPECT_EQ(data(object)->registry, &globalMechanicsRegistry()) << "a clip alone enables";

            // setPosition needs both coordinates; with one it returns without writing, so
            // positionX stays 0.
            callVoid(object, "setPosition", {N(9)});
            EXPECT_EQ(data(object)->positionX, 0.0f) << "one argument changes nothing";
            callVoid(object, "setPosition", {N(9), N(10)});
            callVoid(object, "setVelocity", {N(-1), N(-2)});
            callVoid(object, "setAcceleration", {N(0.5), N(0.25)});
            callVoid(object, "setRotation", {N(90)});
            callVoid(object, "setAngularVelocity", {N(3)});
            callVoid(object, "setAngularAcceleration", {N(1)});
            const SimpleMechanicsObject& d = *data(object);
            EXPECT_EQ(d.positionY, 10.0f);
            EXPECT_EQ(d.velocityY, -2.0f);
            EXPECT_EQ(d.accelerationX, 0.5f);
            EXPECT_EQ(d.rotation, 90.0f);
            EXPECT_EQ(d.angularVelocity, 3.0f);
            EXPECT_EQ(d.angularAcceleration, 1.0f);
            // Leaves the registry empty for TearDown.
            callVoid(object, "setEnabled", {B(false)});
        });
}

// Three enabled objects fill registry slots 0, 1 and 2. Disabling the first moves the last record
// into slot 0 and shrinks the count, which gives the order third, second.
TEST_F(FlashMechanicsTest, RemovalMovesTheLastObjectIntoThePlace)
{
    script.run(
        [&](Movie& movie)
        {
            const Value clips[] = {clip(movie), clip(movie), clip(movie)};
            std::vector<Value> objects;
            for (const Value& c : clips)
            {
                objects.push_back(make(movie, {c, N(0), N(0), N(1), N(0)}));
            }
            callVoid(objects[0], "setEnabled", {B(false)});
            SimpleMechanicsObjectRegistry& registry = globalMechanicsRegistry();
            ASSERT_EQ(registry.count(), 2);
            EXPECT_EQ(registry.objectAt(0), data(objects[2])) << "the third now steps first";
            EXPECT_EQ(registry.objectAt(1), data(objects[1]));
        });
    // Objects that go leave the registry with them.
    script.movie.Clear();
    EXPECT_EQ(globalMechanicsRegistry().count(), 0);
}

// Uses a local registry with null entries, so the global count checked in TearDown is untouched.
// Handles run from 0 to kCapacity − 1 in the order of adding. Once the registry is full, add
// returns -1, and remove rejects a handle already freed and any handle outside 0 to 4095.
TEST_F(FlashMechanicsTest, TheRegistryHoldsAtMost4096)
{
    SimpleMechanicsObjectRegistry registry;
    std::vector<int32_t> handles;
    for (int i = 0; i < SimpleMechanicsObjectRegistry::kCapacity; ++i)
    {
        handles.push_back(registry.add(nullptr));
    }
    EXPECT_EQ(handles.front(), 0);
    EXPECT_EQ(handles.back(), 4095);
    EXPECT_EQ(registry.add(nullptr), -1);
    EXPECT_TRUE(registry.remove(17));
    EXPECT_FALSE(registry.remove(17)) << "a free handle";
    EXPECT_FALSE(registry.remove(-1));
    EXPECT_FALSE(registry.remove(4096));
    // With every other handle in use, 17 is the only free one, so this add must return it.
    EXPECT_EQ(registry.add(nullptr), 17) << "the freed handle comes back first";
}

// setAdjust prints nothing for two numbers. For bad calls it prints one line each at level 1:
// first the short call, then each argument that is not a Number, in argument order. The target
// never gets native user data.
TEST_F(FlashMechanicsTest, RenderTargetChecksItsArgumentsOnly)
{
    script.run(
        [&](Movie& movie)
        {
            Value target;
            movie.CreateObject(&target, "com.orevault.RenderTarget");
            PrintCapture prints;
            callVoid(target, "setAdjust", {N(1), N(2)});
            EXPECT_EQ(prints.all(), "");
            callVoid(target, "setAdjust", {N(1)});
            callVoid(target, "setAdjust", {Value("1"), N(2)});
            callVoid(target, "setAdjust", {N(1), B(true)});
            EXPECT_EQ(prints.text(1),
                      "RenderTargetSetAdjust::Call: insufficient number of arguments.\n"
                      "RenderTargetSetAdjust::Call: xScale is not of type Number.\n"
                      "RenderTargetSetAdjust::Call: yScale is not of type Number.\n");
            EXPECT_EQ(target.GetUserData(), nullptr);
        });
}

// Every refused call prints a report and leaves the fields and the registration as they were.
TEST_F(FlashMechanicsTest, HostileCallsAreRefusedWithAReport)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    script.run(
        [&](Movie& movie)
        {
            const Value object = make(movie, {clip(movie), N(1), N(2)});
            struct Fields
            {
                float positionX, positionY, velocityY, rotation;
            };
            // Snapshot of the fields the refused setters would change, compared after all the
            // calls.
            const Fields before{data(object)->positionX, data(object)->positionY,
                                data(object)->velocityY, data(object)->rotation};
            Value plain;
            movie.CreateObject(&plain);
            PrintCapture prints;
            callVoid(object, "setPosition", {N(nan), N(1)});
            callVoid(object, "setVelocity", {N(1), N(inf)});
            // 1e300 is finite as a double but beyond float range, and it is refused like NaN and
            // infinity: rotation keeps its value.
            callVoid(object, "setRotation", {N(1e300)});
            callVoid(object, "setAngularVelocity", {Value("3")});
            // setEnabled takes only a boolean; the number 0 is refused, so the object stays
            // registered.
            callVoid(object, "setEnabled", {N(0)});
            callVoid(object, "initialize", {clip(movie), N(1), N(nan)});
            // Eleven arguments: a clip, nine numbers and an eleventh that must be a boolean, so
            // the number 1 there is refused.
            callVoid(object, "initialize",
                     {clip(movie), N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(1)});
            EXPECT_EQ(data(object)->positionX, before.positionX);
            EXPECT_EQ(data(object)->positionY, before.positionY);
            EXPECT_EQ(data(object)->velocityY, before.velocityY);
            EXPECT_EQ(data(object)->rotation, before.rotation);
            EXPECT_EQ(data(object)->registry, &globalMechanicsRegistry());
            EXPECT_TRUE(prints.contains(1,
                                        "SimpleMechanicsObjectSetPosition: argument 0 is not a "
                                        "finite number."));
            EXPECT_TRUE(prints.contains(1,
                                        "SimpleMechanicsObjectSetEnabled: argument 0 is not a "
                                        "boolean."));
            EXPECT_TRUE(prints.contains(1,
                                        "SimpleMechanicsObjectInitialize: argument 10 is not a "
                                        "boolean."));

            // Methods on objects that are not mechanics objects, or on no object.
            prints.clear();
            // Calls the method through Function.call so that 'this' can be something other than a
            // mechanics object. A plain object prints that it was not constructed properly, and a
            // number prints a missing scope.
            Value method;
            object.GetMember("setPosition", &method);
            const Value onPlain[] = {plain, N(1), N(2)};
            method.Invoke("call", nullptr, onPlain, 3);
            const Value onNumber[] = {N(4), N(1), N(2)};
            method.Invoke("call", nullptr, onNumber, 3);
            EXPECT_TRUE(prints.contains(3,
                                        "SimpleMechanicsObjectSetPosition: not constructed "
                                        "properly.\n"));
            EXPECT_TRUE(prints.contains(3, "SimpleMechanicsObjectSetPosition: missing scope.\n"));
            // Running the constructor again on a constructed object is refused, so its record is
            // not replaced.
            Value constructor;
            movie.GetVariable(&constructor, "com.orevault.SimpleMechanicsObject");
            const Value again[] = {object};
            constructor.Invoke("call", nullptr, again, 1);
            EXPECT_TRUE(
                prints.contains(1, "SimpleMechanicsObjectConstructor: already has ASUserData.\n"));
            // Leaves the registry empty for TearDown.
            callVoid(object, "setEnabled", {B(false)});
        });
}

}  // namespace
