// Stage "compact": builds the output mesh the way the compact-mesh stage
// does: from the simplified mesh (slot "simplifiedMesh") when there is one,
// else from the reconstructed mesh of slot "dualContourTool", then the
// winding repair. Without a reconstruction the output mesh stays empty. The
// mesh goes to later stages in slot "compactMesh" (RefPointer<CompactMesh>).

#include <cstdio>

#include "bench/driver/Driver.h"
#include "core/CompactMesh.h"
#include "core/CompactMeshCreator.h"
#include "core/CompactMeshWinding.h"
#include "core/Mesh.h"
#include "core/RefPointer.h"
#include "reconstruction/DualContourOctreeTool.h"

namespace {

template <class T>
RefPointer<T> slotValue(DriverContext& context, const char* name)
{
    auto slot = context.slots.find(name);
    if (slot == context.slots.end()) return {};
    const auto* value = std::any_cast<RefPointer<T>>(&slot->second);
    return value ? *value : RefPointer<T>();
}

int runCompact(DriverContext& context)
{
    RefPointer<Mesh> source = slotValue<Mesh>(context, "simplifiedMesh");
    if (!source) {
        RefPointer<DualContourOctreeTool> tool = slotValue<DualContourOctreeTool>(context, "dualContourTool");
        if (tool) source = tool->getMesh();
    }
    RefPointer<CompactMesh> mesh = new CompactMesh;
    if (source) {
        CompactMeshCreator creator(mesh.get());
        creator.convertFromMesh(*source);
        repairTriangleWinding(*mesh);
    }
    std::fflush(stdout);
    context.slots["compactMesh"] = mesh;
    return 0;
}

DriverStageRegistration registration(350, "compact", runCompact, "");

}  // namespace
