/*
 * Tests error reporting. SetReportContext stores a file, line and function for the calling thread.
 * The next ReportError formats its message, adds a "file(line): function: " prefix when the line
 * is nonzero, keeps the result as the thread's last error text and prints it at level 3. The
 * length cut, the PLINTH_REPORT_ERROR macro, per-thread state, HandleLastError on errno and the
 * closed table of result messages are checked as well.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "PlinthError.h"
#include "PlinthResult.h"
#include "support/PrintCapture.h"

namespace
{

using Plinth::PError;

TEST(PlinthError, ReportWithContextHasFileLineAndFunction)
{
    PlinthTest::PrintCapture capture;
    // The context must be set before the report that uses it.
    PError::SetReportContext("include\\PlinthArray", 42, "Plinth::PArray<unsigned int,4>::resize");
    PError::ReportError("Insufficient memory to resize array (%d bytes)", 36000);
    const std::string expected =
        "include\\PlinthArray(42): Plinth::PArray<unsigned int,4>::resize: "
        "Insufficient memory to resize array (36000 bytes)";
    EXPECT_EQ(PError::GetLastError(), expected);
    // The printed line ends with a newline, but the last error text does not.
    EXPECT_EQ(capture.text(3), expected + "\n");
}

TEST(PlinthError, ReportWithoutContextIsTheMessageAlone)
{
    PlinthTest::PrintCapture capture;
    PError::SetReportContext("ignored", 0, "ignored");
    PError::ReportError("plain %s", "message");
    EXPECT_STREQ(PError::GetLastError(), "plain message");
    EXPECT_EQ(capture.text(3), "plain message\n");
}

TEST(PlinthError, NullFileAndFunctionReadUnknown)
{
    PlinthTest::PrintCapture capture;
    // Null file and function names read "unknown", and the nonzero line keeps the prefix.
    PError::SetReportContext(nullptr, 12, nullptr);
    PError::ReportError("oops");
    EXPECT_STREQ(PError::GetLastError(), "unknown(12): unknown: oops");
}

TEST(PlinthError, LongMessagesAreCutToTheLastErrorText)
{
    PlinthTest::PrintCapture capture;
    const std::string message(3000, 'm');
    PError::SetReportContext(nullptr, 0, nullptr);
    PError::ReportError("%s", message.c_str());
    // 2047 characters are kept at most. With a context, the prefix stays at the front and the
    // message is cut instead.
    EXPECT_EQ(std::strlen(PError::GetLastError()), 2047u);

    PError::SetReportContext("unit", 7, "function");
    PError::ReportError("%s", message.c_str());
    const std::string text = PError::GetLastError();
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.rfind("unit(7): function: mmm", 0), 0u);
}

TEST(PlinthError, MacroRecordsTheCallingLine)
{
    PlinthTest::PrintCapture capture;
    // The macro records the line it is written on, which is the next line.
    const int line = __LINE__ + 1;
    PLINTH_REPORT_ERROR("Win32\\PlinthOSWin32", "Plinth::Test", "value %d", 5);
    EXPECT_EQ(std::string(PError::GetLastError()),
              "Win32\\PlinthOSWin32(" + std::to_string(line) + "): Plinth::Test: value 5");
}

TEST(PlinthError, ContextAndTextArePerThread)
{
    PlinthTest::PrintCapture capture;
    PError::SetReportContext("main", 1, "mainFunction");
    PError::ReportError("main thread text");
    // The worker sets and reads its own context and text. After the join, the main thread's last
    // error is unchanged.
    std::thread worker(
        []
        {
            PError::SetReportContext("worker", 2, "workerFunction");
            PError::ReportError("worker text");
            EXPECT_STREQ(PError::GetLastError(), "worker(2): workerFunction: worker text");
        });
    worker.join();
    EXPECT_STREQ(PError::GetLastError(), "main(1): mainFunction: main thread text");
}

TEST(PlinthError, HandleLastErrorReportsTheSystemTextAndReturnsNine)
{
    PlinthTest::PrintCapture capture;
    // HandleLastError reads errno. Its text carries the number and, after a newline and a tab,
    // strerror's text; it returns PE_UNKNOWN_ERROR.
    errno = ENOENT;
    EXPECT_EQ(Plinth::HandleLastError("Unable to allocate thread"), Plinth::PE_UNKNOWN_ERROR);
    const std::string text = PError::GetLastError();
    EXPECT_NE(text.find("Win32\\PlinthOSWin32("), std::string::npos);
    EXPECT_NE(text.find("): Plinth::HandleLastError: Unable to allocate thread: Windows Error: " +
                        std::to_string(ENOENT) + "\n\t" + std::strerror(ENOENT)),
              std::string::npos)
        << text;
}

TEST(PlinthResult, MessageTableRunsInCodeOrderAndIsClosed)
{
    // Each entry below PE_RESULT_COUNT holds its own index as its code and has a message.
    for (uint32_t code = 0; code < Plinth::PE_RESULT_COUNT; ++code)
    {
        EXPECT_EQ(Plinth::g_resultMessages[code].m_code, code);
        EXPECT_NE(Plinth::g_resultMessages[code].m_message, nullptr);
    }
    // Entry 24 closes the table: code 24 with a null message, and GetResultMessage(24) returns
    // null.
    EXPECT_EQ(Plinth::g_resultMessages[24].m_message, nullptr);
    EXPECT_EQ(Plinth::g_resultMessages[24].m_code, 24u);
    EXPECT_STREQ(Plinth::GetResultMessage(0), "No Error");
    EXPECT_STREQ(Plinth::GetResultMessage(13), "Application is out of memory");
    EXPECT_STREQ(Plinth::GetResultMessage(23),
                 "The function could not complete because it tries to use a feature (or set of "
                 "features) not currently supported.");
    EXPECT_EQ(Plinth::GetResultMessage(24), nullptr);
}

}  // namespace
