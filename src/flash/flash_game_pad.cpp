/*
 * Binds one input pad to a game pad object on the movie's side. initialize claims the first object
 * whose m_connected is not true, checks its arrays and keeps handles to them. update copies axes,
 * buttons and the connected flag into that object, and reads m_color and m_rumble back out to
 * drive the light and motors. disconnect frees the object again. update does nothing before a
 * successful initialize or after disconnect.
 */
#include "src/flash/flash_game_pad.h"

#include <cfloat>
#include <cmath>

#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "framework/PlinthInputDevice.h"

namespace
{

constexpr const char* kUnit = "FlashGamePad";
constexpr const char* kInitialize = "FlashGamePad::initialize";

// Only a boolean true counts; a missing member or the number 1 gives false.
bool isTrue(const FlashValue& object, const char* name)
{
    FlashValue value;
    object.GetMember(name, &value);
    return value.IsBool() && value.GetBool();
}

}  // namespace

Plinth::PResult FlashGamePad::initialize(flash::Movie& movie,
                                         Plinth::PFramework::PInputDevicePad& pad)
{
    PLINTH_ASSERT_MAIN_THREAD();
    FlashValue gamePad;
    // Scans slots 0, 1, 2 and on for an unclaimed object. From kMaxObjectNumbers on nothing is
    // invoked, gamePad stays undefined, and the error below ends the loop.
    for (int32_t n = 0;; ++n)
    {
        const FlashValue number(static_cast<double>(n));
        gamePad.SetUndefined();
        if (n < kMaxObjectNumbers)
        {
            movie.Invoke("com.quillfen.input.GamePad.forNumber", &gamePad, &number, 1);
        }
        if (!gamePad.IsObject())
        {
            PLINTH_REPORT_ERROR(kUnit, kInitialize,
                                "FlashGamePad::initialize(): gamePads Array is full.");
            return Plinth::PE_RESOURCE_UNAVAILABLE;
        }
        if (!isTrue(gamePad, "m_connected"))
        {
            break;
        }
    }
    gamePad.GetMember("m_xAxis", &m_xAxes);
    gamePad.GetMember("m_yAxis", &m_yAxes);
    gamePad.GetMember("m_zAxis", &m_zAxes);
    gamePad.GetMember("m_buttons", &m_buttons);
    if (!m_xAxes.IsArray() || !m_yAxes.IsArray() || !m_zAxes.IsArray() || !m_buttons.IsArray())
    {
        releaseValues();
        PLINTH_REPORT_ERROR(kUnit, kInitialize,
                            "The game pad's m_xAxis, m_yAxis, m_zAxis and m_buttons must be "
                            "arrays.");
        return Plinth::PE_WRONG_TYPE;
    }
    if (m_xAxes.GetArraySize() != 3 || m_yAxes.GetArraySize() != 3 || m_zAxes.GetArraySize() != 3 ||
        m_buttons.GetArraySize() != 16)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitialize,
                            "The game pad's arrays hold %u, %u, %u and %u elements; 3, 3, 3 and 16 "
                            "are needed.",
                            m_xAxes.GetArraySize(), m_yAxes.GetArraySize(), m_zAxes.GetArraySize(),
                            m_buttons.GetArraySize());
        releaseValues();
        return Plinth::PE_WRONG_TYPE;
    }
    // Set last, so any earlier failure leaves the slot unclaimed.
    if (!gamePad.SetMember("m_connected", FlashValue(true)))
    {
        releaseValues();
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "Unable to set m_connected on the game pad.");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    m_pulseCounter = 1;
    m_pulseDown = false;
    m_gamePad = gamePad;
    m_device = &pad;
    return Plinth::PE_NO_ERROR;
}

void FlashGamePad::update()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (m_device == nullptr)
    {
        return;
    }
    Plinth::PFramework::PInputDevicePad& pad = *m_device;
    // Device axes 1 to 9 are split across the arrays: x takes 1, 4, 7, y takes 2, 5, 8 and z takes
    // 3, 6, 9.
    for (uint32_t k = 0; k < 3; ++k)
    {
        const int32_t first = static_cast<int32_t>(3 * k + 1);
        m_xAxes.SetElement(k, FlashValue(static_cast<double>(pad.getAxisValue(first))));
        m_yAxes.SetElement(k, FlashValue(static_cast<double>(pad.getAxisValue(first + 1))));
        m_zAxes.SetElement(k, FlashValue(static_cast<double>(pad.getAxisValue(first + 2))));
    }

    // Turning at either end keeps the counter within 0 to kPulsePeriodHalf. It rises from 1, turns
    // down on the call after it reaches kPulsePeriodHalf, and turns up again at 0.
    if (m_pulseCounter <= 0 || m_pulseCounter >= kPulsePeriodHalf)
    {
        m_pulseDown = !m_pulseDown;
    }
    m_pulseCounter += m_pulseDown ? -1 : 1;

    FlashValue color;
    m_gamePad.GetMember("m_color", &color);
    if (color.IsNumber())
    {
        int32_t rgb = flash::numberToInt32(color.GetNumber());
        // A negative colour selects the pulsing grey instead of a fixed RGB.
        if (rgb < 0)
        {
            // A grey of level 255 at counter 0 falling to 13 at counter 242.
            const float t = static_cast<float>(m_pulseCounter) / 242.0f;
            const float level = (1.0f - t) * 242.0f + t * 0.0f;
            // Each channel is level + 13. At counter 121, t = 0.5 and level = 121, so rgb =
            // 0x868686 and every channel is 134.
            rgb = static_cast<int32_t>(level * 65793.0f + 855309.0f);
        }
        // Takes the bytes of 0xRRGGBB, scaled to 0 to 1; for example, 0xFF8000 gives 1, about
        // 0.502 and 0.
        pad.setLightColor(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(rgb & 0xFF) / 255.0f);
    }

    FlashValue rumble;
    m_gamePad.GetMember("m_rumble", &rumble);
    if (rumble.IsArray() && rumble.GetArraySize() == 2)
    {
        for (uint32_t motor = 0; motor < 2; ++motor)
        {
            FlashValue strength;
            rumble.GetElement(motor, &strength);
            // The pad clamps to 0 to 1; NaN has no place in that range.
            if (strength.IsNumber() && !std::isnan(strength.GetNumber()))
            {
                // The clamp keeps the narrowing to float defined, and infinities become ±FLT_MAX.
                // A non-number element skips that motor.
                const double value = std::fmax(-FLT_MAX, std::fmin(FLT_MAX, strength.GetNumber()));
                pad.setVibration(motor, static_cast<float>(value));
            }
        }
    }

    for (uint32_t i = 0; i < 16; ++i)
    {
        // Button i reads device button 11 + i, so entries 0 to 15 cover device buttons 11 to 26.
        m_buttons.SetElement(i, FlashValue(pad.getButtonState(static_cast<int32_t>(11 + i)) != 0));
    }
    // Mirrors the device's flag. m_device stays set, so updates continue while the pad reports
    // itself disconnected.
    m_gamePad.SetMember("m_connected", FlashValue(pad.m_connected != 0));
}

void FlashGamePad::disconnect()
{
    if (m_device == nullptr)
    {
        return;
    }
    // Clears the flag before dropping the handle, so a later initialize can claim this object
    // again.
    m_gamePad.SetMember("m_connected", FlashValue(false));
    releaseValues();
    m_gamePad.SetUndefined();
    m_device = nullptr;
}

void FlashGamePad::releaseValues()
{
    m_xAxes.SetUndefined();
    m_yAxes.SetUndefined();
    m_zAxes.SetUndefined();
    m_buttons.SetUndefined();
}
