/*
 * Base of the input devices. Each device adds itself to one shared list when it is constructed,
 * and FindDevice looks devices up there by type and ordinal. A control is attached with a pointer
 * to the byte or integer its device updates. The base poll copies that source into each attached
 * control, scaling axes and applying the dead zone. Derived devices refresh their raw state, call
 * the base poll, and call reacquire when a platform read fails.
 */
#include "framework/PlinthInputDevice.h"

#include "PlinthThreadRules.h"

#include <cmath>

namespace Plinth::PFramework
{

// Takes the control out of its device's list and clears its device and both sources, so later
// polls no longer write to it.
void PInputControl::unbind()
{
    unlink();
    m_device = nullptr;
    m_buttonSource = nullptr;
    m_axisSource = nullptr;
}

PInputDevice::PInputDevice()
{
    GetDeviceList().pushBack(this);
}

PInputDevice::~PInputDevice()
{
    // The device owns its platform device: the platform device is unacquired before it is deleted.
    if (m_platformDevice != nullptr)
    {
        m_platformDevice->unacquire();
        delete m_platformDevice;
    }
}

PSimpleDoubleList<PInputDevice>& PInputDevice::GetDeviceList()
{
    static PSimpleDoubleList<PInputDevice> s_devices;
    return s_devices;
}

// index counts only devices of the given type, in list order. Example: with a pad, a keyboard and
// a pad listed, type pad with index 1 returns the second pad. It returns null when there are fewer
// matches.
PInputDevice* PInputDevice::FindDevice(uint32_t type, uint32_t index)
{
    PSimpleDoubleList<PInputDevice>& devices = GetDeviceList();
    for (auto* element = devices.first(); element != devices.end(); element = element->next())
    {
        PInputDevice* device = element->get();
        if (device->getType() == type)
        {
            if (index == 0)
            {
                return device;
            }
            --index;
        }
    }
    return nullptr;
}

PResult PInputDevice::attachControl(PInputControl* control, int32_t id, const uint8_t* buttonSource,
                                    const int32_t* axisSource)
{
    // A control that is already bound is left untouched, and PE_ALREADY_EXISTS is returned.
    if (control->isBound())
    {
        return PE_ALREADY_EXISTS;
    }
    control->m_buttonSource = buttonSource;
    control->m_axisSource = axisSource;
    control->m_device = this;
    control->m_id = id;
    m_controls.pushBack(control);
    return PE_NO_ERROR;
}

void PInputDevice::poll()
{
    PLINTH_ASSERT_MAIN_THREAD();
    for (auto* element = m_controls.first(); element != m_controls.end(); element = element->next())
    {
        PInputControl* control = element->get();
        // A button source takes precedence: a control with one never has its axis read.
        if (control->m_buttonSource != nullptr)
        {
            control->m_down = *control->m_buttonSource;
            continue;
        }
        if (control->m_axisSource == nullptr)
        {
            continue;
        }
        const float raw = float(*control->m_axisSource);
        float normalised = 0.0f;
        // Ids 1 to 6 are divided by 255 and ids 7 to 10 by 1023; any other id normalises to 0, so
        // its value is just m_offset. Example: raw 510 on id 2 with scale 1 and offset 0 gives
        // 2.0. A value of 0.05 under a dead zone of 0.1 becomes 0.
        if (control->m_id >= 1 && control->m_id <= 6)
        {
            normalised = raw / 255.0f;
        }
        else if (control->m_id >= 7 && control->m_id <= 10)
        {
            normalised = raw / 1023.0f;
        }
        const float value = control->m_scale * normalised + control->m_offset;
        // A value exactly at the dead zone passes.
        control->m_value = control->m_deadZone > std::fabs(value) ? 0.0f : value;
    }
}

void PInputDevice::reacquire()
{
    // Retries for as long as acquire reports lost input. Any other result, including a different
    // failure, ends the loop.
    while (m_platformDevice->acquire() == kInputErrorInputLost)
    {
    }
}

}  // namespace Plinth::PFramework
