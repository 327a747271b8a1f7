/*
 * Binds native collision code to three script shape classes and to a _root.CollisionSystem object.
 * Each class's initialize creates native shape data and attaches it as the script object's user
 * data; every other method fetches that data and reports "not initialized" when it is absent.
 * Placing an object registers the data's shape with the CollisionSystem singleton and keeps a
 * reference to the data in a per-handle table until the object is erased or
 * releaseCollisionPlacements runs. Rectangle queries return script arrays of contact objects built
 * by createContact, and compounds walk their children through FindRectangleContactsVisitor.
 */
#include "src/flash/flash_collision.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "PlinthPrint.h"
#include "src/world/world_collision_system.h"

namespace flash
{
namespace extensions
{

using world::CollisionSystem;

namespace
{

// Fetches user data of the given type from a script value; the handlers treat null as "not
// initialized".
template <class Data>
Data* collisionData(const FlashValue& value)
{
    return getUserData<Data>(value);
}

// Attaches data to this in place of any shape data it had; the old data's hold
// by the object ends (placements and compounds keep their own). Native data of
// another class stays, and the new data is given back.
bool attachShapeData(const NativeCall& call, CollisionShapeData* data)
{
    const FlashValue& self = *call.params.pThis;
    ASUserData* old = self.GetUserData();
    // The cast tells shape data apart from user data of any other native class.
    auto* oldShape = dynamic_cast<CollisionShapeData*>(old);
    if (old != nullptr && oldShape == nullptr)
    {
        call.report("'this' carries native data of another class.");
        // On refusal the new data is released here, so callers need not clean up.
        data->Release();
        return false;
    }
    // The new data is attached before the old shape data is released, so calling initialize again
    // replaces the shape in place.
    self.SetUserData(data);
    if (oldShape != nullptr)
    {
        oldShape->Release();
    }
    return true;
}

// The data of placed objects by handle.
std::array<Scaleform::Ptr<CollisionShapeData>, CollisionSystem::kMaxObjects>& placements()
{
    // A function-local static, created on first use. It has one slot per collision-system handle,
    // and each slot holds a reference to the placed object's shape data while the object is
    // placed, even if the script object drops its own.
    static std::array<Scaleform::Ptr<CollisionShapeData>, CollisionSystem::kMaxObjects> held;
    return held;
}

void findRectangleContact(const FunctionHandler::Params& params, const world::CollisionShapeBase&,
                          const world::CollisionContact& contact, int32_t type, float elasticity,
                          bool isTrigger, const FlashValue& array)
{
    // A plain shape adds at most one contact. With none, the array stays empty, so scripts still
    // receive an array.
    if (contact.found)
    {
        array.PushBack(createContact(*params.pMovie, contact.vector, type, elasticity, isTrigger));
    }
}

// The common opening of findRectangleContacts: this, a result, four numbers.
bool readRectangle(NativeCall& call, float rectangle[4])
{
    // Fills rectangle[0..3] in the order x, y, width, height. The first failing check reports, and
    // the caller stops.
    if (!call.requireThis() || !call.requireResult() || !call.requireArgs(4))
    {
        return false;
    }
    const char* names[] = {"x", "y", "width", "height"};
    for (unsigned i = 0; i < 4; ++i)
    {
        if (!call.namedFloat(i, names[i], &rectangle[i]))
        {
            return false;
        }
    }
    return true;
}

// Print levels as int constants, for NativeCall and Print.
constexpr int kWarning = Plinth::PRINT_WARNING;
constexpr int kError = Plinth::PRINT_ERROR;

}  // namespace

// --- Circle ---------------------------------------------------------------

class CircleCollisionShapeInitialize final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CircleCollisionShapeInitialize", "Call");
        float radius = 0.0f;
        int32_t type = 0;
        float elasticity = 0.0f;
        // Arguments are read in the order radius, collisionType, elasticity. The first bad one is
        // reported and nothing is attached.
        if (!call.requireThis() || !call.requireArgs(3) || !call.namedFloat(0, "radius", &radius) ||
            !call.namedInt32(1, "collisionType", &type) ||
            !call.namedFloat(2, "elasticity", &elasticity))
        {
            return;
        }
        auto* data = new CircleCollisionShapeData(radius, type, elasticity);
        if (data == nullptr)
        {
            call.report("failed to allocate data.");
            return;
        }
        attachShapeData(call, data);
    }
};

