/*
 * Raises the soft descriptor limit to the hard one; failure is passed over silently, Windows does
 * nothing.
 */
#include "descriptorlimit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

void raiseDescriptorLimit()
{
#ifndef _WIN32
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
#endif
}

