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

}
