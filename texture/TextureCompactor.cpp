/*
 * Finds pixel-equal triangle patches, keeps each distinct one once, packs them into a square RGBA
 * atlas and points every triangle's texture coordinates at its patch. addPatch collects the
 * patches with a hash chain for lookup. combine allocates a zeroed atlas, clears the mesh's
 * coordinates and runs compact, which takes the patches in sizeOrder and has fillRow lay them out
 * row by row. fillRow alternates upright and turned patches, using turnedPatchColumn to keep their
 * covered texels apart, copyPatch to write the pixels and assignTexCoords to record where each
 * patch went.
 */
#include "texture/TextureCompactor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/IndexHashTable.h"
#include "texture/PatchCoverage.h"

TextureCompactor::TextureCompactor(CompactMesh* mesh) : myMesh(mesh), myCreator(mesh) {}

TextureCompactor::~TextureCompactor()
{
    myProgressCallback = nullptr;
    myCreator.myVertexMap.clear();
    myCreator.myTexCoordMap.clear();
    myCreator.myNormalMap.clear();
    myCreator.myTriangleMap.clear();
    std::vector<TexturePatch*>().swap(myPending);
    std::vector<TexturePatch*>().swap(mySizeOrder);
    std::vector<TexturePatch>().swap(myPatches);
    myAtlas = nullptr;
}

void TextureCompactor::setProgressCallback(ProgressCallback* callback)
{
    myProgressCallback = callback;
}

uint64_t TextureCompactor::hashImage(const Image& image)
{
    // The size is hashed first, so equal bytes in different shapes hash apart; the component count
    // enters only through the byte count.
    uint64_t h = meshhash::ofInts(uint32_t(image.myWidth), uint32_t(image.myHeight));
    const size_t bytes = image.myData ? image.byteCount() : 0;
    const uint8_t* p = image.myData;
    size_t i = 0;
    // Whole 8-byte words are mixed in; leftover bytes (for 10 bytes: one word, then 2) go
    // zero-padded into tail, which is combined with the byte count so that trailing zero bytes
    // still change the hash.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    if (i < bytes) std::memcpy(&tail, p + i, bytes - i);
    return meshhash::combine(h, tail ^ bytes);
}

bool TextureCompactor::isSameImage(const Image& a, const Image& b)
{
    if (a.myWidth != b.myWidth || a.myHeight != b.myHeight || a.myComponents != b.myComponents) return false;
    const size_t bytes = a.byteCount();
    if (bytes == 0) return true;
    if (!a.myData || !b.myData) return a.myData == b.myData;
    return std::memcmp(a.myData, b.myData, bytes) == 0;
}

TexturePatch* TextureCompactor::findPatch(const Image& image)
{
    const auto it = myFirstWithHash.find(hashImage(image));
    if (it == myFirstWithHash.end()) return nullptr;
    // The hash only narrows the search; each chain entry is compared pixel by pixel, and the first
    // equal one in arrival order wins.
    for (int32_t k = it->second; k >= 0; k = myPatches[size_t(k)].nextSameHash)
        if (isSameImage(*myPatches[size_t(k)].image, image)) return &myPatches[size_t(k)];
    return nullptr;
}

bool TextureCompactor::addPatch(const RefPointer<Image>& patch, CompactTriangle* triangle)
{
    if (!patch) return true;
    if (TexturePatch* same = findPatch(*patch)) {
        same->users.push_back(triangle);
        return true;
    }
    TexturePatch entry;
    entry.image = patch;
    entry.users.push_back(triangle);
    entry.hash = hashImage(*patch);
    entry.arrival = int32_t(myPatches.size());
    auto [it, inserted] = myFirstWithHash.try_emplace(entry.hash, entry.arrival);
    if (!inserted) {
        // Append to the end of the chain so that lookups see arrival order.
        int32_t k = it->second;
        while (myPatches[size_t(k)].nextSameHash >= 0) k = myPatches[size_t(k)].nextSameHash;
        myPatches[size_t(k)].nextSameHash = entry.arrival;
    }
    myPatches.push_back(std::move(entry));
    // The push_back may move every TexturePatch, so the pointers cached by sizeOrder must be
    // rebuilt.
    mySizeOrderValid = false;
    return true;
}

