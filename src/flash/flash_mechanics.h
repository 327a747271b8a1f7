// Simple mechanics objects: native data on the game movie's
// com.orevault.SimpleMechanicsObject instances that move a movie clip by
// constant acceleration, one step per game update, while enabled in the one
// global registry. Also com.orevault.RenderTarget, whose methods only check
// their arguments. Stands on the native class pattern. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "src/flash/flash_native_class.h"

namespace flash
{
namespace extensions
{

class SimpleMechanicsObjectRegistry;

class SimpleMechanicsObject final : public ASUserData
{
public:
    // The object is gone: out of its registry, and the object's reference ends.
    void OnDestroy(Movie*, void*) override;

    // Registers the object (leaving any other registry first); a full registry
    // leaves it out with handle -1.
    void enable(SimpleMechanicsObjectRegistry& target);
    // Leaves its registry, if it is in one.
    void disable();

    float positionX = 0.0f;
    float positionY = 0.0f;
    float velocityX = 0.0f;  // per step
    float velocityY = 0.0f;
    float accelerationX = 0.0f;  // per step squared
    float accelerationY = 0.0f;
    float rotation = 0.0f;  // degrees, as the clip's "_rotation"
    float angularAcceleration = 0.0f;
    float angularVelocity = 0.0f;
    // Bound only when it refers to an object.
    FlashValue movieClip;
    SimpleMechanicsObjectRegistry* registry = nullptr;
    int32_t handle = -1;

private:
    ~SimpleMechanicsObject() override;
};

// At most 4,096 objects, packed; adding and removing take constant time and
// allocate nothing.
class SimpleMechanicsObjectRegistry
{
public:
    static constexpr int32_t kCapacity = 4096;

    SimpleMechanicsObjectRegistry();
    SimpleMechanicsObjectRegistry(const SimpleMechanicsObjectRegistry&) = delete;
    SimpleMechanicsObjectRegistry& operator=(const SimpleMechanicsObjectRegistry&) = delete;

    // The new handle, or -1 when full.
    int32_t add(SimpleMechanicsObject* object);
    // The last object moves into the removed one's place. False for a handle
    // that is not in use. The caller clears the object's registry reference.
    bool remove(int32_t handle);
    // Integrates every object whose clip is bound and writes the clip's "_x",
    // "_y" and "_rotation".
    void step();

    int32_t count() const { return m_count; }
    SimpleMechanicsObject* objectAt(int32_t index) const { return m_objects[index]; }

private:
    std::array<SimpleMechanicsObject*, kCapacity> m_objects;
    // Used handle: its index in m_objects; free handle: the next free one.
    std::array<int32_t, kCapacity> m_slotOfHandle;
    std::array<int32_t, kCapacity> m_handleOfSlot;
    int32_t m_count = 0;
    int32_t m_freeHead = 0;
};

// The registry the game steps.
SimpleMechanicsObjectRegistry& globalMechanicsRegistry();
void stepSimpleMechanicsObjects();

void linkSimpleMechanicsObject(Movie& movie);
void linkRenderTarget(Movie& movie);

}  // namespace extensions
}  // namespace flash
