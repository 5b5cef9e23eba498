#pragma once

#include <QString>

namespace ReaderPort {

// "Port 1" of the reader's documentation, as this platform names it.
QString defaultName();

}
