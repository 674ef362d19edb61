#pragma once
// Passes the reducer's notifications on to an edge selector, so that the
// selector's candidate list follows every collapse.

#include "core/RefPointer.h"
#include "simplification/EdgeCollapseListener.h"
#include "simplification/MeshEdgeSelector.h"

class SelectorCollapseListener : public EdgeCollapseListener {
public:
    explicit SelectorCollapseListener(MeshEdgeSelector* selector) : mySelector(selector) {}

    void vertexRemoved(int) override {}
    void edgeRemoved(int edge) override { mySelector->edgeRemoved(edge); }
    void triangleRemoved(int triangle) override { mySelector->triangleRemoved(triangle); }
    void vertexChanged(int) override {}
    void edgeChanged(int edge) override { mySelector->edgeChanged(edge); }
    void triangleChanged(int triangle) override { mySelector->triangleChanged(triangle); }

private:
    RefPointer<MeshEdgeSelector> mySelector;
};
