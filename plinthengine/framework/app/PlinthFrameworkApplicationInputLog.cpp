// The application's input log: the file that records each frame's key
// changes, one line each, for a later replay.
#include <glog/logging.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthStreamWriter.h"
#include "framework/PlinthFrameworkApplication.h"
#include "framework/PlinthFrameworkCommandLine.h"
#include "framework/PlinthInputDevice.h"
#include "framework/PlinthInputKeys.h"
#include "framework/PlinthInputMapper.h"
#include "framework/PlinthInputSource.h"

namespace Plinth::PFramework
{

namespace
{

constexpr const char* kUnit = "framework\\PlinthFrameworkApplication";
// The reporting function named by openInputLog's failure report below, together with kUnit.
constexpr const char* kOnInit = "Plinth::PFramework::PApplication::onInit";

}  // namespace

// Closes any open log first, so calling it again starts over. It then opens the writer, empties an
// older file of that name and writes the header line that every log begins with. It returns that
// write's result.
PResult PApplication::openInputLog(const char* path)
{
    // Without this, a second open would leak the earlier writer and leave that file unclosed.
    closeInputLog();
    m_inputLog = PSerialization::PStreamWriterFile::create(path);
    if (m_inputLog == nullptr || !m_inputLog->isOpen())
    {
        // Also reached when create returned null, in which case the delete does nothing.
        delete m_inputLog;
        m_inputLog = nullptr;
        PLINTH_REPORT_ERROR(kUnit, kOnInit, "Unable to create the input log '%s'", path);
        return PE_UNKNOWN_ERROR;
    }
    // An older log under the name is emptied now rather than cut at the close:
    // a run that ends without one (a crash, the run a log is most often made
    // for) leaves none of the older run's frames after its own.
    std::error_code ignored;
    // Errors go into ignored. A path that is not a regular file, or a failed resize, leaves the
    // file as the writer opened it.
    if (std::filesystem::is_regular_file(path, ignored))
    {
        std::filesystem::resize_file(path, 0, ignored);
    }
    // A zero step is replaced by kInputLogTimeStep, so the header never records zero.
    if (m_fixedTimeStep == 0.0f)
    {
        m_fixedTimeStep = kInputLogTimeStep;
        LOG(INFO) << "Set fixed timestep to " << m_fixedTimeStep << " in logging mode.";
        Print(PRINT_INFORMATION, "INFO: Set fixed timestep to %f in logging mode\n",
              static_cast<double>(m_fixedTimeStep));
    }
    char line[256];
    // The header is frame 0's line. With a step of 0.0166667, %f gives "0:Timestep:0.016667\n",
    // which is well within the buffer.
    const int length =
        std::snprintf(line, sizeof(line), "0:Timestep:%f\n", static_cast<double>(m_fixedTimeStep));
    return m_inputLog->put(line, static_cast<uint32_t>(length));
}

// Can be called with no log open. It reports the write position as the byte count and always
// releases the writer.
void PApplication::closeInputLog()
{
    if (m_inputLog == nullptr)
    {
        return;
    }
    if (m_inputLog->isOpen())
    {
        // The reported path comes from the command line, so a log opened under another path
        // reports that one, or "" when it is null.
        Print(PRINT_INFORMATION, "INFO: Wrote %d bytes to log file: %s\n",
              static_cast<int>(m_inputLog->getPosition()),
              GetCommandLine().m_inputLogPath != nullptr ? GetCommandLine().m_inputLogPath : "");
        m_inputLog->close();
    }
    delete m_inputLog;
    m_inputLog = nullptr;
}

// Returns PE_NOT_FOUND when no log is open. For each keyboard it compares every key's live state
// with m_lastSeenState and writes a line for each difference, or several lines when several action
// keys match.
PResult PApplication::writeInputLog()
{
    if (m_inputLog == nullptr)
    {
        return PE_NOT_FOUND;
    }
    // Looked up once per process, on the first call.
    static PInputTypeSemantic* const s_keyType = FindInputType("Key");
    const PInputMapper& mapper = *m_inputMapperPointer;
    const auto writeLine = [this](const char* format, auto... values) -> PResult
    {
        char line[256];
        const int length = std::snprintf(line, sizeof(line), format, values...);
        // A line cut to the buffer would lose its end of line and run into
        // the next one.
        if (length < 0 || length >= static_cast<int>(sizeof(line)))
        {
            Print(PRINT_WARNING, "Input log line of frame %u too long; left out\n", m_frameCount);
            // A line that is too long is dropped with a warning, and the rest of the frame is
            // still written.
            return PE_NO_ERROR;
        }
        return m_inputLog->put(line, static_cast<uint32_t>(length));
    };
    for (uint32_t keyboardIndex = 0; keyboardIndex < kMapperKeyboardCount; ++keyboardIndex)
    {
        const PInputDeviceKeyboard* keyboard = mapper.m_keyboards[keyboardIndex];
        if (keyboard == nullptr)
        {
            continue;
        }
        for (uint32_t keyIndex = 0; keyIndex < kKeyStateCount; ++keyIndex)
        {
            // Key index 0 is kFirstKeyId, and every index follows on from it.
            const int32_t keyId = kFirstKeyId + static_cast<int32_t>(keyIndex);
            const uint8_t live = keyboard->getButtonState(keyId);
            if (live == keyboard->m_lastSeenState[keyIndex])
            {
                continue;
            }
            // Read as a signed byte, so a state of 255 is logged as -1.
            const int state = static_cast<int8_t>(live);
            bool matched = false;
            // Every key source of every action whose positive or negative key is this key writes
            // an IK line. At frame 42, action "Jump" with state 1 on its positive key writes
            // "42:IK:Jump:+:1".
            for (const PInputAction* action : mapper.m_inputActions)
            {
                for (const PInputSource* source : action->m_inputSources)
                {
                    if (source->m_typeSemantic != s_keyType ||
                        source->m_kindDescriptor != PInputSourceKey::GetClassDescriptor())
                    {
                        continue;
                    }
                    const auto* key = static_cast<const PInputSourceKey*>(source);
                    const char* name =
                        action->m_name.c_str() != nullptr ? action->m_name.c_str() : "";
                    // A source that has this key as both its positive and its negative key writes
                    // two lines, "+" first.
                    for (const auto& [sourceKey, sign] : {std::pair{key->m_positiveKeyId, "+"},
                                                          std::pair{key->m_negativeKeyId, "-"}})
                    {
                        if (sourceKey != keyId)
                        {
                            continue;
                        }
                        matched = true;
                        const PResult result = writeLine("%d:%s:%s:%s:%d\n", int(m_frameCount),
                                                         "IK", name, sign, state);
                        if (result != PE_NO_ERROR)
                        {
                            // The first failed put ends the call, and the frame's later changes
                            // are not written.
                            return result;
                        }
                    }
                }
            }
            if (!matched)
            {
                // A key that no action uses is written by keyboard and key index, for example
                // "42:KB:0:5:1".
                const PResult result = writeLine("%d:%s:%d:%d:%d\n", int(m_frameCount), "KB",
                                                 int(keyboardIndex), int(keyIndex), state);
                if (result != PE_NO_ERROR)
                {
                    return result;
                }
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PFramework
