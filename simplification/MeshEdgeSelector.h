#pragma once
// Chooses the edge that MeshReducer collapses next and the end that vanishes,
// and follows the reducer's changes through the four notifications.

#include <cstdint>

class MeshEdgeSelector {
public:
    // True with the edge and the slot (0 or 1) of its vertices holding the
    // vertex to remove; false (edge NIL, end 0) when nothing is left.
    virtual bool getNextEdge(int* edge, int* end) = 0;
    virtual bool selectNextEdge(int* edge, int* end) = 0;
    // Notifications only record; the list work waits for the next pick.
    virtual void edgeRemoved(int edge) = 0;
    virtual void edgeChanged(int edge) = 0;
    virtual void triangleRemoved(int triangle) = 0;
    virtual void triangleChanged(int triangle) = 0;
    virtual ~MeshEdgeSelector() = default;

    int32_t myRefCount = 0;
};
