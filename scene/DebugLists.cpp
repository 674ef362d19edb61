/*
 * Defines the debug lists and colour table, all starting empty or zeroed, and prints their size
 * report. The nine line lists are summed into one count, and so are the nine triangle lists, so
 * the report always has four lines.
 */
#include "scene/DebugLists.h"

#include <cstdio>

namespace graphic {

float gColorTable[kListCount][4] = {};
std::vector<DebugLine> gLineList[kListCount];
std::vector<DebugTriangle> gTriangleList[kListCount];
std::vector<DebugRGBTriangle> gRGBTriangleList;
std::vector<SceneMaterial> gMaterialList;

namespace {

template <class Record>
void printSize(const char* name, size_t records)
{
    // Bytes are records times the record's size: unused vector capacity and memory held by the
    // records are not counted.
    std::printf("graphic::%s size= %zu  bytes= %zu\n", name, records, records * sizeof(Record));
    std::fflush(stdout);
}

}  // namespace

void printListSizes()
{
    size_t lines = 0, triangles = 0;
    for (int i = 0; i < kListCount; ++i) {
        lines += gLineList[i].size();
        triangles += gTriangleList[i].size();
    }
    printSize<DebugLine>("gLineList", lines);
    printSize<DebugTriangle>("gTriangleList", triangles);
    printSize<DebugRGBTriangle>("gRGBTriangleList", gRGBTriangleList.size());
    printSize<SceneMaterial>("gMaterialList", gMaterialList.size());
}

}  // namespace graphic
