#include "intake/NurbsTessellation.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <Inventor/C/glue/gl.h>
#include <Inventor/SoPath.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodekits/SoBaseKit.h>
#include <Inventor/nodes/SoIndexedNurbsSurface.h>
#include <Inventor/nodes/SoNurbsSurface.h>

#include "intake/GraphNodes.h"

namespace {

// X errors of the GLX calls below are counted here instead of ending the
// process (the default handler exits).
int gXErrors = 0;
int countXError(Display*, XErrorEvent*)
{
    ++gXErrors;
    return 0;
}

// Runs `calls` with X errors caught; false when any was reported.
template <class Calls>
bool withXErrorsCaught(Display* display, Calls&& calls)
{
    XSync(display, False);
    gXErrors = 0;
    auto* previous = XSetErrorHandler(countXError);
    bool ok = calls();
    XSync(display, False);
    XSetErrorHandler(previous);
    return ok && gXErrors == 0;
}

// Mesa's software renderer starts, for every screen it opens, a pool of
// LP_NUM_THREADS threads (one per core by default) and as many again for
// every context, each with its own stack and malloc arena: gigabytes of
// address space on a large machine; and a thread that writes its shader
// cache. The tessellation draws nothing, so its screen is opened with no
// thread at all: the variables read "no renderer threads, no shader cache"
// while the connection's screen and context are made, and then what they
// were (the viewer's own connection keeps its renderer threads). They are
// read once per screen, and this connection's screen lives as long as the
// connection. The drivers read the environment when they make a screen or
// a context, on the thread that draws, which is the one that loads; no
// other thread of this program reads it meanwhile.
class NoDriverThreads {
public:
    NoDriverThreads()
    {
        for (Setting& setting : mySettings) {
            if (const char* value = std::getenv(setting.name)) setting.was = value;
            setenv(setting.name, setting.value, 1);
        }
    }
    ~NoDriverThreads()
    {
        for (const Setting& setting : mySettings) {
            if (setting.was)
                setenv(setting.name, setting.was->c_str(), 1);
            else
                unsetenv(setting.name);
        }
    }
    NoDriverThreads(const NoDriverThreads&) = delete;
    NoDriverThreads& operator=(const NoDriverThreads&) = delete;

private:
    struct Setting {
        const char* name;
        const char* value;
        std::optional<std::string> was;
    };
    Setting mySettings[2] = {{"LP_NUM_THREADS", "0", {}}, {"MESA_SHADER_CACHE_DISABLE", "true", {}}};
};

// One pbuffer context on this program's own display connection, shared by
// every context handle the library holds; made when the first handle is
// asked for and destroyed with the last.
struct SharedContext {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    pid_t owner = 0;  // a forked child opens its own connection
    int handles = 0;

    bool open()
    {
        const NoDriverThreads noThreads;
        if (!display) {
            const char* name = std::getenv("DISPLAY");
            if (!name || !*name) return false;
            display = XOpenDisplay(nullptr);
            if (!display) return false;
            owner = getpid();
        }
        const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                  GLX_RED_SIZE,      1,               GLX_GREEN_SIZE,  1,
                                  GLX_BLUE_SIZE,     1,               GLX_DEPTH_SIZE,  1,
                                  None};
        const bool made = withXErrorsCaught(display, [&] {
            int count = 0;
            GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
            if (!configs || count == 0) {
                if (configs) XFree(configs);
                return false;
            }
            const int size[] = {GLX_PBUFFER_WIDTH, 32, GLX_PBUFFER_HEIGHT, 32, None};
            pbuffer = glXCreatePbuffer(display, configs[0], size);
            context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
            XFree(configs);
            return pbuffer != 0 && context != nullptr;
        });
        if (!made) close();
        return made;
    }

    // The display connection stays open for the life of the process, and
    // with it the GL driver it loaded (closing it would unload and load the
    // driver again for every NURBS scene).
    void close()
    {
        if (display) {
            withXErrorsCaught(display, [&] {
                if (context) glXDestroyContext(display, context);
                if (pbuffer) glXDestroyPbuffer(display, pbuffer);
                return true;
            });
        }
        context = nullptr;
        pbuffer = 0;
        handles = 0;
    }
};

SharedContext gShared;

// What the library holds for one offscreen context: the context that was
// current before it was made current.
struct ContextHandle {
    Display* previousDisplay = nullptr;
    GLXDrawable previousDraw = 0, previousRead = 0;
    GLXContext previousContext = nullptr;
};

cc_glglue_offscreen_data createContext(unsigned int, unsigned int)
{
    if (gShared.display && gShared.owner != getpid()) gShared = SharedContext();  // the parent's connection
    if (!gShared.context && !gShared.open()) return nullptr;
    ++gShared.handles;
    return new ContextHandle;
}

