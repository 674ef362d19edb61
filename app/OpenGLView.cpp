#include "app/OpenGLView.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#if MORVENDIL_HAVE_PRINT
#include <QPrintDialog>
#include <QPrinter>
#endif
#include <QWheelEvent>

#include <GL/gl.h>

#include <new>

#include "app/ShellServices.h"
#include "viewer/MorvendixView.h"
#include "viewer/ViewerTypes.h"

int mouseEventState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    int state = 0;
    if (buttons & Qt::LeftButton) state |= MouseEventState::kLeftButton;
    if (buttons & Qt::RightButton) state |= MouseEventState::kRightButton;
    if (buttons & Qt::MiddleButton) state |= MouseEventState::kMiddleButton;
    if (modifiers & Qt::ShiftModifier) state |= MouseEventState::kShift;
    if (modifiers & Qt::ControlModifier) state |= MouseEventState::kControl;
    return state;
}

QSurfaceFormat COpenGLView::requestedFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(0);
    return format;
}

COpenGLView::COpenGLView(QWidget* parent) : QOpenGLWidget(parent)
{
    setFormat(requestedFormat());
    // Moves without a button held reach the viewer and repaint too.
    setMouseTracking(true);
    setMinimumSize(0, 0);
}

COpenGLView::~COpenGLView()
{
    releaseViewGL();
    // The context goes later, in the base destructor, after this object's members.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

void COpenGLView::setView(RefPointer<MorvendixView> newView)
{
    if (newView == view)
        return;
    releaseViewGL();
    view = std::move(newView);
}

RefPointer<MorvendixView> COpenGLView::getView() const
{
    return view;
}

// The viewer's display lists and textures belong to this window's context:
// they are deleted with the context current, before the viewer or the
// context goes.
void COpenGLView::releaseViewGL()
{
    if (!view || !context())
        return;
    makeCurrent();
    view->releaseGL();
    // The next context starts without the viewer's objects.
    view->_glInitialized = false;
    doneCurrent();
}

void COpenGLView::onContextAboutToBeDestroyed()
{
    releaseViewGL();
}

void COpenGLView::initializeGL()
{
    // A new context (the first, or after the window moved to another top-level
    // window) means new OpenGL objects.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &COpenGLView::onContextAboutToBeDestroyed,
            Qt::UniqueConnection);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    if (view)
        view->initializeGL();
}

void COpenGLView::resizeGL(int width, int height)
{
    if (!view)
        return;
    if (!view->_glInitialized)
        view->initializeGL();
    view->resizeGL(width, height);
}

void COpenGLView::paintGL()
{
    bool shortOfMemory = false;
    try {
        if (view && !view->_glInitialized)
            view->initializeGL();
        render();
        shortOfMemory = view && view->takeShortOfMemoryNotice();
    } catch (const std::bad_alloc&) {
        // An exception may not leave a paint handler; the viewer catches its
        // own, so only what lies around it comes here.
        shortOfMemory = true;
    }
    if (shortOfMemory)
        emit drawingShortOfMemory();
}

void COpenGLView::render()
{
    if (view) {
        const qreal ratio = devicePixelRatioF();
        view->resizeGL(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
        view->paintGL();
    } else {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

namespace {

int pressedButtonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return MouseEventState::kLeftButton;
    case Qt::RightButton: return MouseEventState::kRightButton;
    case Qt::MiddleButton: return MouseEventState::kMiddleButton;
    default: return 0;
    }
}

}  // namespace

// The viewer works in the pixels it draws into (see render), so pointer
// positions come in device pixels too: a pan then follows the pointer at any
// screen scale.
QPoint COpenGLView::devicePoint(const QPointF& position) const
{
    return (position * devicePixelRatioF()).toPoint();
}

void COpenGLView::mousePressEvent(QMouseEvent* event)
{
    const int button = pressedButtonCode(event->button());
    if (button != 0 && view) {
        const QPoint p = devicePoint(event->position());
        view->mousePressEvent(p.x(), p.y(), button, mouseEventState(event->buttons(), event->modifiers()));
    }
    event->accept();
}

void COpenGLView::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = pressedButtonCode(event->button());
    if (button != 0 && view) {
        const QPoint p = devicePoint(event->position());
        view->mouseReleaseEvent(p.x(), p.y(), button, mouseEventState(event->buttons(), event->modifiers()));
    }
    event->accept();
}

void COpenGLView::mouseMoveEvent(QMouseEvent* event)
{
    if (view) {
        const QPoint p = devicePoint(event->position());
        // The viewer takes button 1 for every move; the state word says what is held.
        view->mouseMoveEvent(p.x(), p.y(), MouseEventState::kLeftButton,
                             mouseEventState(event->buttons(), event->modifiers()));
    }
    update();
    event->accept();
}

void COpenGLView::wheelEvent(QWheelEvent* event)
{
    if (view) {
        const QPoint p = event->globalPosition().toPoint();
        view->wheelEvent(event->angleDelta().y(), p.x(), p.y(),
                         mouseEventState(event->buttons(), event->modifiers()));
    }
    update();
    event->accept();
}

void COpenGLView::print()
{
#if MORVENDIL_HAVE_PRINT
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (runModal(dialog) != QDialog::Accepted)
        return;
    const QImage picture = grabFramebuffer();
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    const QRect page = painter.viewport();
    QSize size = picture.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), size), picture);
    painter.end();
#endif
}
