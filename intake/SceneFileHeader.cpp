/*
 * Judges a scene file's first line through the library's own header registry, setting whether it
 * is known, binary and one of three vouched text headers, and tells whether the library reads an
 * unheaded top-level file as another format.
 */
#include "intake/SceneFileHeader.h"

#include <string_view>

#include <Inventor/SbString.h>
#include <Inventor/SoDB.h>
#include <Inventor/annex/ForeignFiles/SoForeignFileKit.h>

SceneFileHeader judgeSceneFileHeader(const std::string& line, bool ended)
{
    SceneFileHeader header;
    // An unended, empty or non-'#' line leaves every flag false: the reader sees no header.
    if (!ended || line.empty() || line[0] != '#') return header;
    SbBool binary = FALSE;
    float version = 0;
    SoDBHeaderCB* before = nullptr;
    SoDBHeaderCB* after = nullptr;
    void* data = nullptr;
    // TRUE lets a line that only begins with a registered header match.
    if (!SoDB::getHeaderData(SbString(line.c_str()), binary, version, before, after, data, TRUE)) return header;
    header.known = true;
    header.binary = binary;
    // In other formats (VRML 2.0, Inventor 1.0 with its upgraded nodes) the
    // same names stand for other nodes.
    for (const std::string_view vouched : {"#Inventor V2.1 ascii", "#Inventor V2.0 ascii", "#VRML V1.0 ascii"})
        if (std::string_view(line).substr(0, vouched.size()) == vouched) header.vouched = true;
    return header;
}

bool libraryReadsAsOtherFormat(const std::string& path, const unsigned char* head, size_t n)
{
    if (n >= 2 && head[0] == 'M' && head[1] == 'M') return true;
    // A foreign file kit type that is not registered means no such format is read.
    return SoForeignFileKit::getClassTypeId() != SoType::badType() &&
           SoForeignFileKit::isFileSupported(path.c_str());
}
