#pragma once
// The one-operation filter of edge queries: which edges of the indexed mesh
// qualify. Implementations live on the stack or inside their owner.

class EdgeFilter {
public:
    // edge is an index into the mesh's edge array.
    virtual bool accept(int edge) = 0;

protected:
    ~EdgeFilter() = default;
};
