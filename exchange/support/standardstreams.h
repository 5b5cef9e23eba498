#pragma once

// Descriptors 0-2 that a program was started without. Each is opened on the
// null device before anything else is, so that the port, a log file or a
// lock can never become "standard output" and receive text meant for it.
struct StandardStreams {
    bool inputWasClosed = false;
    bool outputWasClosed = false;
    bool errorWasClosed = false;
};

StandardStreams ensureStandardStreams();
