#pragma once
// Shared helpers of the scene loading tests: scene files written into a
// private folder, a trace capture, and counting library nodes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoNode.h>

#include "core/TraceStream.h"
#include "scene/InventorLibrary.h"

namespace scene_load_test {

inline std::filesystem::path dataDir() { return std::filesystem::path(MORVENDIL_TEST_DATA) / "scene"; }

// A private folder for files a test writes; removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvendil-scene-XXXXXX").string();
        myPath = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(myPath, ignored);
    }
    const std::filesystem::path& path() const { return myPath; }
    // Writes text to name inside the folder and returns the file's path.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::path file = myPath / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path myPath;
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
