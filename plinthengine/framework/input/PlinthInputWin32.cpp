/*
 * Opens input devices through the platform layer and keeps them polled. Initialize starts the
 * platform input and enumerates devices once: mice and keyboards are opened through OpenDevice,
 * and pad-class devices go to createPad. Update re-enumerates, for pads only, when
 * s_devicesChanged is nonzero, then polls every device in PInputDevice's list. createPad skips a
 * GUID already held by a pad, gives the first four XInput products XInput pads, and opens any
 * other pad as a DirectInput pad. Terminate unlinks and deletes every listed device, then releases
 * the platform input.
 */
#include <glog/logging.h>

#include <ios>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "framework/PlinthInputDevice.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\Win32\\PlinthFrameworkInputWin32";
// XInput user indices run from 0 to 3.
constexpr uint32_t kMaximumXInputPadCount = 4;
// DirectInput pad axes are asked to span -255 to 255.
constexpr int32_t kPadAxisRange = 255;

// The progress log's text for a platform result: its bits in hexadecimal.
struct PHexResult
{
    // Wrapping the result lets operator<< print it in hexadecimal without changing how other
    // values are printed.
    PInputResult m_result;
};

std::ostream& operator<<(std::ostream& stream, PHexResult value)
{
    // Resets the stream to decimal so numbers logged later on the same stream are unaffected.
    return stream << std::hex << uint32_t(value.m_result) << std::dec;
}

bool IsPadClass(PInputDeviceClass deviceClass)
{
    return deviceClass == PInputDeviceClass::Joystick ||
           deviceClass == PInputDeviceClass::Gamepad ||
           deviceClass == PInputDeviceClass::FirstPerson;
}

// Opens a mouse or keyboard for reading in the given format; null (with the
// failure logged) when a step fails.
PInputPlatformDevice* OpenDevice(const PInputDeviceInstance& instance, const char* kind,
                                 PInputDataFormat format)
{
    PInputPlatform& platform = GetInputPlatform();
    LOG(INFO) << "Creating device handle for " << kind << " input.";
    // Initialised so the log prints a defined value even if createDevice leaves it untouched.
    PInputResult result = kInputOk;
    PInputPlatformDevice* device = platform.createDevice(instance.m_instanceGuid, result);
    if (device == nullptr)
    {
        LOG(WARNING) << "  failed with result 0x" << PHexResult{result};
        return nullptr;
    }
    LOG(INFO) << "Setting data format for " << kind << " input.";
    result = device->setDataFormat(format);
    // Any negative result counts as failure.
    if (result < 0)
    {
        LOG(WARNING) << "  failed with result 0x" << PHexResult{result};
        // Deleted on each failure after creation, so the caller receives null and no partly
        // configured device is left.
        delete device;
        return nullptr;
    }
    LOG(INFO) << "Setting cooperative level for " << kind << " input.";
    result = device->setCooperativeLevel();
    // Only a platform that cannot share the device counts as failing here.
    if (result == kInputErrorNotImplemented)
    {
        LOG(WARNING) << "  failed with result 0x" << PHexResult{result};
        delete device;
        return nullptr;
    }
    LOG(INFO) << "Acquiring device for " << kind << " input.";
    device->acquire();
    return device;
}

// Start-up enumeration callback; the context pointer is unused. Mice and keyboards are opened only
// on this path, because the arrival path handles pads alone.
void CreateStartUpDevice(const PInputDeviceInstance& instance, void*)
{
    switch (instance.m_deviceClass)
    {
        case PInputDeviceClass::Mouse:
            if (PInputPlatformDevice* device =
                    OpenDevice(instance, "mouse", PInputDataFormat::Mouse))
            {
                new PInputDeviceMouse(device);
            }
            break;
        case PInputDeviceClass::Keyboard:
            if (PInputPlatformDevice* device =
                    OpenDevice(instance, "keyboard", PInputDataFormat::Keyboard))
            {
                new PInputDeviceKeyboard(device);
            }
            break;
        default:
            if (IsPadClass(instance.m_deviceClass))
            {
                PInputWin32::createPad(instance);
            }
            break;
    }
}

void CreateArrivedPad(const PInputDeviceInstance& instance, void*)
{
    if (IsPadClass(instance.m_deviceClass))
    {
        PInputWin32::createPad(instance);
    }
}

}  // namespace

// Nonzero tells Update to re-enumerate before polling.
uint8_t PInputWin32::s_devicesChanged = 0;