class CircleCollisionShapeFindRectangleContacts final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CircleCollisionShapeFindRectangleContacts", "Call");
        float r[4];
        if (!readRectangle(call, r))
        {
            return;
        }
        // Checked after readRectangle, so bad arguments are reported first, even on an object that
        // was never initialised.
        auto* data = collisionData<CircleCollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        FlashValue array;
        params.pMovie->CreateArray(&array);
        // The rectangle is tested as given. Only compound children have their offsets subtracted,
        // in the visitor.
        const world::CollisionShapeCircle& circle = data->circle;
        findRectangleContact(params, circle, circle.findRectangleContact(r[0], r[1], r[2], r[3]),
                             circle.type, circle.elasticity, circle.isTrigger(), array);
        *params.pRetVal = array;
    }
};

// One handler body serves circle and hull elasticity; the data class picks the member to write at
// compile time.
template <class Data>
class SetElasticity : public FunctionHandler
{
public:
    explicit SetElasticity(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, m_name, "Call");
        float elasticity = 0.0f;
        if (!call.requireThis() || !call.requireArgs(1) ||
            !call.namedFloat(0, "elasticity", &elasticity))
        {
            return;
        }
        Data* data = collisionData<Data>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        // Circle data keeps its shape in circle and hull data in hull. Only these two data classes
        // instantiate the template.
        if constexpr (std::is_same_v<Data, CircleCollisionShapeData>)
        {
            data->circle.elasticity = elasticity;
        }
        else
        {
            data->hull.elasticity = elasticity;
        }
    }

private:
    const char* m_name;
};

class CircleCollisionShapeSetElasticity final : public SetElasticity<CircleCollisionShapeData>
{
public:
    CircleCollisionShapeSetElasticity() : SetElasticity("CircleCollisionShapeSetElasticity") {}
};

class ConvexHullCollisionShapeSetElasticity final
    : public SetElasticity<ConvexHullCollisionShapeData>
{
public:
    ConvexHullCollisionShapeSetElasticity() : SetElasticity("ConvexHullCollisionShapeSetElasticity")
    {
    }
};

// --- Enabled and trigger flags, shared by the three classes ------------------

enum class ShapeFlag
{
    enabled,
    isTrigger,
};

// Reads the base CollisionShapeData, so one instantiation serves circles, compounds and hulls
// through their common shape pointer.
template <ShapeFlag Flag>
class GetShapeFlag : public FunctionHandler
{
public:
    explicit GetShapeFlag(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, m_name, "Call");
        if (!call.requireThis() || !call.requireResult())
        {
            return;
        }
        auto* data = collisionData<CollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        *params.pRetVal = FlashValue(Flag == ShapeFlag::enabled ? data->shape->enabled()
                                                                : data->shape->isTrigger());
    }

private:
    const char* m_name;
};

template <ShapeFlag Flag>
class SetShapeFlag : public FunctionHandler
{
public:
    explicit SetShapeFlag(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, m_name, "Call");
        if (!call.requireThis() || !call.requireArgs(1, "argument"))
        {
            return;
        }
        // Only a real boolean is accepted; numbers and strings are refused, not converted.
        if (!call.arg(0).IsBool())
        {
            call.report("value for argument 'value' is not a boolean.");
            return;
        }
        auto* data = collisionData<CollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        if constexpr (Flag == ShapeFlag::enabled)
        {
            data->shape->setEnabled(call.arg(0).GetBool());
        }
        else
        {
            data->shape->setIsTrigger(call.arg(0).GetBool());
        }
    }

private:
    const char* m_name;
};

class CollisionShapeGetEnabled final : public GetShapeFlag<ShapeFlag::enabled>
{
public:
    CollisionShapeGetEnabled() : GetShapeFlag("CollisionShapeGetEnabled") {}
};
class CollisionShapeSetEnabled final : public SetShapeFlag<ShapeFlag::enabled>
{
public:
    CollisionShapeSetEnabled() : SetShapeFlag("CollisionShapeSetEnabled") {}
};
class CollisionShapeGetIsTrigger final : public GetShapeFlag<ShapeFlag::isTrigger>
{
public:
    CollisionShapeGetIsTrigger() : GetShapeFlag("CollisionShapeGetIsTrigger") {}
};
class CollisionShapeSetIsTrigger final : public SetShapeFlag<ShapeFlag::isTrigger>
{
public:
    CollisionShapeSetIsTrigger() : SetShapeFlag("CollisionShapeSetIsTrigger") {}
};

