/*
 * Moves movie clips by constant-acceleration motion: script objects of SimpleMechanicsObject carry
 * a native SimpleMechanicsObject as user data, set up by the constructor or initialize and changed
 * by the setters. Enabling one adds it to the process-wide registry, which packs live objects
 * densely and hands out handles that stay valid while slots move. Each stepSimpleMechanicsObjects
 * call advances every registered object one tick and writes _x, _y and _rotation to its clip.
 * Objects leave the registry when disabled, in OnDestroy and on destruction. RenderTarget's
 * constructor and setAdjust check their arguments and report problems.
 */
#include "src/flash/flash_mechanics.h"

#include <cfloat>
#include <cmath>
#include <iterator>

#include "PlinthPrint.h"
#include "PlinthThreadRules.h"

namespace flash
{
namespace extensions
{

SimpleMechanicsObject::~SimpleMechanicsObject()
{
    // Leaving the registry here and in OnDestroy means step never reaches an object that no longer
    // exists.
    disable();
}

void SimpleMechanicsObject::OnDestroy(Movie*, void*)
{
    disable();
    Release();
}

void SimpleMechanicsObject::enable(SimpleMechanicsObjectRegistry& target)
{
    // Enabling into the registry already held is a no-op, so the handle stays the same.
    if (registry == &target)
    {
        return;
    }
    // An object sits in at most one registry, so it leaves the old one first. If add fails with
    // -1, registry stays null and the object is not stepped.
    disable();
    handle = target.add(this);
    if (handle >= 0)
    {
        registry = &target;
    }
}

void SimpleMechanicsObject::disable()
{
    if (registry != nullptr)
    {
        registry->remove(handle);
        registry = nullptr;
    }
}

SimpleMechanicsObjectRegistry::SimpleMechanicsObjectRegistry()
{
    // Slots 0 .. m_count - 1 hold the live objects with no gaps; m_handleOfSlot maps each slot to
    // its handle and m_slotOfHandle maps back.
    m_objects.fill(nullptr);
    m_handleOfSlot.fill(-1);
    for (int32_t handle = 0; handle < kCapacity; ++handle)
    {
        // For a free handle, m_slotOfHandle holds the next free handle instead, forming a free
        // list that ends in -1; at start each handle is chained to the one after it.
        m_slotOfHandle[handle] = handle + 1 < kCapacity ? handle + 1 : -1;
    }
}

int32_t SimpleMechanicsObjectRegistry::add(SimpleMechanicsObject* object)
{
    if (m_count == kCapacity || m_freeHead < 0)
    {
        return -1;
    }
    // The handle is popped from the free list and the object is appended after the last live slot.
    const int32_t handle = m_freeHead;
    m_freeHead = m_slotOfHandle[handle];
    m_objects[m_count] = object;
    m_handleOfSlot[m_count] = handle;
    m_slotOfHandle[handle] = m_count;
    ++m_count;
    return handle;
}

bool SimpleMechanicsObjectRegistry::remove(int32_t handle)
{
    if (handle < 0 || handle >= kCapacity)
    {
        return false;
    }
    const int32_t index = m_slotOfHandle[handle];
    // A free or stale handle fails here: a free handle's entry is a free-list link, and even when
    // that falls inside the live slots the back-reference names another handle.
    if (index < 0 || index >= m_count || m_handleOfSlot[index] != handle)
    {
        return false;
    }
    // The last live slot moves into the hole to keep the slots packed. Example: with handles 0, 1,
    // 2 in slots 0, 1, 2, removing handle 0 moves handle 2's object to slot 0, and handle 2 stays
    // valid because m_slotOfHandle[2] becomes 0.
    --m_count;
    const int32_t moved = m_handleOfSlot[m_count];
    m_slotOfHandle[moved] = index;
    m_handleOfSlot[index] = moved;
    m_objects[index] = m_objects[m_count];
    // The freed handle goes on the head of the free list, so it is the next one add gives out.
    m_slotOfHandle[handle] = m_freeHead;
    m_freeHead = handle;
    m_handleOfSlot[m_count] = -1;
    m_objects[m_count] = nullptr;
    return true;
}

void SimpleMechanicsObjectRegistry::step()
{
    PLINTH_ASSERT_MAIN_THREAD();
    const int32_t count = m_count;
    // The loop also stops at the current count, so if objects are removed during the step it never
    // reads past the live slots.
    for (int32_t i = 0; i < count && i < m_count; ++i)
    {
        SimpleMechanicsObject& object = *m_objects[i];
        if (!object.movieClip.IsObject())
        {
            // An object without a clip object is left entirely untouched, velocity included, until
            // it gets one.
            continue;
        }
        // Position moves by velocity plus half the acceleration before velocity takes the
        // acceleration. Example: x 0, vx 2, ax 1 gives x 2.5 and vx 3 after one step.
        const float halfX = object.accelerationX * 0.5f;
        const float partialX = halfX + object.velocityX;
        object.positionX = partialX + object.positionX;
        const float halfY = object.accelerationY * 0.5f;
        const float partialY = halfY + object.velocityY;
        object.positionY = partialY + object.positionY;
        object.velocityX = object.accelerationX + object.velocityX;
        object.velocityY = object.accelerationY + object.velocityY;
        object.movieClip.SetMember("_x", FlashValue(static_cast<double>(object.positionX)));
        object.movieClip.SetMember("_y", FlashValue(static_cast<double>(object.positionY)));
        // Rotation follows the same rule with the angular fields.
        const float halfAngle = object.angularAcceleration * 0.5f;
        const float partialAngle = halfAngle + object.angularVelocity;
        object.rotation = partialAngle + object.rotation;
        object.angularVelocity = object.angularVelocity + object.angularAcceleration;
        object.movieClip.SetMember("_rotation", FlashValue(static_cast<double>(object.rotation)));
    }
}

SimpleMechanicsObjectRegistry& globalMechanicsRegistry()
{
    static SimpleMechanicsObjectRegistry registry;
    return registry;
}

void stepSimpleMechanicsObjects()
{
    globalMechanicsRegistry().step();
}

namespace
{

// The numbers of arguments first .. first + count - 1 as floats; false with a
// warning for one that is not a number a float can hold.
bool readFloats(const FunctionHandler::Params& params, const char* handler, unsigned first,
                unsigned count, float* out)
{
    for (unsigned i = 0; i < count; ++i)
    {
        const FlashValue& value = params.pArgs[first + i];
        // The negated comparison also rejects NaN, infinities and numbers beyond float range such
        // as 1e39. Callers must keep first + count within the arguments, since no count is checked
        // here.
        if (!value.IsNumber() || !(std::fabs(value.GetNumber()) <= FLT_MAX))
        {
            Plinth::Print(Plinth::PRINT_WARNING, "%s: argument %u is not a finite number.\n",
                          handler, first + i);
            return false;
        }
        out[i] = static_cast<float>(value.GetNumber());
    }
    return true;
}

unsigned argCount(const FunctionHandler::Params& params)
{
    return params.pArgs != nullptr ? params.ArgCount : 0;
}

// The object of a method's this; null with the method's message when there is
// none.
SimpleMechanicsObject* self(const FunctionHandler::Params& params, const char* handler)
{
    if (!isObject(params.pThis))
    {
        Plinth::Print(Plinth::PRINT_ERROR, "%s: missing scope.\n", handler);
        return nullptr;
    }
    auto* object = getUserData<SimpleMechanicsObject>(*params.pThis);
    if (object == nullptr)
    {
        Plinth::Print(Plinth::PRINT_ERROR, "%s: not constructed properly.\n", handler);
    }
    return object;
}

// The arguments of the constructor and of initialize: movieClip, x, y, vx, vy,
// ax, ay, rotation, angularVelocity, angularAcceleration, enabled. All are
// checked before anything is set.
void initialize(SimpleMechanicsObject& object, const FunctionHandler::Params& params,
                const char* handler)
{
    const unsigned n = argCount(params) < 11 ? argCount(params) : 11;
    float numbers[9] = {};
    // Arguments 1 .. n - 1 are read as numbers, at most nine, since argument 10 is the boolean.
    // Example: n 3 reads x and y; n 11 reads arguments 1 .. 9.
    const unsigned numberCount = n > 1 ? (n > 10 ? 9 : n - 1) : 0;
    if (!readFloats(params, handler, 1, numberCount, numbers))
    {
        return;
    }
    // Returning here leaves the object with its earlier fields and registry membership.
    if (n >= 11 && !params.pArgs[10].IsBool())
    {
        Plinth::Print(Plinth::PRINT_WARNING, "%s: argument 10 is not a boolean.\n", handler);
        return;
    }
    if (n >= 1)
    {
        object.movieClip = params.pArgs[0];
    }
    // Position is reset to 0, 0 unless both x and y are given; velocity and acceleration change
    // only when both of their pair are given, and the rotation fields only when present, otherwise
    // all keep their values.
    object.positionX = n >= 3 ? numbers[0] : 0.0f;
    object.positionY = n >= 3 ? numbers[1] : 0.0f;
    if (n >= 5)
    {
        object.velocityX = numbers[2];
        object.velocityY = numbers[3];
    }
    if (n >= 7)
    {
        object.accelerationX = numbers[4];
        object.accelerationY = numbers[5];
    }
    if (n >= 8)
    {
        object.rotation = numbers[6];
    }
    if (n >= 9)
    {
        object.angularVelocity = numbers[7];
    }
    if (n >= 10)
    {
        object.angularAcceleration = numbers[8];
    }
    // Without the flag, an object given a clip is enabled and one given no arguments at all is
    // disabled.
    const bool enabled = n >= 11 ? params.pArgs[10].GetBool() : n >= 1;
    if (enabled)
    {
        object.enable(globalMechanicsRegistry());
    }
    else
    {
        object.disable();
    }
}

}  // namespace

class SimpleMechanicsObjectConstructor final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        constexpr const char* kName = "SimpleMechanicsObjectConstructor";
        if (!isObject(params.pThis))
        {
            Plinth::Print(Plinth::PRINT_ERROR, "%s: missing scope.\n", kName);
            return;
        }
        // A this that already carries user data is left alone rather than getting a second object.
        if (params.pThis->GetUserData() != nullptr)
        {
            Plinth::Print(Plinth::PRINT_WARNING, "%s: already has ASUserData.\n", kName);
            return;
        }
        auto* object = new SimpleMechanicsObject();
        if (object == nullptr)
        {
            Plinth::Print(Plinth::PRINT_ERROR, "%s: failed to allocate data.\n", kName);
            return;
        }
        // The data is attached before initialize, so it stays on this with default fields even
        // when the arguments are rejected, and initialize or the setters can finish it later.
        params.pThis->SetUserData(object);
        initialize(*object, params, kName);
    }
};

