// The 3D window: black without a viewer, the viewer initialised once per view
// and sized before it paints, the loaded model drawn by Mesa, the mouse state
// word and buttons, the wheel, and the release of the viewer's OpenGL objects
// before a viewer is dropped.

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "app/OpenGLView.h"
#include "pipeline/MorvendixScene.h"
#include "controller/Morvendix.h"
#include "tests/app/ShellTestApp.h"
#include "tests/app/test_frame_support.h"
#include "viewer/MorvendixView.h"

namespace {

// A viewer that records what the window asks of it.
class RecordingView : public MorvendixView {
public:
    // One record per forwarded event: for press, release and move, a to d are x, y, button and
    // state; for the wheel they are delta, x, y and state. The defaulted equality lets a whole
    // call list be compared at once.
    struct MouseCall {
        char kind;  // 'p' press, 'r' release, 'm' move, 'w' wheel
        int a, b, c, d;
        bool operator==(const MouseCall&) const = default;
    };
    // Counts each call before handing it to the real viewer, so the viewer's own setup still runs;
    // the tests expect one call per view however often the window paints.
    void initializeGL() override
    {
        ++initializeCalls;
        MorvendixView::initializeGL();
    }
    // Keeps the latest size the window passed in, then lets the real viewer resize, so paintGL can
    // record the size it was painted after.
    void resizeGL(int width, int height) override
    {
        lastSize = QSize(width, height);
        MorvendixView::resizeGL(width, height);
    }
    // Copies lastSize at each paint; an empty paintedAfterSize means the view painted before any
    // resize reached it.
    void paintGL() override
    {
        ++paintCalls;
        paintedAfterSize = lastSize;
        MorvendixView::paintGL();
    }
    // Records whether an OpenGL context is current at the moment of release, which the tests
    // require when a viewer is dropped or its window is destroyed.
    void releaseGL() override
    {
        ++releaseCalls;
        hadContextAtRelease = QOpenGLContext::currentContext() != nullptr;
        MorvendixView::releaseGL();
    }
    // The mouse and wheel overrides only record and never call the base viewer, so events move no
    // camera and the tests see exactly what the window forwarded.
    void mousePressEvent(int x, int y, int button, int state) override { calls.push_back({'p', x, y, button, state}); }
    void mouseReleaseEvent(int x, int y, int button, int state) override { calls.push_back({'r', x, y, button, state}); }
    void mouseMoveEvent(int x, int y, int button, int state) override { calls.push_back({'m', x, y, button, state}); }
    void wheelEvent(int delta, int x, int y, int state) override { calls.push_back({'w', delta, x, y, state}); }

    int initializeCalls = 0;
    int paintCalls = 0;
    int releaseCalls = 0;
    bool hadContextAtRelease = false;
    QSize lastSize;
    QSize paintedAfterSize;
    std::vector<MouseCall> calls;
};

class OpenGLViewTest : public ::testing::Test {
protected:
    // Shows the window at 320 by 240 and waits until it is exposed; the first grab makes it paint
    // once before pinOpenGLDriver runs, and every test then starts from that exposed window.
    void SetUp() override
    {
        window.resize(320, 240);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWindowWaitMs));
        window.grabFramebuffer();
        pinOpenGLDriver();
    }

    // Paints now and returns the picture.
    QImage paint() { return window.grabFramebuffer(); }

    // Masks away the alpha byte, so only the red, green and blue bytes decide; a pixel of
    // 0xff000000 counts as black.
    static int nonBlackPixels(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffff) != 0) ++count;
        return count;
    }

    // Members are constructed in the order they are declared, so appFirst runs shellTestApp before
    // window, the COpenGLView, is built.
    struct AppFirst {
        AppFirst() { shellTestApp(); }
    } appFirst;
    COpenGLView window;
};

// Opens the file under the test data directory through the controller singleton and returns the
// scene it then holds; a failed open is only a non-fatal expectation, so callers check the scene
// themselves.
RefPointer<MorvendixScene> loadScene(const char* relative)
{
    Morvendix* controller = Morvendix::instance();
    EXPECT_TRUE(controller->openFile(std::string(MORVENDIL_TEST_DATA "/") + relative));
    return controller->getScene();
}

}  // namespace

TEST_F(OpenGLViewTest, PaintWithoutViewerIsBlack)
{
    const QImage picture = paint();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(nonBlackPixels(picture), 0);
}

TEST_F(OpenGLViewTest, LoadedModelIsDrawnAfterOneInitialisation)
{
    const RefPointer<MorvendixScene> scene = loadScene("pipeline/box.iv");
    ASSERT_TRUE(scene);
    RefPointer<RecordingView> view(new RecordingView());
    view->setScene(scene);
    window.setView(view);
    EXPECT_EQ(view->initializeCalls, 0) << "installing does not initialise";

    const QImage first = paint();
    EXPECT_EQ(view->initializeCalls, 1);
    EXPECT_TRUE(view->_glInitialized);
    // The viewer is sized in device pixels: at a device pixel ratio of 2 the first paint comes
    // after a 640 by 480 resize.
    EXPECT_EQ(view->paintedAfterSize, QSize(320, 240) * window.devicePixelRatioF());
    EXPECT_GT(nonBlackPixels(first), 0) << "the box is drawn";

    window.resize(200, 150);
    const QImage second = paint();
    EXPECT_EQ(view->initializeCalls, 1) << "once per view";
    EXPECT_EQ(view->paintedAfterSize, QSize(200, 150) * window.devicePixelRatioF());
    EXPECT_GE(view->paintCalls, 2);

    // Dropping the viewer releases its OpenGL objects with the context current,
    // and the window paints black again.
    EXPECT_EQ(view->releaseCalls, 0);
    // Clearing the view must release the viewer exactly once and with the window's context
    // current; the next paint is black again.
    window.setView(nullptr);
    EXPECT_EQ(view->releaseCalls, 1);
    EXPECT_TRUE(view->hadContextAtRelease);
    EXPECT_EQ(nonBlackPixels(paint()), 0);
}

