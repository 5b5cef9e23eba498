#pragma once

#include <QString>

// Where the window keeps what it remembers between runs besides Qt's
// settings (the request history, the saved requests): `name` in a folder
// beside the settings file, which is made when missing.
QString configFile(const QString &name);
