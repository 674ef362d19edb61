// The desktop program: start-up, the event loop until the main window closes.
// SIGTERM and SIGINT ask the main window to close, as File > Exit answered
// with Yes does, so the settings are written on an orderly stop.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSurfaceFormat>

#include "app/Application.h"
#include "app/MainFrame.h"
#include "app/OpenGLView.h"
#include "app/ShellApplication.h"
#include "core/LeakCheck.h"
#include "core/ThreadReservations.h"

namespace {

int gStopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(gStopPipe[1], &byte, 1);
}

void installStopHandler()
{
    if (pipe(gStopPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any thread: the drivers and Qt start threads per core.
    limitPerThreadReservations();
    // First, so that a stop request that comes early waits in the pipe.
    installStopHandler();

    QSurfaceFormat::setDefaultFormat(COpenGLView::requestedFormat());
    ShellApplication application(argc, argv);
    if (!theApp.InitInstance(QApplication::arguments())) {
        const int code = theApp.exitCode();
        theApp.ExitInstance();
        checkLeaksNow();
        return code;
    }
    if (gStopPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(gStopPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char byte;
            [[maybe_unused]] ssize_t got = read(gStopPipe[0], &byte, 1);
            // Refused like any close request while a run is active.
            if (theApp.mainFrame())
                theApp.mainFrame()->close();
        });
    }
    const int code = QApplication::exec();
    theApp.ExitInstance();
    checkLeaksNow();
    return code;
}
