// Captures the progress log's lines while in scope.
#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace PlinthTest
{

class LogCapture : public google::LogSink
{
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({severity, std::string(message, length)});
    }

    // Whether a line of that severity reads exactly the text; the log ends
    // every line itself, so a newline at the end of either is not compared.
    bool contains(google::LogSeverity severity, std::string text) const
    {
        if (!text.empty() && text.back() == '\n')
        {
            text.pop_back();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Line& line : m_lines)
        {
            if (line.severity == severity && line.text == text)
            {
                return true;
            }
        }
        return false;
    }

    // The texts of the lines of that severity, in order.
    std::vector<std::string> texts(google::LogSeverity severity) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> texts;
        for (const Line& line : m_lines)
        {
            if (line.severity == severity)
            {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

private:
    struct Line
    {
        google::LogSeverity severity;
        std::string text;
    };
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

}  // namespace PlinthTest