PResult PInputWin32::Initialize()
{
    PInputPlatform& platform = GetInputPlatform();
    LOG(INFO) << "Initializing input.";
    PInputResult result = platform.initializeInput();
    if (result < 0)
    {
        LOG(WARNING) << "  DirectInput8Create failed with error 0x" << PHexResult{result};
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PInputWin32::Initialize",
                            "PInputWin32::Initialize(): DirectInput8Create failed.");
        return PE_UNKNOWN_ERROR;
    }
    result = platform.enumerateDevices(CreateStartUpDevice, nullptr);
    if (result < 0)
    {
        LOG(WARNING) << "  Failed to enumerate devices, error 0x" << PHexResult{result};
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PInputWin32::Initialize",
                            "PInputWin32::Initialize(): EnumDevices failed.");
        return PE_UNKNOWN_ERROR;
    }
    return PE_NO_ERROR;
}

PResult PInputWin32::Update()
{
    if (s_devicesChanged != 0)
    {
        // Cleared before enumerating, so a failed pass is not retried until the flag is set again.
        s_devicesChanged = 0;
        if (GetInputPlatform().enumerateDevices(CreateArrivedPad, nullptr) < 0)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PFramework::PInputWin32::Update",
                                "PInputWin32::Initialize(): EnumDevices failed.");
            return PE_UNKNOWN_ERROR;
        }
    }
    PSimpleDoubleList<PInputDevice>& devices = PInputDevice::GetDeviceList();
    // Every listed device is polled on each Update, including any pad just created.
    for (auto* element = devices.first(); element != devices.end(); element = element->next())
    {
        element->get()->poll();
    }
    return PE_NO_ERROR;
}

void PInputWin32::createPad(const PInputDeviceInstance& instance)
{
    // Every pad is looked at, not only the mapper's 18: a device past them
    // would otherwise become one more pad at each arrival of any device.
    PSimpleDoubleList<PInputDevice>& devices = PInputDevice::GetDeviceList();
    // A pad whose instance GUID matches is already open, so a re-enumeration creates nothing for
    // it.
    for (auto* element = devices.first(); element != devices.end(); element = element->next())
    {
        const PInputDevice* device = element->get();
        if (device->getType() == PINPUT_DEVICE_PAD &&
            static_cast<const PInputDevicePad*>(device)->m_deviceInstance.m_instanceGuid ==
                instance.m_instanceGuid)
        {
            return;
        }
    }

    // The XInput path opens no platform device here, unlike the DirectInput path below.
    if (isXInputProduct(instance))
    {
        // The user index is the order of discovery among XInput-class devices;
        // a fifth one is counted but gets no pad.
        if (PInputDevicePadXInput::s_padCount < kMaximumXInputPadCount)
        {
            Print(PRINT_INFORMATION, "Creating new XInput Device: %d\n",
                  int(instance.m_instanceGuid.m_data1));
            // The index is the count before the increment. The first XInput device gets 0; the
            // fifth sees a count of 4, gets no pad, and leaves the count at 5.
            new PInputDevicePadXInput(PInputDevicePadXInput::s_padCount, instance);
        }
        // Never decremented here, so indices are not reused within a run.
        ++PInputDevicePadXInput::s_padCount;
        return;
    }

    Print(PRINT_INFORMATION, "Creating new DirectInput Device\n");
    PInputResult result = kInputOk;
    // A DirectInput pad that fails to open is dropped without logging, unlike OpenDevice.
    PInputPlatformDevice* device = GetInputPlatform().createDevice(instance.m_instanceGuid, result);
    if (device == nullptr)
    {
        return;
    }
    // Uses the same acceptance rules as OpenDevice: a negative format result, or a cooperative
    // level that is not implemented, rejects the device.
    if (device->setDataFormat(PInputDataFormat::Joystick) < 0 ||
        device->setCooperativeLevel() == kInputErrorNotImplemented)
    {
        delete device;
        return;
    }
    // A refused range leaves the axes as the device has them.
    device->setAxisRange(-kPadAxisRange, kPadAxisRange);
    device->acquire();
    new PInputDevicePadDirectInput(device, instance);
}

bool PInputWin32::isXInputProduct(const PInputDeviceInstance& instance)
{
    return GetInputPlatform().isXInputDevice(instance);
}

PResult PInput::Terminate()
{
    // Each device is unlinked before it is deleted, so the list never holds a freed element, and
    // the loop always takes the first one until the list is empty.
    PSimpleDoubleList<PInputDevice>& devices = PInputDevice::GetDeviceList();
    while (!devices.isEmpty())
    {
        PInputDevice* device = devices.first()->get();
        device->unlink();
        delete device;
    }
    // Released only after every device opened from it has been deleted.
    GetInputPlatform().releaseInput();
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
