// The kit's value and object model: kinds, references, arrays, user data and
// function handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FlashkitTestSupport.h"

namespace
{

using namespace Scaleform;
using GFx::Value;

// One destroy notice: the movie and object address that OnDestroy received.
struct Notice
{
    GFx::Movie* movie;
    void* object;
};

// User data that records its destroy notice and then drops the reference
// its maker held, as native classes do.
class RecordingUserData : public GFx::ASUserData
{
public:
    // The counters belong to the test and must outlive the data. m_deleted rises in the
    // destructor, so the tests see when the last reference goes.
    explicit RecordingUserData(std::vector<Notice>* notices, int* deleted)
        : m_notices(notices), m_deleted(deleted)
    {
    }
    ~RecordingUserData() override { ++*m_deleted; }
    void OnDestroy(GFx::Movie* movie, void* object) override
    {
        // Records first, then drops the maker's reference. If that is the last one, the object is
        // deleted here, so no member may be used after Release.
        m_notices->push_back({movie, object});
        Release();
    }

private:
    std::vector<Notice>* m_notices;
    int* m_deleted;
};

// A copy of one call's Params, kept after the call returns.
struct Call
{
    bool hadResult;
    GFx::Movie* movie;
    Value thisValue;
    std::vector<Value> args;
    void* userData;
};

// Records each call; returns the sum of its number arguments.
class RecordingHandler : public GFx::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        calls.push_back({params.pRetVal != nullptr, params.pMovie, *params.pThis,
                         std::vector<Value>(params.pArgs, params.pArgs + params.ArgCount),
                         params.pUserData});
        // Sums with ToNumber, so text counts: 2 + 3.5 + "1" gives 6.5. With no pRetVal, the sum is
        // computed and dropped.
        double sum = 0;
        for (unsigned i = 0; i < params.ArgCount; ++i)
        {
            sum += params.pArgs[i].ToNumber();
        }
        if (params.pRetVal)
        {
            params.pRetVal->SetNumber(sum);
        }
    }
    std::vector<struct Call> calls;
};

// Each test gets a fresh Kit and a movie loaded from makeSwf's default bytes. movie is declared
// after kit, so its reference is dropped before the kit is torn down.
class FlashkitValueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        movie = Ptr<GFx::Movie>::Adopt(kit.load("values.swf"));
        ASSERT_TRUE(movie);
    }

    FlashkitTest::Kit kit;
    Ptr<GFx::Movie> movie;
};

// Values that are not objects refuse every object operation. member starts at 1.0 so the test can
// see GetMember reset it to undefined.
TEST(FlashkitValue, KindsAndPayloadsOfBuiltValues)
{
    const Value undefined;
    const Value null = Value::Null();
    const Value flag(true);
    const Value number(2.5);
    const Value text("ore");
    EXPECT_EQ(undefined.GetType(), Value::VT_Undefined);
    EXPECT_EQ(null.GetType(), Value::VT_Null);
    EXPECT_TRUE(flag.IsBool());
    EXPECT_TRUE(flag.GetBool());
    EXPECT_TRUE(number.IsNumber());
    EXPECT_EQ(number.GetNumber(), 2.5);
    EXPECT_TRUE(text.IsString());
    EXPECT_STREQ(text.GetString(), "ore");
    for (const Value* value : {&undefined, &null, &flag, &number, &text})
    {
        EXPECT_FALSE(value->IsObject());
        Value member(1.0);
        EXPECT_FALSE(value->GetMember("x", &member));
        EXPECT_TRUE(member.IsUndefined());
        EXPECT_FALSE(value->SetMember("x", Value(1.0)));
        EXPECT_EQ(value->GetArraySize(), 0u);
        EXPECT_EQ(value->GetUserData(), nullptr);
    }
}

TEST(FlashkitValue, ConversionsToNumberAndInt32)
{
    struct Case
    {
        Value value;
        double number;  // NaN: expect NaN
        std::int32_t integer;
    };
    const double nan = std::nan("");
    // The cases expect truncation toward zero and wrapping modulo 2^32: 4294967297 = 2^32 + 1
    // gives 1, 2^31 gives -2^31, and -0.5 and infinity give 0. -2147483647 - 1 spells -2^31
    // because the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {Value(), nan, 0},
        {Value::Null(), 0.0, 0},
        {Value(true), 1.0, 1},
        {Value(3.99), 3.99, 3},
        {Value(-0.5), -0.5, 0},
        {Value(-1.0), -1.0, -1},
        {Value(4294967297.0), 4294967297.0, 1},
        {Value(2147483648.0), 2147483648.0, -2147483647 - 1},
        {Value(INFINITY), INFINITY, 0},
        {Value(" 12 "), 12.0, 12},
        {Value("12x"), nan, 0},
        {Value(""), nan, 0},
    };
    for (const Case& test : cases)
    {
        // NaN equals nothing, itself included, so it is checked with isnan.
        if (std::isnan(test.number))
        {
            EXPECT_TRUE(std::isnan(test.value.ToNumber()));
        }
        else
        {
            EXPECT_EQ(test.value.ToNumber(), test.number);
        }
        EXPECT_EQ(test.value.ToInt32(), test.integer) << test.value.ToNumber();
    }
}

