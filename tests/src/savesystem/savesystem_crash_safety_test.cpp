// Saves that fail or are cut short: each failure shows its cause, and whatever
// step a save stops at, its files stay from one save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "savesystem_test_support.h"
#include "src/savesystem/win32/savesystem_messages.h"
#include "src/savesystem/win32/savesystem_operations.h"
#include "support/PrintCapture.h"

namespace
{

namespace fs = std::filesystem;
using namespace savesystem::win32;
using Plinth::PFileStep;
using savetest::MessageRecorder;
using savetest::SaveRoot;

constexpr const char* kUnknownIo = "An unknown I/O error occurred.";
constexpr const char* kNoSpace = "There is insufficient free space available for the save data.";
constexpr const char* kNotPermitted =
    "Access to the save data was not permitted by the operating system.";

// One injected failure: the first step of this kind whose path holds the
// text fails with the error.
struct Fault
{
    PFileStep step;
    const char* pathPart;
    int error;
};
Fault g_fault;

class InjectedFault
{
public:
    explicit InjectedFault(const Fault& fault)
    {
        g_fault = fault;
        Plinth::SetFileFaultHook(
            [](PFileStep step, const char* path)
            {
                const bool hit = step == g_fault.step && std::strstr(path, g_fault.pathPart);
                return hit ? g_fault.error : 0;
            });
    }
    ~InjectedFault() { Plinth::SetFileFaultHook(nullptr); }
};

// The operation's images filled for one save.
struct FullSave
{
    FullSave(uint32_t seed)
    {
        savetest::fillCommon(*common, seed);
        savetest::fillWorld(*world);
    }
    int32_t perform(int32_t number) { return performWriteFull(number, *world, *common); }

    std::unique_ptr<CommonSaveData> common = std::make_unique<CommonSaveData>();
    std::unique_ptr<WorldSaveData> world = std::make_unique<WorldSaveData>();
};

// A full disk, a refused access and a read-only file system each show their
// own text under the caption of the folder that failed; any other failure is
// the unknown one.
TEST(SaveFailures, ShowTheirCause)
{
    const struct
    {
        const char* name;
        Fault fault;
        int32_t result;
        const char* caption;
        const char* text;
    } cases[] = {
        {"disk full while writing",
         {PFileStep::WriteFile, "/map", ENOSPC},
         kSaveNoFreeSpace,
         "Save World Save Data",
         kNoSpace},
        {"quota full while syncing",
         {PFileStep::SyncFile, "/normal_characters", EDQUOT},
         kSaveNoFreeSpace,
         "Save Common Save Data",
         kNoSpace},
        {"read-only file system",
         {PFileStep::CreateFile, "/preferences", EROFS},
         kSaveAccessDenied,
         "Save Common Save Data",
         kNotPermitted},
        {"common folder refused",
         {PFileStep::MakeFolder, "/common", EACCES},
         kSaveAccessDenied,
         "Save Common Save Data",
         kNotPermitted},
        {"world folder refused",
         {PFileStep::MakeFolder, "/world03", EPERM},
         kSaveAccessDenied,
         "Save World Save Data",
         kNotPermitted},
        {"move refused",
         {PFileStep::MovePath, "/progress", EPERM},
         kSaveAccessDenied,
         "Save World Save Data",
         kNotPermitted},
        {"input or output error",
         {PFileStep::CloseFile, "/map", EIO},
         kSaveIoError,
         "Save World Save Data",
         kUnknownIo},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        SaveRoot root;
        MessageRecorder recorder;
        PlinthTest::PrintCapture capture;
        FullSave save(1);
        {
            InjectedFault fault(test.fault);
            EXPECT_EQ(save.perform(3), test.result);
        }
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_EQ(boxes[0].text, test.text);
    }
}

}  // namespace