// --- Compound ---------------------------------------------------------------

class CompoundCollisionShapeInitialize final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CompoundCollisionShapeInitialize", "Call");
        if (!call.requireThis())
        {
            return;
        }
        // Compound data starts with no children.
        auto* data = new CompoundCollisionShapeData();
        if (data == nullptr)
        {
            call.report("failed to allocate data.");
            return;
        }
        // If 'this' carries another class's data, nothing more is set, m_children included.
        if (!attachShapeData(call, data))
        {
            return;
        }
        FlashValue children;
        // m_children is the script-side list that addChild appends to.
        params.pMovie->CreateArray(&children);
        params.pThis->SetMember("m_children", children);
    }
};

class CompoundCollisionShapeAddChild final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CompoundCollisionShapeAddChild", "Call");
        if (!call.requireThis() || !call.requireArgs(2))
        {
            return;
        }
        call.switchTo("Call()", kError);
        float dx = 0.0f;
        float dy = 0.0f;
        if (!call.namedObject(0, "collisionShape") || !call.namedPoint(1, "offset", &dx, &dy))
        {
            return;
        }
        // The child's index, or -1, reaches the script as a number when a result slot exists.
        const int32_t index = addChild(*params.pThis, call.arg(0), dx, dy);
        if (params.pRetVal != nullptr)
        {
            *params.pRetVal = FlashValue(static_cast<double>(index));
        }
    }

private:
    // FlashCompoundCollisionShape::addChild: the child's index, or -1.
    static int32_t addChild(const FlashValue& self, const FlashValue& child, float dx, float dy)
    {
        auto* compound = collisionData<CompoundCollisionShapeData>(self);
        if (compound == nullptr)
        {
            Plinth::Print(kWarning,
                          "FlashCompoundCollisionShape::addChild: 'this' does not have "
                          "collision data.\n");
            return -1;
        }
        auto* childData = collisionData<CollisionShapeData>(child);
        if (childData == nullptr)
        {
            Plinth::Print(kWarning,
                          "FlashCompoundCollisionShape::addChild: 'childObject' does "
                          "not have collision data.\n");
            return -1;
        }
        // The compound gives a negative index when it refuses the child, and then nothing is
        // recorded.
        const int32_t index = compound->compound.addChild(childData->shape, dx, dy);
        if (index >= 0)
        {
            // The child's data is recorded at the same index the compound gave its shape.
            compound->children[index] = childData;
            FlashValue children;
            self.GetMember("m_children", &children);
            // Appends the script object itself to the m_children array that initialize created.
            children.PushBack(child);
        }
        return index;
    }
};

class CompoundCollisionShapeSetChildOffset final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CompoundCollisionShapeSetChildOffset", "Call");
        if (!call.requireThis() || !call.requireArgs(2))
        {
            return;
        }
        call.switchTo("Call()", kError);
        int32_t index = 0;
        float dx = 0.0f;
        float dy = 0.0f;
        if (!call.namedInt32(0, "childIndex", &index) || !call.namedPoint(1, "offset", &dx, &dy))
        {
            return;
        }
        auto* data = collisionData<CompoundCollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            Plinth::Print(kWarning,
                          "CompoundCollisionShapeSetChildOffset::Call: not initialized.\n");
            return;
        }
        // Refuses, with a warning, an index that names no child.
        data->compound.setChildOffset(index, dx, dy);
    }
};

class CompoundCollisionShapeFindRectangleContacts final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "CompoundCollisionShapeFindRectangleContacts", "Call");
        float r[4];
        if (!readRectangle(call, r))
        {
            return;
        }
        auto* data = collisionData<CompoundCollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        FlashValue array;
        params.pMovie->CreateArray(&array);
        // The visitor adds one contact for each enabled child that touches the rectangle. accept
        // starts at offset 0,0, so child offsets are taken from the compound's own origin.
        FindRectangleContactsVisitor visitor(*params.pMovie, array, r[0], r[1], r[2], r[3]);
        data->compound.accept(visitor, 0.0f, 0.0f);
        *params.pRetVal = array;
    }
};