class SimpleMechanicsObjectInitialize final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        if (SimpleMechanicsObject* object = self(params, "SimpleMechanicsObjectInitialize"))
        {
            initialize(*object, params, "SimpleMechanicsObjectInitialize");
        }
    }
};

// A setter of Count float fields; with fewer arguments it does nothing.
template <unsigned Count, float SimpleMechanicsObject::*First,
          float SimpleMechanicsObject::*Second = nullptr>
class FloatSetter : public FunctionHandler
{
public:
    explicit FloatSetter(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        SimpleMechanicsObject* object = self(params, m_name);
        // Two slots cover both setter sizes; Second is only used when Count is 2.
        float values[2] = {};
        // Too few arguments return silently, while a non-number is reported by readFloats.
        if (object == nullptr || argCount(params) < Count ||
            !readFloats(params, m_name, 0, Count, values))
        {
            return;
        }
        object->*First = values[0];
        if constexpr (Count == 2)
        {
            object->*Second = values[1];
        }
    }

private:
    const char* m_name;
};

// Each setter class passes its own name as the prefix of its warnings.
#define OREVAULT_MECHANICS_SETTER(Name, ...)           \
    class Name final : public FloatSetter<__VA_ARGS__> \
    {                                                  \
    public:                                            \
        Name() : FloatSetter(#Name) {}                 \
    };
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetAcceleration, 2,
                          &SimpleMechanicsObject::accelerationX,
                          &SimpleMechanicsObject::accelerationY)
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetAngularAcceleration, 1,
                          &SimpleMechanicsObject::angularAcceleration)
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetAngularVelocity, 1,
                          &SimpleMechanicsObject::angularVelocity)
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetPosition, 2, &SimpleMechanicsObject::positionX,
                          &SimpleMechanicsObject::positionY)
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetRotation, 1, &SimpleMechanicsObject::rotation)
OREVAULT_MECHANICS_SETTER(SimpleMechanicsObjectSetVelocity, 2, &SimpleMechanicsObject::velocityX,
                          &SimpleMechanicsObject::velocityY)
