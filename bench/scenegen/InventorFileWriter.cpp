/*
 * Turns a SceneDescription into Open Inventor ASCII text. writeInventorFile writes to a temporary
 * file named after the target, adds the header and comment lines, then calls writeShape for each
 * shape, all through one TextOutput that buffers text and remembers any write failure. After every
 * flush and close has been checked, the temporary file is renamed onto the target. writeShape
 * emits the property nodes (transform, hints, material, texture, coordinates) before the
 * IndexedFaceSet, because Inventor applies each property node to the shapes that follow it inside
 * the same Separator.
 */
#include "InventorFileWriter.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace {

// Buffered text output; numbers through std::to_chars, so the text never
// depends on the process locale.
class TextOutput {
public:
    // Reserves a little more than the flush threshold, because a flush only happens after an
    // append has already pushed the size past it.
    explicit TextOutput(std::FILE* file) : myFile(file) { myBuffer.reserve(kFlushSize + 256); }

    void text(std::string_view s)
    {
        myBuffer.append(s);
        flushIfFull();
    }
    void integer(int64_t value)
    {
        char digits[24];
        // 24 characters hold any int64_t, including the sign and 19 digits of the most negative
        // value.
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        myBuffer.append(digits, result.ptr);
        flushIfFull();
    }
    // Shortest text that reads back as the same float.
    void real(float value)
    {
        // -0.0f compares equal to 0.0f, so this assignment drops the sign. Without a precision
        // argument, to_chars gives the shortest text that reads back as the same float.
        if (value == 0.0f) value = 0.0f;  // no "-0"
        char digits[32];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        myBuffer.append(digits, result.ptr);
        flushIfFull();
    }
    // Does not call flushIfFull itself; in writeImage, the text() call made for every pixel does
    // the flushing.
    void hexByte(uint8_t value)
    {
        static const char kHex[] = "0123456789ABCDEF";
        myBuffer.push_back(kHex[value >> 4]);
        myBuffer.push_back(kHex[value & 15]);
    }
    bool flush()
    {
        // A short fwrite sets a failure flag that stays set. The buffer is cleared either way, so
        // later calls keep returning false instead of retrying lost data.
        if (!myBuffer.empty() && std::fwrite(myBuffer.data(), 1, myBuffer.size(), myFile) != myBuffer.size())
            myFailed = true;
        myBuffer.clear();
        return !myFailed;
    }
    bool failed() const { return myFailed; }

private:
    // Threshold of 1 MiB for the buffered text.
    static constexpr size_t kFlushSize = 1 << 20;
    void flushIfFull()
    {
        if (myBuffer.size() >= kFlushSize) flush();
    }
    std::FILE* myFile;
    std::string myBuffer;
    bool myFailed = false;
};

void writeVec3(TextOutput& out, const Vec3f& v)
{
    out.real(v.x);
    out.text(" ");
    out.real(v.y);
    out.text(" ");
    out.real(v.z);
}

// SFImage layout: width, height and component count, then one hex number per pixel with its
// component bytes joined, first byte most significant. For example, RGB (255, 128, 0) becomes
// 0xFF8000. Pixels are written eight to a line in the order they are stored.
void writeImage(TextOutput& out, const InlineImage& image)
{
    out.text("  Texture2 {\n    image ");
    out.integer(image.width);
    out.text(" ");
    out.integer(image.height);
    out.text(" ");
    out.integer(image.components);
    const size_t pixelCount = size_t(image.width) * size_t(image.height);
    for (size_t p = 0; p < pixelCount; ++p) {
        out.text(p % 8 == 0 ? "\n      0x" : " 0x");
        for (int32_t c = 0; c < image.components; ++c) out.hexByte(image.pixels[p * size_t(image.components) + size_t(c)]);
    }
    out.text("\n  }\n");
}

// Each triangle is closed by -1, which ends a face in an IndexedFaceSet. An empty list comes out
// as "[ ]".
void writeIndexList(TextOutput& out, const char* field, const std::vector<int32_t>& triangles)
{
    out.text("    ");
    out.text(field);
    out.text(" [");
    for (size_t i = 0; i < triangles.size(); i += 3) {
        out.text(i == 0 ? "\n      " : ",\n      ");
        out.integer(triangles[i]);
        out.text(", ");
        out.integer(triangles[i + 1]);
        out.text(", ");
        out.integer(triangles[i + 2]);
        out.text(", -1");
    }
    out.text(" ]\n");
}