// --- Convex hull ------------------------------------------------------------

class ConvexHullCollisionShapeInitialize final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "ConvexHullCollisionShapeInitialize", "Call");
        int32_t type = 0;
        float elasticity = 0.0f;
        if (!call.requireThis() || !call.requireArgs(3))
        {
            return;
        }
        // vertices is checked before the scalars; a non-array stops here with nothing created.
        if (!call.arg(0).IsArray())
        {
            call.report("value for argument 'vertices' is not an array.");
            return;
        }
        if (!call.namedInt32(1, "collisionType", &type) ||
            !call.namedFloat(2, "elasticity", &elasticity))
        {
            return;
        }
        auto* data = new ConvexHullCollisionShapeData();
        if (data == nullptr)
        {
            call.report("failed to allocate data.");
            return;
        }
        // reset sets the type and elasticity before any vertex is added.
        data->hull.reset(type, elasticity);
        const FlashValue& vertices = call.arg(0);
        const unsigned size = vertices.GetArraySize();
        for (unsigned i = 0; i < size; ++i)
        {
            FlashValue element;
            vertices.GetElement(i, &element);
            if (!element.IsObject())
            {
                call.report("'vertices' element %u is not an object.", i);
                // A bad element is reported and skipped; the hull is still built from the good
                // ones.
                continue;
            }
            double x = 0.0;
            double y = 0.0;
            if (!getNumberMember(element, "x", &x) || !getNumberMember(element, "y", &y))
            {
                call.report("'vertices' element %u is missing 'x' and/or 'y' members.", i);
                continue;
            }
            // Written as a negated <= so that NaN, which fails every comparison, is refused along
            // with infinities and doubles too large for float. For example, x = 1e39 exceeds
            // FLT_MAX and is reported rather than cast.
            if (!(std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX))
            {
                call.report("'vertices' element %u has a coordinate that is not a finite number.",
                            i);
                continue;
            }
            // Past 64 vertices the hull drops them and finalize warns.
            data->hull.addVertex(static_cast<float>(x), static_cast<float>(y));
        }
        // finalize runs once after the loop, even when no vertex was accepted.
        data->hull.finalize();
        // Attached only once complete, so the script object never carries a half-built hull.
        attachShapeData(call, data);
    }
};

class ConvexHullCollisionShapeFindRectangleContacts final : public FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        flash::NativeCall call(params, "ConvexHullCollisionShapeFindRectangleContacts", "Call");
        float r[4];
        if (!readRectangle(call, r))
        {
            return;
        }
        auto* data = collisionData<ConvexHullCollisionShapeData>(*params.pThis);
        if (data == nullptr)
        {
            call.report("not initialized.");
            return;
        }
        FlashValue array;
        params.pMovie->CreateArray(&array);
        const world::CollisionShapeConvexHull& hull = data->hull;
        findRectangleContact(params, hull, hull.findRectangleContact(r[0], r[1], r[2], r[3]),
                             hull.type, hull.elasticity, hull.isTrigger(), array);
        *params.pRetVal = array;
    }
};

// --- _root.CollisionSystem --------------------------------------------------

}  // namespace extensions
}  // namespace flash

class FlashAddCollisionObjectExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash::extensions;
        flash::NativeCall call(params, "FlashAddCollisionObjectExtension", "Call()", kError);
        float x = 0.0f;
        float y = 0.0f;
        // The shape must be an object; position is read as a point.
        if (!call.requireArgs(2) || !call.namedObject(0, "collisionShape") ||
            !call.namedPoint(1, "position", &x, &y))
        {
            return;
        }
        auto* data = collisionData<CollisionShapeData>(call.arg(0));
        if (data == nullptr)
        {
            call.report("value for argument 'collisionShape' does not have collision data.");
            return;
        }
        // The collision system takes the data's shape. The handle it returns is a slot index,
        // negative when it refuses.
        const int32_t handle = CollisionSystem::instance().addObject(data->shape, x, y);
        if (handle >= 0)
        {
            // The reference in the handle's slot keeps the data held while it is placed; a later
            // add that gets the same handle overwrites it.
            placements()[static_cast<std::size_t>(handle)] = data;
        }
        // The handle, negative ones included, is returned as a number when the caller asked for a
        // result.
        if (params.pRetVal != nullptr)
        {
            *params.pRetVal = ::FlashValue(static_cast<double>(handle));
        }
    }
};

class FlashEraseCollisionObjectExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash::extensions;
        flash::NativeCall call(params, "FlashEraseCollisionObjectExtension", "Call()", kError);
        int32_t handle = 0;
        if (!call.requireArgs(1) || !call.namedInt32(0, "id", &handle, "an"))
        {
            return;
        }
        // A handle that is not live is refused there with an error.
        if (CollisionSystem::instance().eraseObject(handle))
        {
            // Reached only when the erase succeeded, and then the slot's reference is dropped.
            placements()[static_cast<std::size_t>(handle)].Clear();
        }
    }
};

class FlashSetCollisionObjectPositionExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash::extensions;
        flash::NativeCall call(params, "FlashSetCollisionObjectPositionExtension", "Call()",
                               kError);
        int32_t handle = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (!call.requireArgs(2) || !call.namedInt32(0, "id", &handle, "an") ||
            !call.namedPoint(1, "position", &x, &y))
        {
            return;
        }
        // Only the position changes; the held data is untouched.
        CollisionSystem::instance().setObjectPosition(handle, x, y);
    }
};

class FlashGroundQueryExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        using namespace flash::extensions;
        // Without a result slot the answer has nowhere to go, so the query is skipped before any
        // argument is checked or reported.
        if (params.pRetVal == nullptr)
        {
            return;
        }
        flash::NativeCall call(params, "FlashGroundQueryExtension", "Call()");
        float x = 0.0f;
        float y = 0.0f;
        float radius = 0.0f;
        if (!call.requireArgs(4) || !call.namedFloat(0, "x", &x) || !call.namedFloat(1, "y", &y) ||
            !call.namedFloat(2, "radius", &radius))
        {
            return;
        }
        if (!call.arg(3).IsBool())
        {
            call.report("value for argument 'fallThrough' is not a boolean.");
            return;
        }
        // x, y and radius come from the script; the other constructor values are fixed here.
        world::CollisionQuery query(x, y, 0.0f, 2.0f, 0.0f, 2.0f, radius);
        // fallThrough is passed straight to the sweep, and the script receives only whether
        // anything was hit.
        CollisionSystem::instance().sweep(query, call.arg(3).GetBool());
        *params.pRetVal = ::FlashValue(query.hasHit());
    }
};

// The handlers that no link publishes: the fixed shapes are the collision
// system's own. Their arguments are checked all the same.
namespace
{

bool readNumbers(const flash::NativeCall& call, unsigned count, float* out)
{
    // Stops at the first argument that cannot be read as a float.
    if (!call.requireArgs(count))
    {
        return false;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        if (!call.floatNumber(i, &out[i]))
        {
            return false;
        }
    }
    return true;
}

void answerHandle(const flash::FunctionHandler::Params& params, int32_t handle)
{
    if (params.pRetVal != nullptr)
    {
        *params.pRetVal = ::FlashValue(static_cast<double>(handle));
    }
}

// Truncates toward zero: 3.7 gives 3 and -3.7 gives -3. NaN, and numbers outside the compared
// range, give 0, so the cast is never applied to them.
int32_t typeOf(float number)
{
    return number > -2147483649.0f && number < 2147483648.0f ? static_cast<int32_t>(number) : 0;
}

}  // namespace

class FlashAddCollisionCircleExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        float a[5];
        // The NativeCall temporary lives only while readNumbers runs; argument problems are
        // reported through it.
        if (readNumbers(flash::NativeCall(params, "FlashAddCollisionCircleExtension", "Call"), 5,
                        a))
        {
            // The fourth number is converted by typeOf, the others pass as floats, and the new
            // handle is answered.
            answerHandle(params, world::CollisionSystem::instance().addCircle(a[0], a[1], a[2],
                                                                              typeOf(a[3]), a[4]));
        }
    }
};
class FlashAddCollisionGroundPlaneExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        float a[3];
        if (readNumbers(flash::NativeCall(params, "FlashAddCollisionGroundPlaneExtension", "Call"),
                        3, a))
        {
            // The second number is converted by typeOf; the first and third pass as floats.
            answerHandle(params, world::CollisionSystem::instance().addGroundPlane(
                                     a[0], typeOf(a[1]), a[2]));
        }
    }
};
class FlashAddCollisionSegmentExtension final : public flash::FunctionHandler
{
public:
    void Call(const Params& params) override
    {
        float a[6];
        if (readNumbers(flash::NativeCall(params, "FlashAddCollisionSegmentExtension", "Call"), 6,
                        a))
        {
            // The fifth number is converted by typeOf; the rest pass as floats.
            answerHandle(params, world::CollisionSystem::instance().addSegment(
                                     a[0], a[1], a[2], a[3], typeOf(a[4]), a[5]));
        }
    }
};

