#pragma once

// The window's roles as a screen reader needs them to follow the focus:
// the main window a window (a plain widget is a filler to it), the frame
// around the exchange controls a panel (the toolkit calls a frame a
// border, which reaches the reader as a window of its own that is never
// active, and the focus inside it goes unspoken), the port row's box named
// by its label rather than by the text in it, and the window's
// announcements as notifications. Installed once, before the first of
// these is shown.
void installAccessibleRoles();
