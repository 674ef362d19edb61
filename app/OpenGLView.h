#pragma once
// The 3D window: owns the OpenGL context, holds the viewer the main frame
// installs after each load, forwards paints, size changes and mouse input to
// it. Without a viewer it paints black. No paint ends in an exception: what
// memory does not allow is left out of the picture and reported once.

#include <QOpenGLWidget>

#include "core/RefPointer.h"

class MorvendixView;

// The viewer's mouse state word from Qt's buttons and modifiers: 0x1 left,
// 0x2 right, 0x4 middle held, 0x100 shift, 0x200 control.
int mouseEventState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

class COpenGLView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit COpenGLView(QWidget* parent = nullptr);
    // Releases the viewer's OpenGL objects while the context still exists.
    ~COpenGLView() override;

    // Installs `view` (null allowed). The viewer held before gives up its
    // OpenGL objects first. The next paint or size change initialises the new one.
    void setView(RefPointer<MorvendixView> view);
    RefPointer<MorvendixView> getView() const;

    // With a viewer: resizeGL with the window size, then paintGL; without one,
    // a clear of colour and depth. The context must be current.
    void render();

    // The printing command: the print dialog, then the current picture on the page.
    void print();

    // The pixel format the window asks for: double buffered RGB, 24 colour
    // bits, 16 depth bits, no alpha or stencil, the compatibility profile.
    static QSurfaceFormat requestedFormat();

signals:
    // A paint had to leave part of the picture out for lack of memory, the
    // first time after paints that drew everything (the viewer's notice).
    void drawingShortOfMemory();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    // A pointer position in the device pixels the viewer draws into.
    QPoint devicePoint(const QPointF& position) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void releaseViewGL();
    void onContextAboutToBeDestroyed();

    RefPointer<MorvendixView> view;
};
