#pragma once

#include "linesource.h"

#include <memory>
#include <vector>

// Script lines known before the run (the window's request and what it
// expects, or the requests given as arguments), the same every round and
// shared by every port that runs them.
class HeldLines : public ScriptSource
{
public:
    explicit HeldLines(std::shared_ptr<const std::vector<ScriptItem>> items) : m_items(std::move(items)) {}
    explicit HeldLines(std::vector<ScriptItem> items)
        : HeldLines(std::make_shared<const std::vector<ScriptItem>>(std::move(items)))
    {
    }

    State next(ScriptItem &item) override;
    bool rewind() override;

private:
    std::shared_ptr<const std::vector<ScriptItem>> m_items;
    std::size_t m_next = 0;
};
