#pragma once
// Packs the triangle patches of a bake into one square RGBA atlas and writes
// the atlas texture coordinates of every triangle into the mesh.
//
// Pixel-equal patches are stored once and shared by all their triangles. The
// patches are placed in rows, tallest first; within a row they alternate
// upright and turned by 180 degrees, so that each turned triangle fills the
// free corner that the upright one before it leaves, with the covered texels
// of the two never sharing a texel.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/CompactMesh.h"
#include "core/CompactMeshCreator.h"
#include "core/Image.h"
#include "core/RefPointer.h"
#include "scene/ProgressCallback.h"

// The outcome of one packing attempt.
enum class TextureCompactorError : int32_t {
    None = 0,
    Cancelled = 1,      // the progress callback answered false
    NoMemory = 3,       // the atlas image or its pixels could not be had
    AtlasTooSmall = 10, // the patches do not fit into the atlas
};

// One atlas entry: a patch and every triangle that shows it, in the order
// they were added.
struct TexturePatch {
    RefPointer<Image> image;
    std::vector<CompactTriangle*> users;
    uint64_t hash = 0;          // of the size and all pixels
    int32_t arrival = 0;        // position among the distinct patches
    int32_t nextSameHash = -1;  // next patch (arrival index) with the same hash
};

class TextureCompactor {
public:
    explicit TextureCompactor(CompactMesh* mesh);
    TextureCompactor(const TextureCompactor&) = delete;
    TextureCompactor& operator=(const TextureCompactor&) = delete;
    ~TextureCompactor();

    void setProgressCallback(ProgressCallback* callback);

    // Adds a triangle showing this patch; a patch pixel-equal to one added
    // before joins that one. Always true (a null patch is ignored).
    bool addPatch(const RefPointer<Image>& patch, CompactTriangle* triangle);

    // One packing attempt into a size x size atlas: clears the mesh's texture
    // coordinates and places every patch again. The atlas, or null with the
    // error set.
    RefPointer<Image> combine(int size, TextureCompactorError& error);

    // The distinct patches in size order: height, then width, greatest first;
    // among equal sizes the later arrival first.
    const std::vector<TexturePatch*>& sizeOrder();
    size_t numPatches() const { return myPatches.size(); }

    // The first patch pixel-equal to image, or null.
    TexturePatch* findPatch(const Image& image);
    static bool isSameImage(const Image& a, const Image& b);
    static uint64_t hashImage(const Image& image);

    // The columns of a turned patch of width w placed right after an upright
    // patch in the same row: at least `proposed`, and far enough right that
    // the covered texels of the two never share a texel.
    static int turnedPatchColumn(int proposed, int uprightX, int uprightWidth, int uprightHeight, int width,
                                 int height, int rowHeight);

    // Inner steps of combine.
    bool compact(TextureCompactorError& error);
    void fillRow();
    bool copyPatch(Image& atlas, const TexturePatch& patch, int x, int y, bool turned) const;
    void assignTexCoords(TexturePatch& patch, int x, int y, bool turned);

    CompactMesh* myMesh;
    RefPointer<Image> myAtlas;
    std::vector<TexturePatch> myPatches;   // in arrival order
    std::vector<TexturePatch*> myPending;  // still to be placed, from myPendingFront on
    size_t myPendingFront = 0;
    int32_t myX = 0;
    int32_t myRowTop = 0;
    bool myTurned = false;
    int32_t myRowHeight = -1;
    int32_t myPrevWidth = 0;
    CompactMeshCreator myCreator;
    RefPointer<ProgressCallback> myProgressCallback;

private:
    size_t pendingCount() const { return myPending.size() - myPendingFront; }

    std::unordered_map<uint64_t, int32_t> myFirstWithHash;  // hash -> arrival index
    std::vector<TexturePatch*> mySizeOrder;
    bool mySizeOrderValid = false;
    // The last upright patch of the current row.
    int32_t myUprightX = 0;
    int32_t myUprightWidth = 0;
    int32_t myUprightHeight = 0;
};
