// A scripted input platform for the device, pad and mapper tests: devices are
// plain records whose states and answers a test sets, and a log sink that
// keeps the progress log's lines.
#pragma once

#include <glog/logging.h>

#include <deque>
#include <string>
#include <vector>

#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputMapper.h"
#include "framework/PlinthInputPlatform.h"

namespace PlinthTest
{

// One device of the fake platform: what enumeration reports, what each step
// of opening it answers and what reading it gives.
struct FakeInputDevice
{
    Plinth::PFramework::PInputDeviceInstance m_instance;
    bool m_attached = true;
    Plinth::PFramework::PInputResult m_createResult = Plinth::PFramework::kInputOk;
    Plinth::PFramework::PInputResult m_dataFormatResult = Plinth::PFramework::kInputOk;
    Plinth::PFramework::PInputResult m_cooperativeResult = Plinth::PFramework::kInputOk;
    Plinth::PFramework::PInputResult m_readResult = Plinth::PFramework::kInputOk;
    Plinth::PFramework::PInputResult m_pollResult = Plinth::PFramework::kInputOk;
    // Answers of acquire in turn; kInputOk once they run out.
    std::deque<Plinth::PFramework::PInputResult> m_acquireResults;
    int m_acquireCount = 0;
    int m_openCount = 0;
    bool m_xinput = false;
    Plinth::PFramework::PInputMouseState m_mouse = {};
    uint8_t m_keyboard[Plinth::PFramework::kKeyboardStateSize] = {};
    Plinth::PFramework::PInputJoystickState m_joystick = {};
};

struct FakePadSlot
{
    bool m_answers = false;
    Plinth::PFramework::PInputPadState m_state = {};
    uint16_t m_leftSpeed = 0;
    uint16_t m_rightSpeed = 0;
    int m_vibrationCount = 0;
};

class FakeInputPlatform final : public Plinth::PFramework::PInputPlatform
{
public:
    // Adds a device; the reference stays valid.
    FakeInputDevice& addDevice(Plinth::PFramework::PInputDeviceClass deviceClass);
    FakeInputDevice& addMouse() { return addDevice(Plinth::PFramework::PInputDeviceClass::Mouse); }
    FakeInputDevice& addKeyboard()
    {
        return addDevice(Plinth::PFramework::PInputDeviceClass::Keyboard);
    }
    FakeInputDevice& addPad(bool xinput);

    Plinth::PFramework::PInputResult initializeInput() override { return m_initializeResult; }
    void releaseInput() override { ++m_releaseCount; }
    Plinth::PFramework::PInputResult enumerateDevices(
        Plinth::PFramework::PInputDeviceCallback callback, void* context) override;
    Plinth::PFramework::PInputPlatformDevice* createDevice(
        const Plinth::PFramework::PInputGuid& instanceGuid,
        Plinth::PFramework::PInputResult& result) override;
    Plinth::PFramework::PInputResult getDeviceStatus(
        const Plinth::PFramework::PInputGuid& instanceGuid) override;
    bool isXInputDevice(const Plinth::PFramework::PInputDeviceInstance& instance) override;
    bool getCursorPosition(Plinth::PFramework::PInputPoint& position) override;
    bool getWindowRect(Plinth::PFramework::PInputRect& rect) override;
    bool getClientRect(Plinth::PFramework::PInputRect& rect) override;
    uint32_t getWindowStyle() override { return m_style; }
    int32_t getSystemMetric(Plinth::PFramework::PInputSystemMetric metric) override;
    bool getPadState(uint32_t userIndex, Plinth::PFramework::PInputPadState& state) override;
    void setPadVibration(uint32_t userIndex, uint16_t leftSpeed, uint16_t rightSpeed) override;
    void setPadLight(uint32_t, float, float, float) override {}

    FakeInputDevice* find(const Plinth::PFramework::PInputGuid& instanceGuid);

    std::deque<FakeInputDevice> m_devices;
    Plinth::PFramework::PInputResult m_initializeResult = Plinth::PFramework::kInputOk;
    Plinth::PFramework::PInputResult m_enumerateResult = Plinth::PFramework::kInputOk;
    int m_enumerateCount = 0;
    int m_releaseCount = 0;
    FakePadSlot m_padSlots[4];

    // Screen geometry of the absolute mouse: a window at (100, 50) whose
    // client area is 640 x 480, with no frame unless a test gives one.
    Plinth::PFramework::PInputPoint m_cursor = {0, 0};
    Plinth::PFramework::PInputRect m_window = {100, 50, 740, 530};
    Plinth::PFramework::PInputRect m_client = {0, 0, 640, 480};
    bool m_geometryKnown = true;
    uint32_t m_style = 0;
    int32_t m_frameWidth = 4;
    int32_t m_frameHeight = 5;
    int32_t m_captionHeight = 20;
};

// Keeps the progress log's messages while it lives.
class LogCapture final : public google::LogSink
{
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t length) override
    {
        m_lines.push_back({severity, std::string(message, length)});
    }
    bool contains(google::LogSeverity severity, const std::string& text) const;

    std::vector<std::pair<google::LogSeverity, std::string>> m_lines;
};

// Installs a fresh fake platform and registers the input names; at the end
// deletes every device and puts the platform and the back end's statics back.
class InputPlatformScope
{
public:
    InputPlatformScope();
    ~InputPlatformScope();

    FakeInputPlatform m_platform;
};

}  // namespace PlinthTest