// The object is held by object, copy and assigned in turn, and then only by holder's child member.
// The single notice comes by the end of the block, with this movie and the address seen earlier,
// and OnDestroy's Release deletes the data.
TEST_F(FlashkitValueTest, ObjectsLiveWhileAnyValueRefersToThem)
{
    std::vector<Notice> notices;
    int deleted = 0;
    void* objectAddress = nullptr;
    {
        Value object;
        movie->CreateObject(&object);
        ASSERT_EQ(object.GetType(), Value::VT_Object);
        objectAddress = object.GetObjectInterface();
        auto* data = new RecordingUserData(&notices, &deleted);
        // User data comes from the kit heap, which can give null, as UserDataComesFromTheKitHeap
        // shows.
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(object.SetUserData(data));
        EXPECT_EQ(object.GetUserData(), data);

        Value copy = object;
        Value assigned;
        assigned = copy;
        object.SetUndefined();
        copy = Value(1.0);
        EXPECT_TRUE(notices.empty()) << "one value still refers to the object";

        // Held by another object, it outlives every direct value.
        Value holder;
        movie->CreateObject(&holder);
        holder.SetMember("child", assigned);
        assigned.SetUndefined();
        EXPECT_TRUE(notices.empty());
        holder.SetMember("child", Value::Null());
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].movie, movie.GetPtr());
    EXPECT_EQ(notices[0].object, objectAddress);
    EXPECT_EQ(deleted, 1);
}

// SetMember keeps its own copy of native text, and a second SetMember replaces the value. An
// absent name reads false and undefined, and an empty name is refused.
TEST_F(FlashkitValueTest, MembersKeepTheirValuesAndCopyNativeText)
{
    Value object;
    movie->CreateObject(&object);
    {
        std::string text = "drill";
        object.SetMember("name", Value(text.c_str()));
        text = "XXXXX";  // the kit kept its own copy
    }
    object.SetMember("level", Value(3.0));
    object.SetMember("level", Value(4.0));
    Value member;
    ASSERT_TRUE(object.GetMember("name", &member));
    EXPECT_STREQ(member.GetString(), "drill");
    ASSERT_TRUE(object.GetMember("level", &member));
    EXPECT_EQ(member.GetNumber(), 4.0);
    EXPECT_FALSE(object.GetMember("absent", &member));
    EXPECT_TRUE(member.IsUndefined());
    EXPECT_FALSE(object.SetMember("", Value(1.0)));
}

TEST_F(FlashkitValueTest, MembersAreFoundThroughThePrototypeChain)
{
    Value base;
    Value derived;
    Value instance;
    movie->CreateObject(&base);
    movie->CreateObject(&derived);
    movie->CreateObject(&instance);
    base.SetMember("inherited", Value(1.0));
    derived.SetMember("__proto__", base);
    instance.SetMember("__proto__", derived);
    Value member;
    // instance reaches inherited through derived and then base: two __proto__ steps.
    ASSERT_TRUE(instance.GetMember("inherited", &member));
    EXPECT_EQ(member.GetNumber(), 1.0);

    // A loop in the chain ends the look-up instead of hanging.
    base.SetMember("__proto__", instance);
    EXPECT_FALSE(instance.GetMember("nowhere", &member));
    // Breaks the loop base, instance, derived, base before the values go.
    base.SetMember("__proto__", Value::Null());
}

