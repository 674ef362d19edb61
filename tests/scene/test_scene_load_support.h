#pragma once
// Shared helpers of the scene loading tests: scene files written into a
// private folder, a trace capture, and counting library nodes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoNode.h>

#include "tests/TestTempDir.h"
#include "core/TraceStream.h"
#include "scene/InventorLibrary.h"

namespace scene_load_test {

inline std::filesystem::path dataDir() { return std::filesystem::path(MORVENDIL_TEST_DATA) / "scene"; }

class TempDir : public TestTempDir {
public:
    TempDir() : TestTempDir("morvendil-scene") {}
};

// An Open Inventor file holding the body under the standard header.
inline std::string inventorFile(const std::string& body) { return "#Inventor V2.1 ascii\n\n" + body + "\n"; }

// Collects the trace text while it lives.
class TraceCapture {
public:
    TraceCapture() { TraceStream::instance()->setSink(new Sink(&myText)); }
    ~TraceCapture() { TraceStream::instance()->setSink(nullptr); }
    const std::string& text() const { return myText; }
    bool contains(const std::string& part) const { return myText.find(part) != std::string::npos; }
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        for (size_t at = myText.find(part); at != std::string::npos; at = myText.find(part, at + 1)) ++n;
        return n;
    }

private:
    class Sink : public TraceSink {
    public:
        explicit Sink(std::string* text) : myText(text) {}
        void put(char c) override { myText->push_back(c); }
        void flush() override {}
        void close() override {}
        bool isOpen() override { return true; }

    private:
        std::string* myText;
    };
    std::string myText;
};

// Number of nodes of the type (or derived) below root, switches included.
inline int countNodes(SoNode* root, SoType type)
{
    SoSearchAction search;
    search.setType(type, TRUE);
    search.setInterest(SoSearchAction::ALL);
    search.setSearchingAll(TRUE);
    search.apply(root);
    return search.getPaths().getLength();
}

}  // namespace scene_load_test
