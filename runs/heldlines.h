#pragma once

#include "linesource.h"

#include <vector>

// A few script lines known before the run (the window's request and what
// it expects), the same every round.
class HeldLines : public ScriptSource
{
public:
    explicit HeldLines(std::vector<ScriptItem> items) : m_items(std::move(items)) {}

    State next(ScriptItem &item) override;
    bool rewind() override;

private:
    std::vector<ScriptItem> m_items;
    std::size_t m_next = 0;
};
