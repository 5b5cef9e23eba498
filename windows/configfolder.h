#pragma once

#include <QString>

// Where the window keeps what it remembers between runs, beside Qt's
// settings file: `name` in that folder, which is made when missing.
QString configFile(const QString &name);
