/*
 * Runs the export sequence every format writer shares, plus the helpers it uses. exportSteps
 * resets the per-export fields, checks the mesh, decides whether the texture is written and
 * rejects paths blocked by directories. It then writes the model into a temporary file through the
 * subclass's header, appearance and geometry steps, with the atlas image written to its own
 * temporary file between appearance and geometry. Only when everything was written and closed are
 * the files committed, the image before the model. The first failure text is kept in myFailure.
 * createMeshExporter picks the writer subclass from a format code.
 */
#include "export/MeshExporter.h"

#include <cmath>
#include <locale>

#include "core/AtlasImage.h"
#include "core/TexturedMesh.h"
#include "core/TraceStream.h"
#include "export/ExportText.h"
#include "export/FileOutputStream.h"
#include "export/InventorExporter.h"
#include "export/JPEGWriter.h"
#include "export/PNGWriter.h"
#include "export/ReplacingFile.h"
#include "export/VRML97Exporter.h"
#include "export/X3DExporter.h"

namespace {

bool finite(const Vec3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool inRange(int32_t index, size_t count)
{
    // A negative index fails before the cast, which would otherwise turn -1 into a huge size.
    return index >= 0 && size_t(index) < count;
}

// Every index the writers follow points into its array and every number they
// write is finite; anything else would make a file that no reader accepts.
bool writableMesh(const CompactMesh& mesh, bool writeNormals, bool textured)
{
    for (const CompactTriangle& triangle : mesh.myTriangles) {
        for (int32_t index : triangle.vertices)
            if (!inRange(index, mesh.myVertices.size())) return false;
        // The normal index is checked only when normals are written, matching what the writers
        // follow.
        if (writeNormals && !inRange(triangle.normal, mesh.myNormals.size())) return false;
    }
    for (const Vec3f& v : mesh.myVertices)
        if (!finite(v)) return false;
    if (writeNormals)
        for (const Vec3f& n : mesh.myNormals)
            if (!finite(n)) return false;
    if (textured)
        for (const Vec2f& t : mesh.myTexCoords)
            if (!std::isfinite(t.u) || !std::isfinite(t.v)) return false;
    return true;
}

}  // namespace

MeshExporter::MeshExporter() : myAtlasImage(gAtlasImage) {}

MeshExporter::~MeshExporter() = default;

std::string MeshExporter::textureFileName(const std::string& fileName, int textureFormat)
{
    // Example: "model" with 2 gives "model.jpg"; 0, 1 or any other code gives "model.png".
    return fileName + (textureFormat == kTextureJPEG ? ".jpg" : ".png");
}

std::string MeshExporter::percentEncode(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            // High nibble, then low: a space (0x20) becomes "%20", and each byte of a multi-byte
            // name is encoded on its own.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool MeshExporter::exportSteps(const std::string& startTrace, const CompactMesh* mesh, const std::string& directory,
                               const std::string& fileName, const PatchList& patches, int textureFormat,
                               bool writeNormals)
{
    trace(startTrace);
    myFileName = fileName;
    myDirectory = directory;
    const std::filesystem::path modelPath =
        directory.empty() ? std::filesystem::path(fileName) : std::filesystem::path(directory) / fileName;
    myFilePath = modelPath.string();
    // Clears what a previous export left, so failure() describes only this call.
    myPendingImage.reset();
    myFailure.clear();

    if (!mesh) {
        trace("Error: no mesh to write to file \"" + myFilePath + "\"");
        myFailure = myFilePath + ": no mesh to write";
        return false;
    }
    // Textured only when a texture format is asked for and isTexturedMesh agrees; otherwise the
    // untextured form is written, and a missing atlas is only traced.
    myTextured = textureFormat != kTextureNone && isTexturedMesh(patches, myAtlasImage.get(), *mesh);
    if (!myTextured && textureFormat != kTextureNone && !patches.empty())
        trace("No texture image found. Error ignored!");
    if (!writableMesh(*mesh, writeNormals, myTextured)) {
        trace("Error: invalid mesh for file \"" + myFilePath + "\"");
        myFailure = myFilePath + ": the mesh has indices outside its lists or numbers that are not finite";
        return false;
    }
    const std::filesystem::path imagePath = textureFileName(myFilePath, textureFormat);
    myTextureBaseName = imagePath.filename().string();
    myTextureUrl = percentEncode(myTextureBaseName);

    // A directory in the way of either file fails the save before anything
    // is written, traced as the model that cannot be opened.
    std::error_code ignored;
    const std::string isDirectory = ": " + std::make_error_code(std::errc::is_a_directory).message();
    std::string inTheWay;
    // A path ending in a separator has an empty file name and cannot be a file.
    if (modelPath.filename().empty())
        inTheWay = myFilePath + ": no file name";
    else if (std::filesystem::is_directory(modelPath, ignored))
        inTheWay = myFilePath + isDirectory;
    else if (myTextured && std::filesystem::is_directory(imagePath, ignored))
        inTheWay = imagePath.string() + isDirectory;
    ReplacingFile model(modelPath);
    FileOutputStream out;
    // Create and open run only when nothing is in the way; a failed open is recorded on the model
    // so that its failure text carries the system reason. If create itself fails, the stream stays
    // closed and the next branch reports it.
    if (inTheWay.empty() && model.create() && !out.open(model.temporaryPath())) model.fail(out.error());
    if (!out.isOpen()) {
        trace("Error opening file \"" + myFilePath + "\"");
        // When a directory was in the way, the model never ran, so the prepared text is the one to
        // tell.
        myFailure = inTheWay.empty() ? model.failureText() : inTheWay;
        return false;
    }
    // The classic locale keeps numbers written with a '.' decimal point and no digit grouping,
    // whatever the global locale is.
    out.imbue(std::locale::classic());

    bool ok = true;
    // The chain stops at the first failed step; the atlas is written only after the appearance
    // succeeded.
    if (!writeHeader(*mesh, patches, out, writeNormals)) {
        trace("Error writing header to file \"" + myFilePath + "\"");
        ok = false;
    } else if (!writeAppearance(*mesh, patches, out, textureFormat) ||
               (myTextured && !writeAtlasImage(textureFormat))) {
        trace("Error writing images");
        ok = false;
    } else if (!writeGeometry(*mesh, patches, out, textureFormat, writeNormals)) {
        trace("Error writing geometry to file \"" + myFilePath + "\"");
        ok = false;
    }
    if (ok) out << finalText();
    // The file is closed on every path, but a close failure is recorded only when nothing failed
    // before it.
    if (!out.close() && ok) {
        trace("Error closing file \"" + myFilePath + "\"");
        model.fail(out.error());
        ok = false;
    }
    // The image first, so that the model never refers to a missing one.
    if (ok && myPendingImage && !myPendingImage->commit()) {
        trace("Error replacing file \"" + myPendingImage->destinationText() + "\"");
        myFailure = myPendingImage->failureText();
        ok = false;
    }
    if (ok && !model.commit()) {
        trace("Error replacing file \"" + myFilePath + "\"");
        ok = false;
    }
    // The first failure is the one to tell.
    if (!ok && myFailure.empty()) myFailure = model.failureText();
    myPendingImage.reset();
    return ok;
}

void MeshExporter::writeCountComments(std::ostream& out, const CompactMesh& mesh, const std::string& commentStart,
                                      bool writeNormals) const
{
    // With "# " and 3 vertices this writes "# num vertices = 3".
    putCountLine(out, commentStart + "num vertices = ", mesh.myVertices.size(), "\n");
    if (writeNormals) putCountLine(out, commentStart + "num normals  = ", mesh.myNormals.size(), "\n");
    putCountLine(out, commentStart + "num triangles= ", mesh.myTriangles.size(), "\n");
    if (myTextured) putCountLine(out, commentStart + "num texCoords= ", mesh.myTexCoords.size(), "\n");
}

bool MeshExporter::writeAtlasImage(int textureFormat)
{
    auto image = std::make_unique<ReplacingFile>(textureFileName(myFilePath, textureFormat));
    RefPointer<Image> atlas = myAtlasImage;  // held for the call
    bool ok = false;
    if (!atlas) {
        image->fail("no texture image");
    } else if (textureFormat == kTextureJPEG) {
        // The JPEG writer is given 4-byte pixels and drops alpha, so any other layout is refused;
        // the PNG writer gets the whole image.
        if (atlas->myComponents == 4) {
            ok = writeJPEGTemporary(*image, atlas->myData, atlas->myWidth, atlas->myHeight, 100);
        } else {
            trace("ERROR: not an RGBA image: " + image->destinationText());
            image->fail("the texture image is not RGBA");
        }
    } else {
        ok = PNGWriter::writeTemporary(*image, *atlas);
    }
    // On success the image waits uncommitted until the model is written too; on failure an earlier
    // failure text is kept.
    if (ok)
        myPendingImage = std::move(image);
    else if (myFailure.empty())
        myFailure = image->failureText();
    return ok;
}

RefPointer<MeshExporter> createMeshExporter(int exportFormat)
{
    if (exportFormat == kExportX3D) return RefPointer<MeshExporter>(new X3DExporter());
    if (exportFormat == kExportInventor) return RefPointer<MeshExporter>(new InventorExporter());
    return RefPointer<MeshExporter>(new VRML97Exporter());
}
