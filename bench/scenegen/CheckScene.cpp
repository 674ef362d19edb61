// morvendil-scenegen-check: reads scene files through Coin and reports what
// a loader sees (triangles, textured triangles, image size, enclosed volume),
// failing when the count differs from the one the generator wrote.

#include "core/NumberFormat.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Tally {
    long long triangles = 0;
    long long textured = 0;
    int width = 0, height = 0, components = 0;
    double signedVolume = 0;  // six times the enclosed volume, positive when faces point outwards
};

void countTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1, const SoPrimitiveVertex* v2,
                   const SoPrimitiveVertex* v3)
{
    Tally& tally = *static_cast<Tally*>(data);
    ++tally.triangles;
    SbVec2s size;
    int components = 0;
    if (action->getTextureImage(size, components) != nullptr) {
        ++tally.textured;
        tally.width = size[0];
        tally.height = size[1];
        tally.components = components;
    }
    const SbMatrix& model = action->getModelMatrix();
    SbVec3f p[3];
    model.multVecMatrix(v1->getPoint(), p[0]);
    model.multVecMatrix(v2->getPoint(), p[1]);
    model.multVecMatrix(v3->getPoint(), p[2]);
    tally.signedVolume += double(p[0].dot(p[1].cross(p[2])));
}

// The count the generator put in the comment "# triangles: T", or -1.
long long announcedTriangles(const char* path)
{
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 10 && std::getline(in, line); ++i)
        if (line.rfind("# triangles: ", 0) == 0) return std::stoll(line.substr(13));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: morvendil-scenegen-check FILE.iv...\n", stderr);
        return 2;
    }
    SoDB::init();
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        SoInput input;
        if (!input.openFile(argv[i])) {
            std::fprintf(stderr, "%s: cannot open\n", argv[i]);
            ++failures;
            continue;
        }
        SoSeparator* root = SoDB::readAll(&input);
        if (root == nullptr) {
            std::fprintf(stderr, "%s: Coin cannot read it\n", argv[i]);
            ++failures;
            continue;
        }
        root->ref();
        Tally tally;
        SoCallbackAction action;
        action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &tally);
        action.apply(root);
        root->unref();

        std::printf("%s: %lld triangles, %lld textured", argv[i], tally.triangles, tally.textured);
        if (tally.textured > 0) std::printf(" (%d x %d x %d)", tally.width, tally.height, tally.components);
        std::printf(", volume %s\n", formatGeneral(tally.signedVolume / 6.0, 6).c_str());
        const long long announced = announcedTriangles(argv[i]);
        if (announced >= 0 && announced != tally.triangles) {
            std::fprintf(stderr, "%s: the file announces %lld triangles\n", argv[i], announced);
            ++failures;
        }
        if (tally.triangles == 0) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
