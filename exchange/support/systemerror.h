#pragma once

#include <QString>

// The C library's text for an errno value. Not qt_error_string(): on
// Windows that reads its argument as a Windows error code, and an errno read
// that way names something else entirely (ENOSPC, 28, reads as a printer out
// of paper).
QString errnoText(int error);

// errno for a write(), fwrite() or fflush() that has just failed. Windows' C
// library folds some of the system's reasons into EINVAL (a pipe whose
// reader has gone, a full disk, a write that took only part of its bytes);
// they are taken back from the system's own code so that the message names
// the real reason.
int writeFailureErrno();
