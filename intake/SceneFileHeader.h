#pragma once
// The first line of a scene file as the library's reader judges it. The
// reader takes the bytes before the first line feed or carriage return (NUL
// bytes dropped) as the header when the file begins with '#', and knows it
// when, trailing spaces and tabs aside, it is one of the headers registered
// with the library or begins with one ("#Inventor V2.1 ascii",
// "#Inventor V2.1 binary", "#VRML V1.0 ascii", "#VRML V2.0 utf8", ...). A
// top-level file without such a header is no Inventor file to it, unless it
// reads the file as another format; an included one it reads as text.

#include <cstddef>
#include <string>

// The bytes of a header line kept: more than the longest header the
// library can register, so that the line's verdict is the whole line's.
inline constexpr size_t kHeaderLineBytes = 256;

struct SceneFileHeader {
    bool known = false;    // a header the library knows
    bool binary = false;   // the library reads the rest as binary
    bool vouched = false;  // Inventor 2 or VRML 1.0 text, whose node type names the file screen knows
};

// line: the header line without its end, at most kHeaderLineBytes of it,
// NUL bytes left out; ended: whether a line end follows (a file that ends
// within its first line has no header to the reader).
SceneFileHeader judgeSceneFileHeader(const std::string& line, bool ended);

// Whether the library reads a top-level file without a known header all the
// same, as another format: a file beginning "MM" (3D Studio) unless it
// begins with '#', or a file whose name a foreign file kit (STL) takes.
// head: the first bytes of the contents.
bool libraryReadsAsOtherFormat(const std::string& path, const unsigned char* head, size_t n);
