#pragma once

#include "linesource.h"
#include "script.h"

#include <QString>
#include <QStringList>

#include <memory>

class InputLines;

// A script read whole before the run, shared by every port that runs it.
class HeldScript : public ScriptSource
{
public:
    explicit HeldScript(std::shared_ptr<const Script> script) : m_script(std::move(script)), m_cursor(*m_script) {}

    State next(ScriptItem &item) override;
    bool rewind() override;

private:
    std::shared_ptr<const Script> m_script;
    ScriptCursor m_cursor;
};

// Requests given as arguments, each counted as a line of its own: an
// argument is read as a script line, but one that would be skipped (an
// empty request) is sent as it stands, as it always was.
struct ArgumentScript {
    std::vector<ScriptItem> items;
    std::optional<QString> usageError;
};
ArgumentScript argumentScript(const QStringList &arguments);

// Standard input read as the run needs it, one round only: each line is
// answered as it arrives, and a mistake is found when its line is reached.
class StreamedScript : public ScriptSource
{
public:
    StreamedScript();
    ~StreamedScript() override;

    State next(ScriptItem &item) override;
    bool rewind() override { return false; }
    QString error() const override { return m_error; }

private:
    std::unique_ptr<InputLines> m_input;
    ScriptOrder m_order;
    QString m_error;
};
