/*
 * Keeps one ProgressDialog per run and decides after each report whether the run may go on. start
 * creates and centres the dialog once, each progress report sets the text and bar and then drains
 * the event queue, finish fills the bar, and stop hides and deletes the dialog. The dialog is held
 * through a QPointer, so if it is deleted during the pump, later calls see null.
 */
#include "app/ReconstructionProgressCallback.h"

#include <cmath>
#include <cstdio>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Flushing after each line makes it appear at once, even when stdout is buffered.
void logLine(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// fraction x 1000 truncated toward zero, kept within the bar's 0 .. 1000
// (a value that is no number gives 0).
int barPosition(float fraction)
{
    // Example: 0.4567 gives 456.7, truncated to 456; 1.2 gives 1000; -0.1 and NaN fail the next
    // test and give 0.
    const float thousandths = fraction * 1000.0f;
    if (!(thousandths > 0.0f)) return 0;
    if (thousandths >= 1000.0f) return 1000;
    return static_cast<int>(std::trunc(thousandths));
}

}  // namespace

ReconstructionProgressCallback::ReconstructionProgressCallback(QWidget* parent) : myParent(parent)
{
    logLine("ReconstructionProgressCallback::ReconstructionProgressCallback()");
}

ReconstructionProgressCallback::~ReconstructionProgressCallback()
{
    logLine("ReconstructionProgressCallback::~ReconstructionProgressCallback()");
    ReconstructionProgressCallback::stop();
}

void ReconstructionProgressCallback::start(const std::string&)
{
    logLine("ReconstructionProgressCallback::start()");
    checkCreateWidget();
}

void ReconstructionProgressCallback::checkCreateWidget()
{
    // A later start on the same run reuses the dialog and does not show it again.
    if (myDialog) return;
    logLine("ReconstructionProgressCallback::checkCreateWidget()");
    myDialog = new ProgressDialog(myParent);
    // Centred over the parent window, or over the screen without one.
    QRect area;
    if (myParent)
        area = QRect(myParent->mapToGlobal(QPoint(0, 0)), myParent->size());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no parent and no primary screen the rect stays invalid, and the dialog keeps its
    // default position.
    if (area.isValid()) {
        QRect frame(QPoint(0, 0), myDialog->size());
        frame.moveCenter(area.center());
        myDialog->move(frame.topLeft());
    }
    myDialog->show();
}

bool ReconstructionProgressCallback::progress(float fraction, const std::string& message)
{
    if (!myDialog) return false;
    // The text is set before the bar so that the one pump inside progress(fraction) repaints both.
    myDialog->setStatusText(QString::fromStdString(message));
    return progress(fraction);
}

bool ReconstructionProgressCallback::progress(float fraction)
{
    if (!myDialog) return false;
    myDialog->setBarPosition(barPosition(fraction));
    myDialog->pumpMessages(true);
    // A handler run by the pump may have stopped the run's dialog.
    return myDialog && !myDialog->cancelled;
}

void ReconstructionProgressCallback::finish()
{
    logLine("ReconstructionProgressCallback::finish()");
    if (myDialog && !myDialog->cancelled) myDialog->setBarPosition(1000);
}

void ReconstructionProgressCallback::stop()
{
    logLine("ReconstructionProgressCallback::stop()");
    if (!myDialog) return;
    myDialog->hide();
    // The QPointer clears itself on deletion, so a second stop, or the destructor after stop,
    // returns at the null check.
    delete myDialog.data();
}