// The erase function is a template argument, so each fixed-shape kind gets its own handler class
// with the same argument check.
template <bool (world::CollisionSystem::*Erase)(int32_t)>
class EraseFixedShape : public flash::FunctionHandler
{
public:
    explicit EraseFixedShape(const char* name) : m_name(name) {}
    void Call(const Params& params) override
    {
        float handle = 0.0f;
        // The handle is read as a float and converted by typeOf, so 2.9 erases handle 2; the erase
        // result is not passed back to the script.
        if (readNumbers(flash::NativeCall(params, m_name, "Call"), 1, &handle))
        {
            (world::CollisionSystem::instance().*Erase)(typeOf(handle));
        }
    }

private:
    const char* m_name;
};
class FlashEraseCollisionCircleExtension final
    : public EraseFixedShape<&world::CollisionSystem::eraseCircle>
{
public:
    FlashEraseCollisionCircleExtension() : EraseFixedShape("FlashEraseCollisionCircleExtension") {}
};
class FlashEraseCollisionGroundPlaneExtension final
    : public EraseFixedShape<&world::CollisionSystem::eraseGroundPlane>
{
public:
    FlashEraseCollisionGroundPlaneExtension()
        : EraseFixedShape("FlashEraseCollisionGroundPlaneExtension")
    {
    }
};
class FlashEraseCollisionSegmentExtension final
    : public EraseFixedShape<&world::CollisionSystem::eraseSegment>
{
public:
    FlashEraseCollisionSegmentExtension() : EraseFixedShape("FlashEraseCollisionSegmentExtension")
    {
    }
};

