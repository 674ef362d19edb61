#pragma once
// Accepts the sharp edges of the input mesh: border edges (one triangle) and
// edges whose other faces all stand nearly perpendicular (|cos| <= 0.1) to
// the first one.

#include "core/Mesh.h"
#include "scene/EdgeFilter.h"

class FeatureEdgeFilter : public EdgeFilter {
public:
    explicit FeatureEdgeFilter(const Mesh& mesh) : myMesh(mesh) {}
    bool accept(int edge) override;

private:
    const Mesh& myMesh;
};
