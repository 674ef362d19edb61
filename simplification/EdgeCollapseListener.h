#pragma once
// Receives every structural change that MeshReducer makes to a mesh. An index
// may be reported before or after its change, and the same removal may come
// more than once; implementations must tolerate both.

#include <cstdint>

class EdgeCollapseListener {
public:
    virtual void vertexRemoved(int vertex) = 0;
    virtual void edgeRemoved(int edge) = 0;
    virtual void triangleRemoved(int triangle) = 0;
    virtual void vertexChanged(int vertex) = 0;
    virtual void edgeChanged(int edge) = 0;
    virtual void triangleChanged(int triangle) = 0;
    virtual ~EdgeCollapseListener() = default;

    int32_t myRefCount = 0;
};
