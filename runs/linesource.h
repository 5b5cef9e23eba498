#pragma once

#include "scriptitem.h"

#include <QString>

#include <functional>

// Where a port's run takes its script lines from, one at a time.
class ScriptSource
{
public:
    enum class State {
        Ready,       // `item` holds the next line
        Waiting,     // none yet: whenAvailable is called when there may be
        RoundEnded,  // the script has run to its end
        Failed,      // error() says why, in full
    };

    virtual ~ScriptSource() = default;
    virtual State next(ScriptItem &item) = 0;
    // Back to the top for another round; false when the script cannot be
    // read again.
    virtual bool rewind() = 0;
    virtual QString error() const { return {}; }

    std::function<void()> whenAvailable;
};
