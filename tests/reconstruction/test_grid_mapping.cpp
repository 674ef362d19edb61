// The mapping between world and grid coordinates, against values worked out
// by hand, on a grid whose origin differs on every axis.

#include <gtest/gtest.h>

#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

TEST(GridMapping, WorldAndGridPointsWorkedOutByHand)
{
    // 8 cells over the largest extent 4 from origin (1, 2, 3): two cells a
    // unit on every axis, whatever the extent on the other axes.
    struct Pair { Vec3f world, grid; } pairs[] = {
        {{1, 2, 3}, {0, 0, 0}},
        {{5, 6, 7}, {8, 8, 8}},
        {{1.5f, 2.25f, 3.125f}, {1, 0.5f, 0.25f}},
        {{3, 3, 3}, {4, 2, 0}},
        {{0, 0, 0}, {-2, -4, -6}},
        {{2, 5, 11}, {2, 6, 16}},
    };
    const Vec3d extents[] = {{4, 4, 4}, {2, 4, 1}, {1, 1, 4}};
    TestScene scene({{Vec3d(1, 2, 3), Vec3d(2, 2, 3), Vec3d(1, 3, 3)}});
    for (const Vec3d& extent : extents) {
        RefPointer<DualContourOctreeTool> tool = new DualContourOctreeTool(scene.mesh.get(), scene.finder.get());
        tool->setup(8, {1, 2, 3}, extent, 0, 8);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(testing::Message() << "extent " << extent.x << " " << extent.y << " " << extent.z
                                            << ", world " << p.world.x << " " << p.world.y << " " << p.world.z);
            Vec3f g, w;
            tool->worldToGrid(p.world, g);
            EXPECT_EQ(g.x, p.grid.x);
            EXPECT_EQ(g.y, p.grid.y);
            EXPECT_EQ(g.z, p.grid.z);
            tool->gridToWorld(p.grid, w);
            EXPECT_EQ(w.x, p.world.x);
            EXPECT_EQ(w.y, p.world.y);
            EXPECT_EQ(w.z, p.world.z);
        }
    }
}

}  // namespace
