/*
 * Steps a private index through the shared, read-only lines; rewinding only resets it.
 */
#include "heldlines.h"

ScriptSource::State HeldLines::next(ScriptItem &item)
{
    if (m_next >= m_items->size())
        return State::RoundEnded;
    item = (*m_items)[m_next++];
    return State::Ready;
}

bool HeldLines::rewind()
{
    m_next = 0;
    return true;
}
