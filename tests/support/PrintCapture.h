// Captures what the engine prints while it is in scope, by level.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlinthPrint.h"

namespace PlinthTest
{

class PrintCapture : public Plinth::PTTYCallback
{
public:
    // Installs itself as the current sink; the destructor puts back the sink
    // that was current before (or the default one, if that was the default).
    PrintCapture();
    ~PrintCapture() override;

    void output(int level, const char* text) override;

    // Every captured (level, text) pair, in order.
    std::vector<std::pair<int, std::string>> lines() const;
    // The texts of one level joined together.
    std::string text(int level) const;
    // Every text of every level joined together.
    std::string all() const;
    // Whether any captured text of the level contains the fragment.
    bool contains(int level, const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
    Plinth::PTTYCallback* m_previous;
};

}  // namespace PlinthTest