namespace flash
{
namespace extensions
{

void FindRectangleContactsVisitor::visitConvexHull(const world::CollisionShapeConvexHull& hull,
                                                   float x, float y)
{
    // Disabled children add no contact.
    if (!hull.enabled())
    {
        return;
    }
    // The rectangle is moved into the child's frame instead of moving the child. With the
    // rectangle at x 10 and the child at offset 4, the hull is tested against x 6.
    const world::CollisionContact contact =
        hull.findRectangleContact(m_x - x, m_y - y, m_width, m_height);
    if (contact.found)
    {
        m_array.PushBack(
            createContact(m_movie, contact.vector, hull.type, hull.elasticity, hull.isTrigger()));
    }
}

void FindRectangleContactsVisitor::visitCircle(const world::CollisionShapeCircle& circle, float x,
                                               float y)
{
    if (!circle.enabled())
    {
        return;
    }
    // The same shift as for hulls: the rectangle's origin minus the child's offset.
    const world::CollisionContact contact =
        circle.findRectangleContact(m_x - x, m_y - y, m_width, m_height);
    if (contact.found)
    {
        m_array.PushBack(createContact(m_movie, contact.vector, circle.type, circle.elasticity,
                                       circle.isTrigger()));
    }
}

FlashValue createContact(Movie& movie, world::Vector2 vector, int32_t collisionType,
                         float elasticity, bool isTrigger)
{
    // Each contact is a fresh plain object with five members; numbers are stored as doubles.
    FlashValue contact;
    movie.CreateObject(&contact);
    contact.SetMember("x", FlashValue(static_cast<double>(vector.x)));
    contact.SetMember("y", FlashValue(static_cast<double>(vector.y)));
    contact.SetMember("collisionType", FlashValue(static_cast<double>(collisionType)));
    contact.SetMember("elasticity", FlashValue(static_cast<double>(elasticity)));
    contact.SetMember("isTrigger", FlashValue(isTrigger));
    return contact;
}

void linkCollisionExtensions(Movie& movie)
{
    FlashValue system;
    movie.CreateObject(&system);
    setFunction(movie, system, "addObject", staticHandler<FlashAddCollisionObjectExtension>());
    setFunction(movie, system, "eraseObject", staticHandler<FlashEraseCollisionObjectExtension>());
    setFunction(movie, system, "setObjectPosition",
                staticHandler<FlashSetCollisionObjectPositionExtension>());
    setFunction(movie, system, "groundQuery", staticHandler<FlashGroundQueryExtension>());
    // The system object becomes a global only after its four functions are set.
    movie.SetVariable("_root.CollisionSystem", system, Movie::SV_Normal);

    // Each table pairs script method names with shared handler singletons; the four flag handlers
    // appear in all three tables.
    const NamedHandler circle[] = {
        {"initialize", &staticHandler<CircleCollisionShapeInitialize>()},
        {"findRectangleContacts", &staticHandler<CircleCollisionShapeFindRectangleContacts>()},
        {"setElasticity", &staticHandler<CircleCollisionShapeSetElasticity>()},
        {"enabled", &staticHandler<CollisionShapeGetEnabled>()},
        {"setEnabled", &staticHandler<CollisionShapeSetEnabled>()},
        {"isTrigger", &staticHandler<CollisionShapeGetIsTrigger>()},
        {"setIsTrigger", &staticHandler<CollisionShapeSetIsTrigger>()},
    };
    const NamedHandler compound[] = {
        {"initialize", &staticHandler<CompoundCollisionShapeInitialize>()},
        {"addChild", &staticHandler<CompoundCollisionShapeAddChild>()},
        {"setChildOffset", &staticHandler<CompoundCollisionShapeSetChildOffset>()},
        {"findRectangleContacts", &staticHandler<CompoundCollisionShapeFindRectangleContacts>()},
        {"enabled", &staticHandler<CollisionShapeGetEnabled>()},
        {"setEnabled", &staticHandler<CollisionShapeSetEnabled>()},
        {"isTrigger", &staticHandler<CollisionShapeGetIsTrigger>()},
        {"setIsTrigger", &staticHandler<CollisionShapeSetIsTrigger>()},
    };
    const NamedHandler hull[] = {
        {"initialize", &staticHandler<ConvexHullCollisionShapeInitialize>()},
        {"findRectangleContacts", &staticHandler<ConvexHullCollisionShapeFindRectangleContacts>()},
        {"setElasticity", &staticHandler<ConvexHullCollisionShapeSetElasticity>()},
        {"enabled", &staticHandler<CollisionShapeGetEnabled>()},
        {"setEnabled", &staticHandler<CollisionShapeSetEnabled>()},
        {"isTrigger", &staticHandler<CollisionShapeGetIsTrigger>()},
        {"setIsTrigger", &staticHandler<CollisionShapeSetIsTrigger>()},
    };
    linkMovieDefinedClass(movie, "com.orevault.collision.CircleCollisionShape", circle,
                          std::size(circle));
    linkMovieDefinedClass(movie, "com.orevault.collision.CompoundCollisionShape", compound,
                          std::size(compound));
    linkMovieDefinedClass(movie, "com.orevault.collision.ConvexHullCollisionShape", hull,
                          std::size(hull));
}

void releaseCollisionPlacements()
{
    CollisionSystem& system = CollisionSystem::instance();
    auto& held = placements();
    for (std::size_t handle = 0; handle < held.size(); ++handle)
    {
        // Empty slots are skipped.
        if (!held[handle])
        {
            continue;
        }
        const world::CollisionObject* object = system.findObject(static_cast<int32_t>(handle));
        // The object is erased only if the live object at this handle still uses this data's
        // shape; an object with another shape there is left alone.
        if (object != nullptr && object->shape == held[handle]->shape)
        {
            system.eraseObject(static_cast<int32_t>(handle));
        }
        // Every held reference is dropped, whether or not an object was erased.
        held[handle].Clear();
    }
}

void createDate(Movie& movie, FlashValue* value, int64_t seconds)
{
    // Converts seconds to milliseconds: 90 gives 90000.0.
    const FlashValue milliseconds(static_cast<double>(seconds) * 1000.0);
    // Calls the script Date constructor with that one argument.
    movie.CreateObject(value, "Date", &milliseconds, 1);
}

}  // namespace extensions
}  // namespace flash
