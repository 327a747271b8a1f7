/*
 * Keyboard device. poll reads the platform's key state array into a zeroed buffer and maps each
 * key slot to its scan code. A slot is 1 when that scan code's byte has its high bit set, and then
 * the base poll updates the bound controls. When the read fails, the device is reacquired; if the
 * installed forget-keys query returns true, all three key state arrays are cleared first.
 */
#include <cstring>

#include "framework/PlinthInputDevice.h"

namespace Plinth::PFramework
{

namespace
{

PInputDeviceKeyboard::PForgetKeysQuery s_forgetKeysQuery = nullptr;

}  // namespace

PInputDeviceKeyboard::PInputDeviceKeyboard(PInputPlatformDevice* platformDevice)
{
    m_platformDevice = platformDevice;
}

void PInputDeviceKeyboard::SetForgetKeysQuery(PForgetKeysQuery query)
{
    s_forgetKeysQuery = query;
}

PResult PInputDeviceKeyboard::bindControl(PInputControl* control, int32_t id)
{
    if (id < kFirstKeyId || id > kLastKeyId)
    {
        return PE_INVALID_ARGUMENT;
    }
    // The control reads the live state byte at offset id - kFirstKeyId, which poll rewrites on
    // every successful read.
    return attachControl(control, id, &m_liveState[id - kFirstKeyId], nullptr);
}

uint8_t PInputDeviceKeyboard::getButtonState(int32_t id) const
{
    return id >= kFirstKeyId && id <= kLastKeyId ? m_liveState[id - kFirstKeyId] : 0;
}

void PInputDeviceKeyboard::poll()
{
    uint8_t state[kKeyboardStateSize] = {};
    if (m_platformDevice->getDeviceState(state, sizeof(state)) < 0)
    {
        // With no query installed, a failed read keeps the previous key states.
        if (s_forgetKeysQuery != nullptr && s_forgetKeysQuery())
        {
            std::memset(m_logicalState, 0, sizeof(m_logicalState));
            std::memset(m_lastSeenState, 0, sizeof(m_lastSeenState));
            std::memset(m_liveState, 0, sizeof(m_liveState));
        }
        reacquire();
        return;
    }
    const std::array<PKeyScanCode, kKeyStateCount>& scanCodes = GetKeyScanCodes();
    for (uint32_t key = 0; key < kKeyStateCount; ++key)
    {
        const uint8_t scanCode = uint8_t(scanCodes[key]);
        // A scan code of 0 marks a slot with no key, which always reads 0.
        m_liveState[key] = scanCode != 0 && (state[scanCode] & 0x80) != 0 ? 1 : 0;
    }
    PInputDevice::poll();
}

}  // namespace Plinth::PFramework