const std::vector<TexturePatch*>& TextureCompactor::sizeOrder()
{
    if (!mySizeOrderValid) {
        mySizeOrder.clear();
        mySizeOrder.reserve(myPatches.size());
        for (TexturePatch& p : myPatches) mySizeOrder.push_back(&p);
        // Tallest first, so that the first patch of each row sets the row's height.
        std::sort(mySizeOrder.begin(), mySizeOrder.end(), [](const TexturePatch* a, const TexturePatch* b) {
            if (a->image->myHeight != b->image->myHeight) return a->image->myHeight > b->image->myHeight;
            if (a->image->myWidth != b->image->myWidth) return a->image->myWidth > b->image->myWidth;
            return a->arrival > b->arrival;
        });
        mySizeOrderValid = true;
    }
    return mySizeOrder;
}

RefPointer<Image> TextureCompactor::combine(int size, TextureCompactorError& error)
{
    std::printf("TextureCompactor::combine(%d)\n", size);
    std::fflush(stdout);
    error = TextureCompactorError::None;
    // combine may be called again with another size, so the write position starts over.
    myX = 0;
    myRowTop = 0;

    myAtlas = new Image;
    const int dimensions[2] = {size, size};
    if (!myAtlas->set(dimensions, 4, nullptr)) {
        error = TextureCompactorError::NoMemory;
        myAtlas = nullptr;
        return {};
    }
    // Only covered texels are ever copied, so everything else in the atlas stays zero.
    if (myAtlas->myData) std::memset(myAtlas->myData, 0, myAtlas->byteCount());

    myMesh->clearTexCoords();
    myCreator.myTexCoordMap.clear();  // it indexes the array just emptied

    if (!compact(error)) {
        myAtlas = nullptr;
        return {};
    }
    return myAtlas;
}

bool TextureCompactor::compact(TextureCompactorError& error)
{
    const std::vector<TexturePatch*>& order = sizeOrder();
    const size_t total = order.size();
    myPending.assign(order.begin(), order.end());
    myPendingFront = 0;

    while (pendingCount() > 0) {
        const size_t before = pendingCount();
        fillRow();
        myRowTop += myRowHeight;
        // A row that reaches the atlas's bottom edge ends the attempt; the second test stops an
        // endless loop when a zero-height patch cannot be placed and myRowTop would never grow.
        if (myRowTop >= myAtlas->myHeight || (pendingCount() == before && myRowHeight <= 0)) {
            error = TextureCompactorError::AtlasTooSmall;
            return false;
        }
        if (pendingCount() > 0 && myProgressCallback) {
            const size_t placed = total - pendingCount();
            // Adding the patches reported the first third, so placing them fills the rest: with 30
            // of 90 placed the fraction is 1/3 + 2/3 * 1/3, about 0.56.
            const float fraction = 1.0f / 3.0f + 2.0f / 3.0f * float(placed) / float(total);
            if (!myProgressCallback->progress(fraction)) {
                error = TextureCompactorError::Cancelled;
                return false;
            }
        }
    }
    return true;
}

int TextureCompactor::turnedPatchColumn(int proposed, int uprightX, int uprightWidth, int uprightHeight, int width,
                                        int height, int rowHeight)
{
    // Atlas row rowTop + r holds row r of the upright patch and row
    // rowHeight - 1 - r of the turned one; the turned run ends at the box's
    // right edge, so it starts at x + width - n.
    int x = proposed;
    // Only atlas rows that both patches occupy are checked: the upright patch hangs from the row's
    // top, the turned one stands on its bottom.
    const int first = std::max(0, rowHeight - height);
    const int last = std::min(uprightHeight, rowHeight) - 1;
    for (int r = first; r <= last; ++r) {
        const int uprightEnd = uprightX + coveredTexels(r, uprightWidth, uprightHeight);
        const int turnedRun = coveredTexels(rowHeight - 1 - r, width, height);
        // The turned run starts at x + width - turnedRun and must not begin before uprightEnd. For
        // two 4 x 4 patches with the upright at column 0 in a row of height 4, the four rows need
        // columns 2, 3, 3 and 2, so the turned patch starts at column 3.
        x = std::max(x, uprightEnd + turnedRun - width);
    }
    return x;
}

