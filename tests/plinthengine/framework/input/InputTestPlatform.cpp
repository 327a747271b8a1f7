/*
 * Implements the scripted fake input platform. Records are appended to a deque, and enumeration
 * reports the attached ones. createDevice wraps a record in a FakePlatformDevice whose calls
 * return that record's scripted results and copy its stored state. Records are found by instance
 * GUID, which is numbered by insertion order. InputPlatformScope installs the platform on
 * construction and, on destruction, terminates input before detaching the platform and resetting
 * back-end statics.
 */
#include "InputTestPlatform.h"

#include <cstring>

namespace PlinthTest
{

using namespace Plinth::PFramework;

namespace
{

// Holds a reference to its record; the deque keeps references valid as later devices are appended.
class FakePlatformDevice final : public PInputPlatformDevice
{
public:
    // m_openCount rises with each wrapper and falls in the destructor, so a test can tell whether
    // every opened device was released.
    explicit FakePlatformDevice(FakeInputDevice& device) : m_device(device)
    {
        ++m_device.m_openCount;
    }
    ~FakePlatformDevice() override { --m_device.m_openCount; }

    PInputResult setDataFormat(PInputDataFormat) override { return m_device.m_dataFormatResult; }
    PInputResult setCooperativeLevel() override { return m_device.m_cooperativeResult; }
    PInputResult setAxisRange(int32_t, int32_t) override { return kInputOk; }
    // Answers are consumed one per call: a queue of {failure, kInputOk} yields failure, then
    // kInputOk, then kInputOk from then on. Every call is counted.
    PInputResult acquire() override
    {
        ++m_device.m_acquireCount;
        if (m_device.m_acquireResults.empty())
        {
            return kInputOk;
        }
        const PInputResult result = m_device.m_acquireResults.front();
        m_device.m_acquireResults.pop_front();
        return result;
    }
    void unacquire() override {}
    PInputResult poll() override { return m_device.m_pollResult; }
    // A negative scripted read result returns without touching the buffer. Otherwise the caller's
    // size bytes are copied from the class's state; the caller's size must not exceed that state.
    PInputResult getDeviceState(void* state, uint32_t size) override
    {
        if (m_device.m_readResult < 0)
        {
            return m_device.m_readResult;
        }
        switch (m_device.m_instance.m_deviceClass)
        {
            case PInputDeviceClass::Mouse:
                std::memcpy(state, &m_device.m_mouse, size);
                break;
            case PInputDeviceClass::Keyboard:
                std::memcpy(state, m_device.m_keyboard, size);
                break;
            // Gamepads and any other class read the joystick state.
            default:
                std::memcpy(state, &m_device.m_joystick, size);
                break;
        }
        return kInputOk;
    }

private:
    FakeInputDevice& m_device;
};

}  // namespace

FakeInputDevice& FakeInputPlatform::addDevice(PInputDeviceClass deviceClass)
{
    FakeInputDevice& device = m_devices.emplace_back();
    device.m_instance.m_deviceClass = deviceClass;
    // The instance GUID numbers devices from 1 in insertion order, so each one is distinct for
    // find. All devices share the same product GUID value.
    device.m_instance.m_instanceGuid.m_data1 = uint32_t(m_devices.size());
    device.m_instance.m_productGuid.m_data1 = 0x028E045E;
    return device;
}

FakeInputDevice& FakeInputPlatform::addPad(bool xinput)
{
    FakeInputDevice& device = addDevice(PInputDeviceClass::Gamepad);
    device.m_xinput = xinput;
    return device;
}

PInputResult FakeInputPlatform::enumerateDevices(PInputDeviceCallback callback, void* context)
{
    ++m_enumerateCount;
    // A negative scripted result fails before any callback, but the call is still counted.
    if (m_enumerateResult < 0)
    {
        return m_enumerateResult;
    }
    for (const FakeInputDevice& device : m_devices)
    {
        // Detached records are skipped here but remain findable, so getDeviceStatus reports them
        // as not attached.
        if (device.m_attached)
        {
            callback(device.m_instance, context);
        }
    }
    return kInputOk;
}

FakeInputDevice* FakeInputPlatform::find(const PInputGuid& instanceGuid)
{
    for (FakeInputDevice& device : m_devices)
    {
        if (device.m_instance.m_instanceGuid == instanceGuid)
        {
            return &device;
        }
    }
    return nullptr;
}

PInputPlatformDevice* FakeInputPlatform::createDevice(const PInputGuid& instanceGuid,
                                                      PInputResult& result)
{
    FakeInputDevice* device = find(instanceGuid);
    // An unknown GUID fails with kInputErrorFail. A negative scripted create result returns null
    // and opens no wrapper. The caller owns the returned wrapper.
    result = device != nullptr ? device->m_createResult : kInputErrorFail;
    return result < 0 ? nullptr : new FakePlatformDevice(*device);
}

PInputResult FakeInputPlatform::getDeviceStatus(const PInputGuid& instanceGuid)
{
    FakeInputDevice* device = find(instanceGuid);
    return device != nullptr && device->m_attached ? kInputOk : kInputNotAttached;
}

bool FakeInputPlatform::isXInputDevice(const PInputDeviceInstance& instance)
{
    FakeInputDevice* device = find(instance.m_instanceGuid);
    return device != nullptr && device->m_xinput;
}

bool FakeInputPlatform::getCursorPosition(PInputPoint& position)
{
    position = m_cursor;
    // The geometry getters fill the output even when m_geometryKnown is false; only the return
    // value reports whether it is usable.
    return m_geometryKnown;
}

bool FakeInputPlatform::getWindowRect(PInputRect& rect)
{
    rect = m_window;
    return m_geometryKnown;
}

bool FakeInputPlatform::getClientRect(PInputRect& rect)
{
    rect = m_client;
    return m_geometryKnown;
}

int32_t FakeInputPlatform::getSystemMetric(PInputSystemMetric metric)
{
    switch (metric)
    {
        case PInputSystemMetric::FrameWidth:
            return m_frameWidth;
        case PInputSystemMetric::FrameHeight:
            return m_frameHeight;
        case PInputSystemMetric::CaptionHeight:
            return m_captionHeight;
    }
    // Metrics not listed read as 0.
    return 0;
}

bool FakeInputPlatform::getPadState(uint32_t userIndex, PInputPadState& state)
{
    // There are four slots; an index of 4 or more, or a slot that does not answer, reports no pad.
    if (userIndex >= 4 || !m_padSlots[userIndex].m_answers)
    {
        return false;
    }
    state = m_padSlots[userIndex].m_state;
    return true;
}

void FakeInputPlatform::setPadVibration(uint32_t userIndex, uint16_t leftSpeed, uint16_t rightSpeed)
{
    // Out-of-range indices are ignored; each in-range call is counted.
    if (userIndex < 4)
    {
        m_padSlots[userIndex].m_leftSpeed = leftSpeed;
        m_padSlots[userIndex].m_rightSpeed = rightSpeed;
        ++m_padSlots[userIndex].m_vibrationCount;
    }
}

bool LogCapture::contains(google::LogSeverity severity, const std::string& text) const
{
    for (const auto& [lineSeverity, line] : m_lines)
    {
        // Matches on the exact severity and a substring of the line.
        if (lineSeverity == severity && line.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

InputPlatformScope::InputPlatformScope()
{
    // Names are registered before the platform is installed.
    RegisterInputSemantics();
    SetInputPlatform(&m_platform);
}

InputPlatformScope::~InputPlatformScope()
{
    // Terminate runs while the fake is still installed, so teardown reaches it. The statics are
    // then cleared so the next test does not inherit pad counts, the device-change flag or the
    // forget-keys query.
    PInput::Terminate();
    SetInputPlatform(nullptr);
    PInputDevicePadXInput::s_padCount = 0;
    PInputWin32::s_devicesChanged = 0;
    PInputDeviceKeyboard::SetForgetKeysQuery(nullptr);
}

}  // namespace PlinthTest
