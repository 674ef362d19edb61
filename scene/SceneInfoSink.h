#pragma once
// Receiver of the loaded scene's statistics text. The shell implements it and
// registers one instance for the whole process in gSceneInfoSink; the base
// class registers nothing.

#include <string>

class SceneInfoSink {
public:
    SceneInfoSink() = default;
    SceneInfoSink(const SceneInfoSink&) = delete;
    SceneInfoSink& operator=(const SceneInfoSink&) = delete;
    virtual ~SceneInfoSink() = default;

    // Replaces the whole displayed statistics text.
    virtual void setText(const std::string& text) = 0;

    // The registered sink, or null when none is registered (callers then drop their text).
    static SceneInfoSink* instance();
};

// The process-wide registration: set by the shell when it builds its sink,
// cleared by that sink's destructor.
extern SceneInfoSink* gSceneInfoSink;
