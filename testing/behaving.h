#pragma once

// For tests that set up a simulated reader (they link its library).

#include "simulatedreader.h"

#include <functional>

// The simulated reader's usual behaviour with `change` made to it, so that
// a table row names only what it differs in.
inline SimBehaviour behaving(const std::function<void(SimBehaviour &)> &change)
{
    SimBehaviour behaviour;
    change(behaviour);
    return behaviour;
}