TEST_F(FlashkitValueTest, ArraysGrowShrinkAndRefuseTheImpossible)
{
    Value array;
    movie->CreateArray(&array);
    ASSERT_TRUE(array.IsArray());
    EXPECT_TRUE(array.IsObject());
    EXPECT_EQ(array.GetArraySize(), 0u);

    EXPECT_TRUE(array.PushBack(Value(1.0)));
    EXPECT_TRUE(array.PushBack(Value("two")));
    // SetElement(4) on a two-element array grows it to 5, with elements 2 and 3 undefined. Reading
    // index 5 fails and leaves element undefined.
    EXPECT_TRUE(array.SetElement(4, Value(true)));
    ASSERT_EQ(array.GetArraySize(), 5u);
    Value element;
    EXPECT_TRUE(array.GetElement(2, &element));
    EXPECT_TRUE(element.IsUndefined());
    EXPECT_TRUE(array.GetElement(1, &element));
    EXPECT_STREQ(element.GetString(), "two");
    EXPECT_FALSE(array.GetElement(5, &element));
    EXPECT_TRUE(element.IsUndefined());

    EXPECT_TRUE(array.SetArraySize(1));
    EXPECT_EQ(array.GetArraySize(), 1u);
    EXPECT_TRUE(array.SetArraySize(0));
    EXPECT_EQ(array.GetArraySize(), 0u);

    // Past the longest array the kit makes: refused, nothing allocated.
    EXPECT_FALSE(array.SetElement(GFx::ObjectInterface::kMaxArraySize, Value(1.0)));
    // 0xFFFFFFFF is refused too, and the earlier size of 0 stays.
    EXPECT_FALSE(array.SetArraySize(0xFFFFFFFFu));
    EXPECT_EQ(array.GetArraySize(), 0u);

    // A plain object has no elements.
    Value object;
    movie->CreateObject(&object);
    EXPECT_FALSE(object.PushBack(Value(1.0)));
    EXPECT_FALSE(object.SetArraySize(3));
}

TEST_F(FlashkitValueTest, ShrinkingAnArrayReleasesItsElements)
{
    std::vector<Notice> notices;
    int deleted = 0;
    Value array;
    movie->CreateArray(&array);
    {
        Value object;
        movie->CreateObject(&object);
        object.SetUserData(new RecordingUserData(&notices, &deleted));
        array.PushBack(Value(1.0));
        array.PushBack(object);
    }
    // Once object's block has ended, the array holds the object's only reference. Shrinking to 1
    // drops element 1, and with it the object, its notice and its data.
    array.SetArraySize(1);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(deleted, 1);
}

TEST_F(FlashkitValueTest, UserDataCanBeDetachedAndDeletedSafely)
{
    std::vector<Notice> notices;
    int deleted = 0;
    Value object;
    movie->CreateObject(&object);

    // Detached: no notice when the object goes, the maker still owns it.
    auto* detached = new RecordingUserData(&notices, &deleted);
    object.SetUserData(detached);
    // From here the test owns detached.
    object.SetUserData(nullptr);
    EXPECT_EQ(object.GetUserData(), nullptr);

    // Released by its maker while attached: the object forgets it.
    auto* dropped = new RecordingUserData(&notices, &deleted);
    object.SetUserData(dropped);
    // The maker's Release deletes the data at once, so the object kept no reference of its own and
    // now reports none. Dropping the object later sends no notice to either.
    dropped->Release();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(object.GetUserData(), nullptr);

    object.SetUndefined();
    EXPECT_TRUE(notices.empty());
    detached->Release();
    EXPECT_EQ(deleted, 2);
}

TEST_F(FlashkitValueTest, FunctionHandlersReceiveTheirCallAndReturnValues)
{
    RecordingHandler handler;  // static-like: keeps its first reference
    int marker = 0;
    Value function;
    movie->CreateFunction(&function, &handler, &marker);
    ASSERT_TRUE(function.IsFunction());
    EXPECT_TRUE(function.IsObject());
    // The count is 2: the handler's first reference plus the one the function object holds.
    EXPECT_EQ(handler.GetRefCount(), 2) << "the function object holds the handler";

    Value object;
    movie->CreateObject(&object);
    object.SetMember("add", function);
    const Value args[] = {Value(2.0), Value(3.5), Value("1")};
    Value result;
    // The result is 6.5: 2 + 3.5 + 1 from the text "1".
    ASSERT_TRUE(object.Invoke("add", &result, args, 3));
    EXPECT_EQ(result.GetNumber(), 6.5);
    ASSERT_TRUE(object.Invoke("add"));  // no result asked for

    ASSERT_EQ(handler.calls.size(), 2u);
    const Call& call = handler.calls[0];
    EXPECT_TRUE(call.hadResult);
    EXPECT_EQ(call.movie, movie.GetPtr());
    EXPECT_EQ(call.thisValue.GetObjectInterface(), object.GetObjectInterface());
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[1].GetNumber(), 3.5);
    EXPECT_EQ(call.userData, &marker);
    EXPECT_FALSE(handler.calls[1].hadResult);
    EXPECT_TRUE(handler.calls[1].args.empty());

    // A function's "call": `this` from the first argument, the rest passed on.
    const Value callArgs[] = {Value::Null(), Value(true)};
    // The first argument, null, becomes this, and the remaining true is passed on as the only
    // argument.
    ASSERT_TRUE(function.Invoke("call", &result, callArgs, 2));
    EXPECT_TRUE(handler.calls[2].thisValue.IsNull());
    ASSERT_EQ(handler.calls[2].args.size(), 1u);
    EXPECT_TRUE(handler.calls[2].args[0].GetBool());

    // Not a function: nothing runs, the result is undefined.
    object.SetMember("number", Value(1.0));
    EXPECT_FALSE(object.Invoke("number", &result));
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_FALSE(object.Invoke("absent", &result));

    handler.calls.clear();
    object.SetUndefined();
    function.SetUndefined();
    // With both values gone, the function object has released its reference. The stack handler
    // keeps only its first.
    EXPECT_EQ(handler.GetRefCount(), 1);
}