void writeShape(TextOutput& out, const GeneratedShape& shape, const InlineImage* texture)
{
    // Texturing needs both an image and texture coordinates. The material is then written white,
    // so Texture2's default modulate model shows the image colours untinted.
    const bool textured = texture != nullptr && !shape.texCoords.empty();
    out.text("Separator {\n");
    // Translation is written before Rotation, so a point is rotated first and then moved. A zero
    // translation writes no node.
    if (shape.translation.x != 0 || shape.translation.y != 0 || shape.translation.z != 0) {
        out.text("  Translation { translation ");
        writeVec3(out, shape.translation);
        out.text(" }\n");
    }
    if (shape.rotationAngle != 0) {
        out.text("  Rotation { rotation ");
        writeVec3(out, shape.rotationAxis);
        out.text(" ");
        out.real(shape.rotationAngle);
        out.text(" }\n");
    }
    // SOLID with counter-clockwise ordering allows back faces to be culled, so it is written only
    // for shapes marked closed.
    if (shape.closed)
        out.text("  ShapeHints { vertexOrdering COUNTERCLOCKWISE shapeType SOLID faceType CONVEX }\n");
    out.text("  Material { diffuseColor ");
    writeVec3(out, textured ? Vec3f(1, 1, 1) : shape.diffuseColour);
    out.text(" }\n");
    if (textured) writeImage(out, *texture);

    out.text("  Coordinate3 {\n    point [");
    for (size_t i = 0; i < shape.positions.size(); ++i) {
        out.text(i == 0 ? "\n      " : ",\n      ");
        writeVec3(out, shape.positions[i]);
    }
    out.text(" ]\n  }\n");
    if (textured) {
        out.text("  TextureCoordinate2 {\n    point [");
        for (size_t i = 0; i < shape.texCoords.size(); ++i) {
            out.text(i == 0 ? "\n      " : ",\n      ");
            out.real(shape.texCoords[i].u);
            out.text(" ");
            out.real(shape.texCoords[i].v);
        }
        out.text(" ]\n  }\n");
    }
    out.text("  IndexedFaceSet {\n");
    writeIndexList(out, "coordIndex", shape.triangles);
    if (textured) writeIndexList(out, "textureCoordIndex", shape.texCoordTriangles);
    out.text("  }\n}\n");
}

// Deleter that closes the file on every early return. writeInventorFile releases the pointer
// before its own checked fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

InlineImage makeTestImage(int32_t size, int32_t components)
{
    InlineImage image;
    image.width = size;
    image.height = size;
    image.components = components;
    image.pixels.resize(size_t(size) * size_t(size) * size_t(components));
    // The checker has eight cells per edge when the size is at least 8. Below 8 the cells are
    // single pixels. Size 64 gives cells of 8 pixels.
    const int32_t cell = size >= 8 ? size / 8 : 1;
    size_t at = 0;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const bool dark = ((x / cell) + (y / cell)) % 2 == 1;
            // Red rises with x and green rises with y, each from 0 to 255 across the image. A
            // 1-pixel image takes 255 for both.
            const int32_t ramp = size > 1 ? 255 * x / (size - 1) : 255;
            const int32_t rise = size > 1 ? 255 * y / (size - 1) : 255;
            uint8_t rgb[3] = {uint8_t(ramp), uint8_t(rise), uint8_t(dark ? 40 : 220)};
            if (dark) {
                rgb[0] = uint8_t(rgb[0] / 3);
                rgb[1] = uint8_t(rgb[1] / 3);
            }
            // The weights sum to 1000, so grey stays within 0 to 255. Example: (255, 255, 220)
            // gives 251010 / 1000 = 251.
            const uint8_t grey = uint8_t((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000);
            switch (components) {
            case 1: image.pixels[at++] = grey; break;
            case 2: image.pixels[at++] = grey; image.pixels[at++] = 255; break;
            case 3: for (uint8_t c : rgb) image.pixels[at++] = c; break;
            // Component counts of 4 or more all write RGB plus an opaque alpha byte.
            default: for (uint8_t c : rgb) image.pixels[at++] = c; image.pixels[at++] = 255; break;
            }
        }
    }
    return image;
}

int64_t triangleCount(const SceneDescription& scene)
{
    int64_t total = 0;
    for (const GeneratedShape& shape : scene.shapes) total += shape.triangleCount();
    return total;
}

bool writeInventorFile(const std::filesystem::path& path, const SceneDescription& scene, std::string& error)
{
    namespace fs = std::filesystem;
    fs::path partial = path;
    // The process id in the temporary name keeps two runs that write the same target from sharing
    // one partial file.
    partial += ".partial-" + std::to_string(::getpid());

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partial.c_str(), "wb"));
    if (!file) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    TextOutput out(file.get());
    out.text("#Inventor V2.1 ascii\n\n");
    size_t start = 0;
    // Writes one "# " line per newline-separated piece of the comment. "a\nb" gives "# a" and "#
    // b". A trailing newline adds a final bare "# ", because start then equals the size. An empty
    // comment writes nothing.
    while (start <= scene.comment.size() && !scene.comment.empty()) {
        size_t end = scene.comment.find('\n', start);
        if (end == std::string::npos) end = scene.comment.size();
        out.text("# ");
        out.text(std::string_view(scene.comment).substr(start, end - start));
        out.text("\n");
        start = end + 1;
    }
    out.text("\nSeparator {\n");
    for (const GeneratedShape& shape : scene.shapes) writeShape(out, shape, scene.texture);
    out.text("}\n");

    bool ok = out.flush();
    // Each check runs even after an earlier one failed, since ok sits on the right of &&.
    ok = std::fflush(file.get()) == 0 && ok;
    ok = !std::ferror(file.get()) && ok;
    // errno is saved before fclose can overwrite it. The saved value is used in the message only
    // when it is nonzero.
    const int savedErrno = errno;
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) {
        error = "cannot write " + path.string() + ": " + std::strerror(savedErrno ? savedErrno : errno);
        std::error_code ignored;
        fs::remove(partial, ignored);
        return false;
    }
    std::error_code ec;
    // The rename replaces any file already at the path. Until this point, that file is left
    // untouched.
    fs::rename(partial, path, ec);
    if (ec) {
        error = "cannot move the finished file to " + path.string() + ": " + ec.message();
        fs::remove(partial, ec);
        return false;
    }
    return true;
}