#undef OREVAULT_MECHANICS_SETTER

class SimpleMechanicsObjectSetEnabled final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        constexpr const char* kName = "SimpleMechanicsObjectSetEnabled";
        SimpleMechanicsObject* object = self(params, kName);
        // A missing argument does nothing and a non-Boolean one only warns; registration changes
        // only for a Boolean.
        if (object == nullptr || argCount(params) < 1)
        {
            return;
        }
        if (!params.pArgs[0].IsBool())
        {
            Plinth::Print(Plinth::PRINT_WARNING, "%s: argument 0 is not a boolean.\n", kName);
            return;
        }
        if (params.pArgs[0].GetBool())
        {
            object->enable(globalMechanicsRegistry());
        }
        else
        {
            object->disable();
        }
    }
};

class SimpleMechanicsObjectSetMovieClip final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        SimpleMechanicsObject* object = self(params, "SimpleMechanicsObjectSetMovieClip");
        if (object != nullptr && argCount(params) >= 1)
        {
            // Any value is accepted; a non-object leaves the object registered but skipped by
            // step.
            object->movieClip = params.pArgs[0];
        }
    }
};

class RenderTargetConstructor final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        if (!isObject(params.pThis))
        {
            Plinth::Print(Plinth::PRINT_WARNING,
                          "RenderTargetConstructor::Call: invoked without "
                          "this.\n");
        }
    }
};

