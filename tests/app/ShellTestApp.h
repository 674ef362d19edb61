#pragma once
// The one QApplication of a shell test binary (the program's own kind), made
// on first use so that test discovery (which only lists the tests) needs no
// display.

#include <QApplication>

#include "app/ShellApplication.h"

#include <cstdio>
#include <cstdlib>

#include "tests/TestRequirement.h"

// How long a test waits for a window to be exposed or activated or to change
// as asked: a bound on a hang only, far above what a loaded two-core machine
// takes under the sanitizers (Qt's own default of 5 s is not).
inline constexpr int kWindowWaitMs = 60000;

inline QApplication& shellTestApp()
{
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static ShellApplication app(argc, argv);
    // Without an X display Qt already stops the process; a platform without
    // windows (offscreen, minimal) would let window tests pass unseen.
    static const bool onAnXDisplay = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!onAnXDisplay && testNeedsAreRequired()) {
        std::fprintf(stderr, "shell tests need an X display, not the Qt platform '%s'\n",
                     qPrintable(QGuiApplication::platformName()));
        std::exit(1);
    }
    return app;
}
