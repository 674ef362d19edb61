#pragma once
// The one QApplication of a shell test binary (the program's own kind), made
// on first use so that test discovery (which only lists the tests) needs no
// display.

#include <QApplication>

#include "app/ShellApplication.h"

#include <cstdio>
#include <cstdlib>

#include "tests/TestRequirement.h"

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