class RenderTargetSetAdjust final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        const char* problem = nullptr;
        // The checks run in order and only the first problem found is reported.
        if (!isObject(params.pThis))
        {
            problem = "invoked without this.";
        }
        else if (argCount(params) < 2)
        {
            problem = "insufficient number of arguments.";
        }
        else if (!params.pArgs[0].IsNumber())
        {
            problem = "xScale is not of type Number.";
        }
        else if (!params.pArgs[1].IsNumber())
        {
            problem = "yScale is not of type Number.";
        }
        if (problem != nullptr)
        {
            Plinth::Print(Plinth::PRINT_WARNING, "RenderTargetSetAdjust::Call: %s\n", problem);
        }
    }
};

void linkSimpleMechanicsObject(Movie& movie)
{
    const NamedHandler methods[] = {
        {"initialize", &staticHandler<SimpleMechanicsObjectInitialize>()},
        {"setAcceleration", &staticHandler<SimpleMechanicsObjectSetAcceleration>()},
        {"setAngularAcceleration", &staticHandler<SimpleMechanicsObjectSetAngularAcceleration>()},
        {"setAngularVelocity", &staticHandler<SimpleMechanicsObjectSetAngularVelocity>()},
        {"setEnabled", &staticHandler<SimpleMechanicsObjectSetEnabled>()},
        {"setMovieClip", &staticHandler<SimpleMechanicsObjectSetMovieClip>()},
        {"setPosition", &staticHandler<SimpleMechanicsObjectSetPosition>()},
        {"setRotation", &staticHandler<SimpleMechanicsObjectSetRotation>()},
        {"setVelocity", &staticHandler<SimpleMechanicsObjectSetVelocity>()},
    };
    // Registered with a constructor handler, which attaches the native object to each new
    // instance.
    linkNativeClass(movie, "com.orevault.SimpleMechanicsObject",
                    staticHandler<SimpleMechanicsObjectConstructor>(), methods, std::size(methods));
}

void linkRenderTarget(Movie& movie)
{
    const NamedHandler methods[] = {
        {"setAdjust", &staticHandler<RenderTargetSetAdjust>()},
    };
    linkNativeClass(movie, "com.orevault.RenderTarget", staticHandler<RenderTargetConstructor>(),
                    methods, std::size(methods));
}

}  // namespace extensions
}  // namespace flash
