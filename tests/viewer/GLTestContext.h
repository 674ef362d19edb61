#pragma once
// An offscreen OpenGL context for drawing tests: a GLX pbuffer on the X
// display named by DISPLAY (the test command provides a virtual one). When
// no display or no suitable visual is available, tests end through
// MORVENDIL_TEST_NEEDS (tests/TestRequirement.h): a skip by hand, a failure in
// the full test command.

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

class GLTestContext {
public:
    GLTestContext(int width, int height) : myWidth(width), myHeight(height)
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            myError = "no DISPLAY";
            return;
        }
        myDisplay = sharedDisplay();
        if (!myDisplay) {
            myError = "cannot open the display";
            return;
        }
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                  GLX_RED_SIZE,      8,               GLX_GREEN_SIZE,  8,
                                  GLX_BLUE_SIZE,     8,
                                  GLX_DEPTH_SIZE,    16,              GLX_DOUBLEBUFFER, False,
                                  None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(myDisplay, DefaultScreen(myDisplay), attributes, &count);
        if (!configs || count == 0) {
            myError = "no pbuffer configuration";
            if (configs) XFree(configs);
            return;
        }
        // A 24-bit depth buffer, as windows have: the polygon offset of the
        // visible-edges fill is too small to show in a 32-bit one.
        GLXFBConfig config = configs[0];
        for (int i = 0; i < count; ++i) {
            int depth = 0;
            glXGetFBConfigAttrib(myDisplay, configs[i], GLX_DEPTH_SIZE, &depth);
            if (depth == 24) {
                config = configs[i];
                break;
            }
        }
        const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
        myPbuffer = glXCreatePbuffer(myDisplay, config, pbufferAttributes);
        myContext = glXCreateNewContext(myDisplay, config, GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        if (!myPbuffer || !myContext || !glXMakeContextCurrent(myDisplay, myPbuffer, myPbuffer, myContext)) {
            myError = "cannot make a pbuffer context current";
            return;
        }
        glReadBuffer(GL_FRONT);
        glDrawBuffer(GL_FRONT);
        myReady = true;
    }
    ~GLTestContext()
    {
        if (myDisplay) {
            glXMakeContextCurrent(myDisplay, None, None, nullptr);
            if (myContext) glXDestroyContext(myDisplay, myContext);
            if (myPbuffer) glXDestroyPbuffer(myDisplay, myPbuffer);
        }
    }
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool ready() const { return myReady; }
    const std::string& error() const { return myError; }
    void makeCurrent() { glXMakeContextCurrent(myDisplay, myPbuffer, myPbuffer, myContext); }
    int width() const { return myWidth; }
    int height() const { return myHeight; }

    // The frame as RGBA bytes, row 0 at the bottom.
    std::vector<uint8_t> readPixels() const
    {
        glFinish();
        std::vector<uint8_t> pixels(size_t(myWidth) * size_t(myHeight) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, myWidth, myHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

private:
    // One connection for the whole process: a virtual X server resets when
    // its last client leaves, and a test connecting during the reset fails.
    static Display* sharedDisplay()
    {
        // Another test process leaving may have started such a reset: retry
        // before giving up, for as long as a reset may take on a busy
        // machine. Without a display named there is nothing to wait for.
        static Display* display = [] {
            Display* d = nullptr;
            const char* name = std::getenv("DISPLAY");
            const int attempts = name && *name ? 200 : 1;
            for (int attempt = 0; attempt < attempts && !d; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                d = XOpenDisplay(nullptr);
            }
            return d;
        }();
        return display;
    }

    int myWidth, myHeight;
    Display* myDisplay = nullptr;
    GLXPbuffer myPbuffer = 0;
    GLXContext myContext = nullptr;
    bool myReady = false;
    std::string myError;
};

// One pixel of a read-back frame, addressed with y growing downwards like
// window positions.
struct Rgb {
    int r, g, b;
};
inline Rgb pixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x, int yDown)
{
    const size_t index = (size_t(height - 1 - yDown) * size_t(width) + size_t(x)) * 4;
    return {pixels[index], pixels[index + 1], pixels[index + 2]};
}