SbBool makeCurrent(cc_glglue_offscreen_data data)
{
    auto* handle = static_cast<ContextHandle*>(data);
    if (!handle || !gShared.context) return FALSE;
    handle->previousDisplay = glXGetCurrentDisplay();
    handle->previousDraw = glXGetCurrentDrawable();
    handle->previousRead = glXGetCurrentReadDrawable();
    handle->previousContext = glXGetCurrentContext();
    const bool current = withXErrorsCaught(gShared.display, [&] {
        return glXMakeContextCurrent(gShared.display, gShared.pbuffer, gShared.pbuffer, gShared.context) == True;
    });
    return current ? TRUE : FALSE;
}

void reinstatePrevious(cc_glglue_offscreen_data data)
{
    auto* handle = static_cast<ContextHandle*>(data);
    if (!handle || !gShared.display) return;
    if (handle->previousContext && handle->previousDisplay)
        glXMakeContextCurrent(handle->previousDisplay, handle->previousDraw, handle->previousRead,
                              handle->previousContext);
    else
        glXMakeContextCurrent(gShared.display, None, None, nullptr);
}

void destructContext(cc_glglue_offscreen_data data)
{
    delete static_cast<ContextHandle*>(data);
    if (gShared.context && gShared.owner == getpid() && --gShared.handles == 0) gShared.close();
}

cc_glglue_offscreen_cb_functions gProvider = {createContext, makeCurrent, reinstatePrevious, destructContext};

// Searches also the parts of node kits while it lives (the library's
// setting is process-wide and off by default).
class KitPartsSearched {
public:
    KitPartsSearched() : myWas(SoBaseKit::isSearchingChildren()) { SoBaseKit::setSearchingChildren(TRUE); }
    ~KitPartsSearched() { SoBaseKit::setSearchingChildren(myWas); }
    KitPartsSearched(const KitPartsSearched&) = delete;
    KitPartsSearched& operator=(const KitPartsSearched&) = delete;

private:
    SbBool myWas;
};

// The first node of the type below root, or null; one that is a node kit's
// part counts too.
SoNode* firstOfType(SoNode* root, SoType type)
{
    SoSearchAction search;
    search.setType(type, TRUE);
    search.setInterest(SoSearchAction::FIRST);
    search.setSearchingAll(TRUE);
    search.apply(root);
    SoPath* path = search.getPath();
    if (!path) return nullptr;
    SoNode* tail = path->getTail();
    if (tail->isOfType(type)) return tail;
    // A path ends at the kit that holds the node among its parts.
    if (const SoChildList* parts = tail->getChildren())
        for (int i = 0; i < parts->getLength(); ++i)
            if (SoNode* found = firstOfType((*parts)[i], type)) return found;
    return nullptr;
}

// The first NURBS surface below root, or null; the traversals tessellate a
// kit's surface like any other.
SoNode* firstNurbsSurface(SoNode* root)
{
    // The search visits every path; most graphs hold no surface at all.
    const GraphNodeTypes types(root);
    if (!types.has(SoNurbsSurface::getClassTypeId()) && !types.has(SoIndexedNurbsSurface::getClassTypeId()))
        return nullptr;
    const KitPartsSearched kitParts;
    for (SoType type : {SoNurbsSurface::getClassTypeId(), SoIndexedNurbsSurface::getClassTypeId()})
        if (SoNode* surface = firstOfType(root, type)) return surface;
    return nullptr;
}

}  // namespace

void installOffscreenContextProvider()
{
    static const bool installed = [] {
        cc_glglue_context_set_offscreen_cb_functions(&gProvider);
        return true;
    }();
    (void)installed;
}

bool offscreenContextAvailable()
{
    installOffscreenContextProvider();
    void* context = cc_glglue_context_create_offscreen(32, 32);
    if (!context) return false;
    const bool current = cc_glglue_context_make_current(context);
    if (current) cc_glglue_context_reinstate_previous(context);
    cc_glglue_context_destruct(context);
    return current;
}

std::string findUntessellatableNurbsSurface(SoNode* root)
{
    if (!root) return {};
    SoNode* surface = firstNurbsSurface(root);
    if (!surface || offscreenContextAvailable()) return {};
    std::string shape = surface->getTypeId().getName().getString();
    const SbName name = surface->getName();
    if (name.getLength() > 0) shape += std::string(" \"") + name.getString() + "\"";
    const char* display = std::getenv("DISPLAY");
    const std::string why = display && *display ? std::string("no OpenGL context could be made on display ") + display
                                                : std::string("DISPLAY is not set");
    return shape + " cannot be tessellated: the library's NURBS tessellation needs an OpenGL context, and " + why;
}
