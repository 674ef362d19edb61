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
#include "tests/TestTraceCapture.h"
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

using TraceCapture = TestTraceCapture;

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
