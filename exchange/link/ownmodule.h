#pragma once

#include <QString>
#include <QtGlobal>

// The program's own modules: parts that need libraries most runs never
// use (Qt Network, a broker's client, mDNS), loaded the first time they are
// wanted. Each module exports one function, which gives its functions.
namespace OwnModule {

// Where the modules are looked for, unless Q7265_MODULE_DIR names a
// folder: beside the program's private libraries, as installed and in the
// build.
QString folder();

// The function `entryName` of the module `fileName` in folder(), loaded
// for the program's life: links and servers made by it may live until the
// program ends. Null, and `why` in the system's words, when it cannot be;
// `what` names the module in that reason.
QFunctionPointer entry(const QString &fileName, const char *entryName, const QString &what, QString &why);

// What the entry of a module gives: its table of functions, looked for on
// the first call only (a static's first use is safe from any thread), so
// that a missing module costs no second search. Null and `why` when it
// cannot be loaded.
template <typename Functions>
const Functions *functions(const char *fileName, const char *entryName, const char *what, QString &why)
{
    struct Loaded {
        const Functions *functions = nullptr;
        QString why;
    };
    static const Loaded loaded = [&] {
        Loaded result;
        using Entry = const Functions *(*)();
        const auto found = reinterpret_cast<Entry>(
            entry(QString::fromUtf8(fileName), entryName, QString::fromUtf8(what), result.why));
        if (found)
            result.functions = found();
        return result;
    }();
    why = loaded.why;
    return loaded.functions;
}

}
