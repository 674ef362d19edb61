#pragma once
// In the AddressSanitizer build the leak check normally runs last thing at
// exit, while the helper threads of Qt and Mesa are ending. A thread that
// ends while the checker holds every thread still can crash the checker
// itself ("Tracer caught signal 11"). Called at the end of main, before any
// of those threads is told to stop, the check sees them all idle; the one at
// exit is then skipped. Does nothing in other builds.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline void checkLeaksNow()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}
