// The progress callback of a pipeline run and its window: what a report shows,
// the events it drains, how the user's cancel latches, and the lines the
// callback writes to standard output.

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ProgressDialog.h"
#include "app/ReconstructionProgressCallback.h"
#include "core/RefPointer.h"
#include "tests/TestOutputCapture.h"
#include "tests/app/ShellTestApp.h"

namespace {

// The frame the progress window is centred over.
struct ParentWindow {
    // Shown and exposed so that the screen positions taken from it with mapToGlobal are real,
    // which the centring check and the release aimed at Cancel both rely on.
    QWidget window;
    ParentWindow()
    {
        window.resize(640, 480);
        window.show();
        // A window that never gets exposed is recorded as a failure but construction goes on, and
        // the later position checks then fail on their own.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kWindowWaitMs));
    }
};

void postEscape(QWidget* target)
{
    // Posted, not sent: Qt takes ownership of the heap event and delivers it only when events are
    // next processed, which in these tests is the drain inside the callback's next report.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
}

// A left-button release delivered to `target` with the pointer at the global position `at`.
void postLeftRelease(QWidget* target, QPoint at)
{
    // The event needs both a widget-local and a global position, so one screen point can be aimed
    // at any widget, for example the parent window while the pointer is over Cancel.
    const QPointF local = target->mapFromGlobal(QPointF(at));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, QPointF(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

QPoint cancelButtonCentre(const ProgressDialog* dialog)
{
    // The Cancel button's centre in global coordinates, used for a release sent to the button
    // itself and for one sent to the parent window.
    return dialog->cancelButton->mapToGlobal(dialog->cancelButton->rect().center());
}

}  // namespace

// Before start() no window exists, so the reports return false (cancel) and the only output is the
// log lines.
TEST(ProgressCallback, ReportsBeforeStartCancelAndOpenNoWindow)
{
    shellTestApp();
    StdoutCapture capturedStdout;
    {
        ReconstructionProgressCallback callback(nullptr);
        EXPECT_FALSE(callback.progress(0.5f));
        EXPECT_FALSE(callback.progress(0.5f, "Simplifying Model..."));
        EXPECT_EQ(callback.dialog(), nullptr);
        callback.stop();  // only logs
        callback.finish();
    }
    // The destructor calls stop() itself, hence the second stop line after the destructor's.
    EXPECT_EQ(capturedStdout.take(),
              "ReconstructionProgressCallback::ReconstructionProgressCallback()\n"
              "ReconstructionProgressCallback::stop()\n"
              "ReconstructionProgressCallback::finish()\n"
              "ReconstructionProgressCallback::~ReconstructionProgressCallback()\n"
              "ReconstructionProgressCallback::stop()\n");
}

TEST(ProgressCallback, OneRunLogsItsOperationsAndOpensOneWindow)
{
    shellTestApp();
    ParentWindow parent;
    StdoutCapture capturedStdout;
    // Held through the base type, so releasing it at the end shows that dropping the last
    // reference destroys the derived callback.
    RefPointer<ProgressCallback> held = new ReconstructionProgressCallback(&parent.window);
    // The cast is needed to reach dialog(), which the base type does not offer.
    auto* callback = static_cast<ReconstructionProgressCallback*>(held.get());
    callback->start("Scanning");
    ProgressDialog* dialog = callback->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Reconstruction Progress");
    // start()'s argument does not reach the status label, which stays empty until a report brings
    // a message.
    EXPECT_EQ(dialog->statusLabel->text(), "") << "the title is not shown";
    EXPECT_EQ(dialog->progressBar->minimum(), 0);
    // The range 0 to 1000 lets a fraction be shown in tenths of a percent.
    EXPECT_EQ(dialog->progressBar->maximum(), 1000);
    // Centred over its parent.
    const QPoint parentCentre = parent.window.mapToGlobal(parent.window.rect().center());
    const QPoint dialogCentre = dialog->mapToGlobal(dialog->rect().center());
    // A few pixels of tolerance allow for rounding when the window and parent sizes differ by an
    // odd amount.
    EXPECT_LE((parentCentre - dialogCentre).manhattanLength(), 4);

    EXPECT_TRUE(callback->progress(0.25f));
    callback->finish();
    callback->start("Simplify");
    // checkCreateWidget appears only once in the log below: the window is created by the first
    // start() and reused by later ones.
    EXPECT_EQ(callback->dialog(), dialog) << "later stages keep the window";
    callback->finish();
    callback->stop();
    // stop() drops the window, and every later report returns false.
    EXPECT_EQ(callback->dialog(), nullptr);
    EXPECT_FALSE(callback->progress(0.5f)) << "a report after stop cancels";
    // Releasing the last reference runs the destructor here, inside the capture, and that
    // destructor logs a second stop().
    held = nullptr;
    EXPECT_EQ(capturedStdout.take(),
              "ReconstructionProgressCallback::ReconstructionProgressCallback()\n"
              "ReconstructionProgressCallback::start()\n"
              "ReconstructionProgressCallback::checkCreateWidget()\n"
              "ReconstructionProgressCallback::finish()\n"
              "ReconstructionProgressCallback::start()\n"
              "ReconstructionProgressCallback::finish()\n"
              "ReconstructionProgressCallback::stop()\n"
              "ReconstructionProgressCallback::~ReconstructionProgressCallback()\n"
              "ReconstructionProgressCallback::stop()\n");
}

TEST(ProgressCallback, ReportsMoveTheBarAndShowTheirMessage)
{
    shellTestApp();
    StdoutCapture quiet;  // the callback's log lines, its destructor's too
    ReconstructionProgressCallback callback(nullptr);
    callback.start("Compute Textures");
    ProgressDialog* dialog = callback.dialog();
    ASSERT_NE(dialog, nullptr);

    // The bar takes the fraction times 1000, truncated and clamped to 0..1000: 0.9999 gives 999
    // and 0.0015 gives 1 (not 1000 or 2, as rounding would), 1.5 and infinity give 1000, and -0.25
    // and NaN give 0.
    const struct {
        float fraction;
        int bar;
    } cases[] = {{0.5f, 500},
                 {0.9999f, 999},
                 {0.0f, 0},
                 {0.0015f, 1},
                 {1.0f, 1000},
                 {1.5f, 1000},
                 {-0.25f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 1000}};
    for (const auto& c : cases) {
        EXPECT_TRUE(callback.progress(c.fraction));
        EXPECT_EQ(dialog->progressBar->value(), c.bar) << c.fraction;
    }
    callback.progress(0.2f);
    callback.finish();
    // finish() fills the bar even though the last report was 0.2; contrast the cancelled run,
    // where finish leaves the bar where it was.
    EXPECT_EQ(dialog->progressBar->value(), 1000);

    EXPECT_TRUE(callback.progress(0.1f, "Extracting Textures"));
    EXPECT_EQ(dialog->statusLabel->text(), "Extracting Textures");
    EXPECT_TRUE(callback.progress(0.2f));
    EXPECT_EQ(dialog->statusLabel->text(), "Extracting Textures") << "the message stays until the next one";
    // A report at zero that carries a message still replaces the label.
    EXPECT_TRUE(callback.progress(0.0f, "Compacting Textures"));
    EXPECT_EQ(dialog->statusLabel->text(), "Compacting Textures");
    callback.stop();
}

TEST(ProgressCallback, AReportDrainsTheWaitingEvents)
{
    shellTestApp();
    StdoutCapture quiet;
    ReconstructionProgressCallback callback(nullptr);
    callback.start("Scanning");
    int delivered = 0;
    // A zero-delay timer and a queued call to the dialog both wait in the event queue; delivered
    // reaches 2 only if progress() processes pending events, timers included.
    QTimer::singleShot(0, [&delivered] { ++delivered; });
    QMetaObject::invokeMethod(callback.dialog(), [&delivered] { ++delivered; }, Qt::QueuedConnection);
    EXPECT_TRUE(callback.progress(0.1f));
    EXPECT_EQ(delivered, 2);
    callback.stop();
}

TEST(ProgressCallback, TheUsersCancelLatchesForTheRestOfTheRun)
{
    shellTestApp();
    ParentWindow parent;
    struct Case {
        const char* what;
        std::function<void(ProgressDialog*)> cancel;
    };
    // The four ways a user cancels; the second and fourth show that an Esc press, or a release
    // over Cancel, counts even when it is delivered to another window.
    const Case cases[] = {
        {"Esc pressed in the progress window", [](ProgressDialog* d) { postEscape(d); }},
        {"Esc pressed in another window", [&parent](ProgressDialog*) { postEscape(&parent.window); }},
        {"release over Cancel", [](ProgressDialog* d) { postLeftRelease(d->cancelButton, cancelButtonCentre(d)); }},
        {"pressed elsewhere, released over Cancel",
         [&parent](ProgressDialog* d) { postLeftRelease(&parent.window, cancelButtonCentre(d)); }},
    };
    for (const Case& c : cases) {
        StdoutCapture quiet;
        ReconstructionProgressCallback callback(&parent.window);
        callback.start("Scanning");
        ProgressDialog* dialog = callback.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(callback.progress(0.3f)) << c.what;

        // The posted event waits in the queue until the next report drains it.
        c.cancel(dialog);
        // The very report that drains the event already returns false.
        EXPECT_FALSE(callback.progress(0.4f)) << c.what;
        EXPECT_TRUE(dialog->cancelled) << c.what;
        EXPECT_FALSE(dialog->isVisible()) << c.what << ": the window hides";
        // That cancelling report still moves the bar to 400 before the window hides.
        EXPECT_EQ(dialog->progressBar->value(), 400) << c.what;

        // The cancel is latched: every later report returns false, with or without a message.
        EXPECT_FALSE(callback.progress(0.5f)) << c.what;
        EXPECT_FALSE(callback.progress(0.6f, "Simplifying Model...")) << c.what;
        // The stage and the component that saw the cancel both finish: harmless.
        callback.finish();
        callback.finish();
        // Reports after the cancel still move the bar (0.6 gives 600), but finish() on a cancelled
        // run does not fill it to 1000.
        EXPECT_EQ(dialog->progressBar->value(), 600) << c.what << ": finish leaves the bar";
        // A new stage after a cancel reuses the hidden window, keeps it hidden and keeps reporting
        // cancel.
        callback.start("Simplify");
        EXPECT_EQ(callback.dialog(), dialog) << c.what;
        EXPECT_FALSE(dialog->isVisible()) << c.what << ": a later stage does not show it again";
        EXPECT_FALSE(callback.progress(0.1f)) << c.what;
        callback.stop();
    }
}

TEST(ProgressCallback, OnlyTheReportsNoticeACancel)
{
    shellTestApp();
    ParentWindow parent;
    StdoutCapture quiet;
    ReconstructionProgressCallback callback(&parent.window);
    callback.start("Scanning");
    ProgressDialog* dialog = callback.dialog();
    ASSERT_NE(dialog, nullptr);

    // The button's own click, Esc outside a report, Enter and the close box do nothing.
    dialog->cancelButton->click();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    // close() is refused (it returns false) and the window stays shown.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->cancelled);

    // A release away from the Cancel button does not cancel.
    postLeftRelease(dialog, dialog->mapToGlobal(QPoint(2, 2)));
    // Neither does another key.
    QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    // This report drains the posted release and key press, and neither of them sets the cancel.
    EXPECT_TRUE(callback.progress(0.5f));
    EXPECT_FALSE(dialog->cancelled);
    callback.stop();
}

TEST(ProgressCallback, DestroyingTheCallbackClosesItsWindow)
{
    shellTestApp();
    StdoutCapture capturedStdout;
    // A QPointer becomes null when the dialog is destroyed, so it can tell whether the callback's
    // destructor removed the window.
    QPointer<ProgressDialog> dialog;
    {
        RefPointer<ReconstructionProgressCallback> callback = new ReconstructionProgressCallback(nullptr);
        callback->start("Scanning");
        dialog = callback->dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Null right after the scope, with no event loop run, so the window is destroyed inside the
    // destructor itself rather than queued for later deletion.
    EXPECT_TRUE(dialog.isNull());
    const std::string log = capturedStdout.take();
    // Only the destructor-then-stop pair is pinned; the other log lines are not checked here.
    EXPECT_NE(log.find("ReconstructionProgressCallback::~ReconstructionProgressCallback()\n"
                       "ReconstructionProgressCallback::stop()\n"),
              std::string::npos);
}

TEST(ProgressCallback, AWindowGoneDuringTheRunCancelsSafely)
{
    shellTestApp();
    StdoutCapture quiet;
    {
        // A handler run by the report's event drain stops the run.
        ReconstructionProgressCallback callback(nullptr);
        callback.start("Scanning");
        // The timer fires inside the drain that progress() runs, so stop() runs in the middle of a
        // report.
        QTimer::singleShot(0, [&callback] { callback.stop(); });
        // After stop() the report returns false and the callback holds no window; finish()
        // afterwards is still accepted.
        EXPECT_FALSE(callback.progress(0.5f));
        EXPECT_EQ(callback.dialog(), nullptr);
        callback.finish();
    }
    {
        // The parent window takes its children with it.
        auto parent = std::make_unique<QWidget>();
        ReconstructionProgressCallback callback(parent.get());
        callback.start("Scanning");
        ASSERT_NE(callback.dialog(), nullptr);
        // Deleting the parent deletes the dialog as its Qt child; dialog() then reads null, so the
        // callback notices a window destroyed under it.
        parent.reset();
        EXPECT_EQ(callback.dialog(), nullptr);
        EXPECT_FALSE(callback.progress(0.5f));
        callback.finish();
        callback.stop();
    }
}
