#pragma once

#include <QIcon>

// The program's icon in every size it is drawn at (16 to 256 pixels). Each
// size is read from its file the first time something asks for it, not all
// six when the icon is made: it is the whole application's, and the windows
// carry icons of their own, so most runs never draw it.
QIcon applicationIcon();
