// The input mapper: named input actions over the input devices, each the
// strongest of its sources, and the per-frame state the sources and the game
// read (the first mouse, the pads, the keyboards, logical key and button
// states, an activity flag). Stands on the devices and the input sources.
// Main thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputSource.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PFramework
{

constexpr uint32_t kMapperPadCount = 18;
constexpr uint32_t kMapperKeyboardCount = 7;
// The dead zone the mapper gives every stick control it binds.
constexpr float kStickDeadZone = 0.1f;
// Mouse movement to source value.
constexpr float kMouseDeltaScale = 0.05f;

// A named action with the sources it reads, all owned.
class PInputAction : public PBase
{
public:
    // Copies the name (a null name stays null).
    explicit PInputAction(const char* name);
    PInputAction(const PInputAction&) = delete;
    PInputAction& operator=(const PInputAction&) = delete;
    // Deletes every source.
    virtual ~PInputAction();

    // The index-th source; null past the last one.
    PBase* getInputAt(uint32_t index) const;
    // The class of the index-th source; null past the last one.
    PClassDescriptor* getInputType(uint32_t index) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_name;
    PArray<PInputSource*> m_inputSources;
    uint32_t m_arraySize = 0;
};

class PInputMapper : public PBase
{
public:
    PInputMapper() = default;
    // Owns its actions, so it is neither copied nor assigned.
    PInputMapper(const PInputMapper&) = delete;
    PInputMapper& operator=(const PInputMapper&) = delete;
    ~PInputMapper();

    // Binds the first mouse's controls, attaches the pads and takes the
    // keyboards. After the devices exist.
    void initialize();
    // Attaches the pads that appeared since the last call.
    void attachPads();
    // Once per frame before the frame function: mouse and activity.
    void poll();
    // Once per frame inside the frame function: logical key and button
    // states follow the live ones where those changed.
    void update();
    // Deletes the actions and releases every binding; before the devices go.
    void terminate();

    // Adds a copy of the source to the action of that name (the last one of
    // that name), created when there is none. The caller keeps its source.
    // Null when a new action cannot be stored (out of memory, reported).
    PInputAction* addInput(const char* name, const PInputSource* source);
    void clearInputActions();
    // The signed value of largest magnitude among the action's sources, the
    // earlier on a tie; 0 for no action.
    float getActionValue(const PInputAction* action) const;
    // The value of the first action of exactly that name; 0 when none.
    float getInput(const char* name) const;
    float getSourceValue(const PInputSource* source) const;

    // The logical states; false for slots, ids or indices out of range.
    bool isKeyDown(int32_t keyId, uint32_t keyboardIndex) const;
    bool isJoypadButtonDown(int32_t buttonId, uint32_t padIndex) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<PInputAction*> m_inputActions;
    uint32_t m_arraySize = 0;
    // The first mouse's controls of x, y, left, middle and right; null
    // without a mouse.
    PInputControl* m_mouseControls[PInputDeviceMouse::kControlCount] = {};
    PInputDevicePad* m_pads[kMapperPadCount] = {};
    PInputDeviceKeyboard* m_keyboards[kMapperKeyboardCount] = {};
    PInputDeviceMouse* m_mouse = nullptr;
    uint8_t m_leftDown = 0;
    uint8_t m_rightDown = 0;
    uint8_t m_middleDown = 0;
    // 1: x and y are the cursor in the window's client area; 0: accumulated
    // movement.
    uint8_t m_absolute = 1;
    // Set by a poll that saw the mouse move or the first pad used.
    uint8_t m_activity = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_dx = 0;
    int32_t m_dy = 0;

private:
    // The mapper's byte of mouse button 11, 12 or 13; false for other ids.
    bool isMouseButtonDown(int32_t buttonId) const;
};

// Declares the mapper, action and source classes and registers their
// descriptors; the application does it before the engine starts.
void DeclareInputClasses();

}  // namespace Plinth::PFramework
