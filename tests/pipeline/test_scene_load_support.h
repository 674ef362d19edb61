#pragma once
// Shared helpers of the scene loading tests: scene files written into a
// private folder, a trace capture, and counting library nodes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdint>
#include <cstdlib>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "tests/TestTempDir.h"
#include "tests/TestTraceCapture.h"
#include "core/TraceStream.h"
#include "intake/InventorLibrary.h"
#include "scene/SceneTriangleOctree.h"

namespace scene_load_test {

inline std::filesystem::path dataDir() { return std::filesystem::path(MORVENDIL_TEST_DATA) / "scene"; }

class TempDir : public TestTempDir {
public:
    TempDir() : TestTempDir("morvendil-scene") {}
};

// An Open Inventor file holding the body under the standard header.
inline std::string inventorFile(const std::string& body) { return "#Inventor V2.1 ascii\n\n" + body + "\n"; }

using TraceCapture = TestTraceCapture;

// The scene of the text as the library writes it in its binary format;
// empty when the library cannot read the text.
inline std::string binaryScene(const std::string& text)
{
    SoInput input;
    input.setBuffer(text.data(), text.size());
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return {};
    root->ref();
    SoOutput output;
    output.setBinary(TRUE);
    output.setBuffer(std::malloc(1024), 1024, std::realloc);
    SoWriteAction write(&output);
    write.apply(root);
    void* buffer = nullptr;
    size_t size = 0;
    output.getBuffer(buffer, size);
    std::string bytes(static_cast<const char*>(buffer), size);
    std::free(buffer);
    root->unref();
    return bytes;
}

// The triangles the library's own triangle traversal makes below root.
inline uint64_t libraryTriangles(SoNode* root)
{
    uint64_t count = 0;
    SoCallbackAction action;
    action.addTriangleCallback(
        SoShape::getClassTypeId(),
        [](void* into, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
           const SoPrimitiveVertex*) { ++*static_cast<uint64_t*>(into); },
        &count);
    action.apply(root);
    return count;
}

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

// Every distinct record stored in the octree (it keeps a copy in each cell a
// triangle meets). byMaterial: triangles on the same corners with other
// materials count apart (a dragger's part may lie on a model's face).
inline std::vector<SceneTriangle> storedTriangles(const SceneTriangleOctree& octree, bool byMaterial = false)
{
    std::vector<SceneTriangle> out;
    std::vector<const SceneTriangleOctreeNode*> pending{&octree.myRoot};
    while (!pending.empty()) {
        const SceneTriangleOctreeNode* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->myChildren)
            if (child) pending.push_back(child.get());
        for (const SceneTriangle& t : node->myTriangles) {
            bool seen = false;
            for (const SceneTriangle& s : out)
                seen = seen || (s.vertex0 == t.vertex0 && s.vertex1 == t.vertex1 && s.vertex2 == t.vertex2 &&
                                (!byMaterial || s.materialNumber == t.materialNumber));
            if (!seen) out.push_back(t);
        }
    }
    return out;
}

}  // namespace scene_load_test