void TextureCompactor::fillRow()
{
    std::printf("TextureCompactor::fillRow(%d, %d)\n", 0, myRowTop);
    std::fflush(stdout);
    myTurned = false;
    myRowHeight = -1;
    myX = 0;
    myPrevWidth = 0;

    while (pendingCount() > 0) {
        TexturePatch* p = myPending[myPendingFront];
        const int w = p->image->myWidth, h = p->image->myHeight;
        int x = myX;
        // Patches arrive tallest first, so every later patch of the row fits within this height.
        if (myRowHeight == -1) myRowHeight = h;
        int y = myRowTop;
        if (myTurned) {
            x += std::max(myPrevWidth - w, 0);
            x = turnedPatchColumn(x, myUprightX, myUprightWidth, myUprightHeight, w, h, myRowHeight);
            // Turned patches are aligned to the row's bottom edge, where the upright triangle
            // before them leaves its free corner.
            y = myRowTop + myRowHeight - h;
        }
        // A patch that does not fit stays pending and opens the next row.
        if (x + w > myAtlas->myWidth || myRowTop + h > myAtlas->myHeight) break;
        if (!copyPatch(*myAtlas, *p, x, y, myTurned)) break;

        if (myTurned) {
            myX = x + w;
        } else {
            // The next turned patch may start as early as three columns on; turnedPatchColumn
            // moves it further right where covered texels would meet.
            myX = x + 3;
            myUprightX = x;
            myUprightWidth = w;
            myUprightHeight = h;
        }
        myPrevWidth = w;
        assignTexCoords(*p, x, y, myTurned);
        ++myPendingFront;
        if (myX >= myAtlas->myWidth) break;
        myTurned = !myTurned;
    }
}

bool TextureCompactor::copyPatch(Image& atlas, const TexturePatch& patch, int x, int y, bool turned) const
{
    const Image& image = *patch.image;
    const int w = image.myWidth, h = image.myHeight;
    if (x < 0 || y < 0 || x + w > atlas.myWidth || y + h > atlas.myHeight) return false;
    if (w <= 0 || h <= 0) return true;
    for (int r = 0; r < h; ++r) {
        uint8_t* target = atlas.pixel(0, y + r);
        if (!turned) {
            const int n = coveredTexels(r, w, h);
            std::memcpy(target + size_t(x) * 4, image.pixel(0, r), size_t(n) * 4);
        } else {
            const int source = h - 1 - r;
            const int n = coveredTexels(source, w, h);
            const uint8_t* from = image.pixel(0, source);
            // Source texel k of row h - 1 - r lands k columns left of the box's right edge, which
            // turns the patch by 180 degrees; the box's uncovered texels keep what they held.
            for (int k = 0; k < n; ++k) std::memcpy(target + size_t(x + w - 1 - k) * 4, from + size_t(k) * 4, 4);
        }
    }
    return true;
}

void TextureCompactor::assignTexCoords(TexturePatch& patch, int x, int y, bool turned)
{
    const float atlasWidth = float(myAtlas->myWidth), atlasHeight = float(myAtlas->myHeight);
    const int w = patch.image->myWidth, h = patch.image->myHeight;
    // Coordinates are inset by half a texel so they fall on texel centres: at x = 0 and w = 4 in a
    // 16-texel atlas, u runs from 0.03125 to 0.21875.
    const float uMin = float(x) / atlasWidth + 0.5f / atlasWidth;
    const float uMax = float(x + w) / atlasWidth - 0.5f / atlasWidth;
    const float vMin = float(y) / atlasHeight + 0.5f / atlasHeight;
    const float vMax = float(y + h) / atlasHeight - 0.5f / atlasHeight;
    const Vec2f c0(uMin, vMin), c1(uMax, vMin), c2(uMin, vMax), c3(uMax, vMax);
    int indices[3];
    if (!turned) {
        indices[0] = myCreator.addTexCoord(c0, true);
        indices[1] = myCreator.addTexCoord(c1, true);
        indices[2] = myCreator.addTexCoord(c2, true);
    } else {
        // The turned triangle's right angle sits at the box's far corner, with its legs running
        // back along the bottom row and the right column.
        indices[0] = myCreator.addTexCoord(c3, true);
        indices[1] = myCreator.addTexCoord(c2, true);
        indices[2] = myCreator.addTexCoord(c1, true);
    }
    for (CompactTriangle* t : patch.users)
        for (int k = 0; k < 3; ++k) t->texCoords[k] = indices[k];
    ++myMesh->myChangeCount;
}