TEST_F(FlashkitValueTest, UserDataComesFromTheKitHeap)
{
    // ASUserData's operator new draws on the kit heap: one block out per object, returned on
    // Release.
    const int before = kit.allocator.blocksOut;
    std::vector<Notice> notices;
    int deleted = 0;
    auto* data = new RecordingUserData(&notices, &deleted);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(kit.allocator.blocksOut, before + 1);
    data->Release();
    EXPECT_EQ(kit.allocator.blocksOut, before);

    // One refused allocation makes new give null rather than throw.
    kit.allocator.failCount = 1;
    EXPECT_EQ(new RecordingUserData(&notices, &deleted), nullptr);
}

TEST(FlashkitValueMovieEnd, ObjectsOfAGoneMovieAreNoticedEmptiedAndSafe)
{
    // kit is declared first so it outlives every value and the handler. handler comes before the
    // kept values, so they are destroyed before it.
    FlashkitTest::Kit kit;
    std::vector<Notice> notices;
    int deleted = 0;
    RecordingHandler handler;
    Value kept;
    Value keptArray;
    Value keptFunction;
    void* cycleAddress = nullptr;
    {
        Ptr<GFx::Movie> movie = Ptr<GFx::Movie>::Adopt(kit.load("end.swf"));
        ASSERT_TRUE(movie);
        // Two objects that refer to each other, and one held natively.
        Value first;
        Value second;
        movie->CreateObject(&first);
        movie->CreateObject(&second);
        first.SetMember("other", second);
        second.SetMember("other", first);
        first.SetUserData(new RecordingUserData(&notices, &deleted));
        cycleAddress = first.GetObjectInterface();

        movie->CreateObject(&kept);
        kept.SetMember("first", first);
        kept.SetUserData(new RecordingUserData(&notices, &deleted));
        movie->CreateArray(&keptArray);
        keptArray.PushBack(kept);
        movie->CreateFunction(&keptFunction, &handler);
        EXPECT_TRUE(notices.empty());
        // Clearing the only movie reference ends the movie. Both objects with user data, the
        // cycle's first and kept, are noticed even though kept is still held natively, in either
        // order.
        movie.Clear();
        ASSERT_EQ(notices.size(), 2u);
        for (const Notice& notice : notices)
        {
            EXPECT_NE(notice.movie, nullptr);
        }
        EXPECT_TRUE(notices[0].object == cycleAddress || notices[1].object == cycleAddress);
    }
    // Each data object was released by its own OnDestroy.
    EXPECT_EQ(deleted, 2);
    // What native code still holds is empty and refuses changes.
    Value member;
    EXPECT_FALSE(kept.GetMember("first", &member));
    EXPECT_FALSE(kept.SetMember("x", Value(1.0)));
    EXPECT_EQ(keptArray.GetArraySize(), 0u);
    EXPECT_FALSE(keptArray.PushBack(Value(1.0)));
    Value result;
    // Invoking the emptied function fails without reaching the handler.
    EXPECT_FALSE(keptFunction.Invoke("call", &result));
    EXPECT_TRUE(handler.calls.empty());
    kept.SetUndefined();
    keptArray.SetUndefined();
    keptFunction.SetUndefined();
    // The gone movie's function object has let go of the handler.
    EXPECT_EQ(handler.GetRefCount(), 1);
}

}  // namespace