TEST_F(OpenGLViewTest, SettingTheHeldViewChangesNothing)
{
    RefPointer<RecordingView> view(new RecordingView());
    window.setView(view);
    // Taken after the first setView, so this count already includes the window's own reference; a
    // second setView with the same view must neither add one nor release the viewer.
    const int32_t count = view->myRefCount;
    window.setView(view);
    EXPECT_EQ(view->myRefCount, count);
    EXPECT_EQ(view->releaseCalls, 0);
    EXPECT_EQ(window.getView().get(), view.get());
}

// The window lives only in the inner block; destroying it must release the viewer with a context
// current, which leaves the test's own reference as the only one, a count of 1.
TEST_F(OpenGLViewTest, ViewerIsReleasedWhenTheWindowGoes)
{
    RefPointer<RecordingView> view(new RecordingView());
    {
        COpenGLView other;
        other.resize(64, 64);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kWindowWaitMs));
        other.setView(view);
        other.grabFramebuffer();
        EXPECT_EQ(view->initializeCalls, 1);
    }
    EXPECT_EQ(view->releaseCalls, 1);
    EXPECT_TRUE(view->hadContextAtRelease);
    EXPECT_EQ(view->myRefCount, 1) << "the window's reference went with it";
}

// From the cases: left 0x1, right 0x2, middle 0x4, Shift 0x100, Control 0x200, and Alt adds
// nothing. Right and middle with Control give 0x2 | 0x4 | 0x200 = 0x206.
TEST(MouseEventState, ButtonsAndModifiersMapToTheViewerBits)
{
    struct Case {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        int state;
    };
    const Case cases[] = {
        {Qt::NoButton, Qt::NoModifier, 0},
        {Qt::LeftButton, Qt::NoModifier, 0x1},
        {Qt::RightButton, Qt::NoModifier, 0x2},
        {Qt::MiddleButton, Qt::NoModifier, 0x4},
        {Qt::LeftButton, Qt::ShiftModifier, 0x101},
        {Qt::RightButton | Qt::MiddleButton, Qt::ControlModifier, 0x206},
        {Qt::NoButton, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, 0x300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mouseEventState(c.buttons, c.modifiers), c.state);
}

// The viewer gets button 1 for left, 2 for right and 4 for middle. A move, whose Qt button is
// NoButton, arrives as button 1, and the state comes from the buttons still held, so the right
// release reports 0. The last press holds left and middle with Control: 0x1 | 0x4 | 0x200 = 0x205.
TEST_F(OpenGLViewTest, MouseAndWheelReachTheViewer)
{
    RefPointer<RecordingView> view(new RecordingView());
    window.setView(view);
    using Call = RecordingView::MouseCall;
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, QPointF(at), window.mapToGlobal(QPointF(at)), button, held, modifiers);
        // sendEvent delivers at once, so every call is already recorded when the list is compared.
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, {10, 20}, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseMove, {12, 22}, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, {12, 22}, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    send(QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseMove, {7, 8}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonPress, {7, 8}, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton, Qt::ControlModifier);
    const std::vector<Call> expected = {
        {'p', 10, 20, 2, 0x2}, {'m', 12, 22, 1, 0x2}, {'r', 12, 22, 2, 0x0},
        {'p', 5, 6, 1, 0x101}, {'m', 7, 8, 1, 0x101}, {'p', 7, 8, 4, 0x205},
    };
    EXPECT_EQ(view->calls, expected);

    view->calls.clear();
    const QPoint local(30, 40);
    const QPoint global = window.mapToGlobal(local);
    // A vertical angle delta of 120 reaches the viewer as delta 120 with the global position, not
    // the local one, and the window must accept the event.
    QWheelEvent wheel(QPointF(local), QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    ASSERT_EQ(view->calls.size(), 1u);
    EXPECT_EQ(view->calls[0], (Call{'w', 120, global.x(), global.y(), 0}));
}

// A move with no button held is still forwarded, as button 1 with state 0, and it also queues a
// repaint. The loop drains events for at most 20 rounds of 50 ms and stops once a paint is seen.
TEST_F(OpenGLViewTest, MouseMoveWithoutButtonsRepaints)
{
    RefPointer<RecordingView> view(new RecordingView());
    window.setView(view);
    paint();
    const int before = view->paintCalls;
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 4), window.mapToGlobal(QPointF(3, 4)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    ASSERT_EQ(view->calls.size(), 1u);
    EXPECT_EQ(view->calls[0], (RecordingView::MouseCall{'m', 3, 4, 1, 0}));
    // The repaint is queued; it happens once the queue is drained.
    for (int i = 0; i < 20 && view->paintCalls == before; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GT(view->paintCalls, before);
}
