#pragma once
// The library's input for reading a scene file, counting the files it
// includes as they are read (File nodes, VRML97 Inlines; text, binary and
// compressed files alike). The text screen sees includes only in text it
// can read; in a binary or compressed file an include loop would have the
// reader recurse until memory or the stack runs out. A file that is already
// being read, or one more than the limit of included files (repeats
// counted), is not read: the reader goes on without it, and the refusal
// refuses the scene once the read is over.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include <Inventor/SoInput.h>

class IncludeCountingInput : public SoInput {
public:
    explicit IncludeCountingInput(int maxIncludedFiles = 10000) : myMaxIncludedFiles(maxIncludedFiles) {}

    SbBool openFile(const char* fileName, SbBool okIfNotFound = FALSE) override;
    SbBool pushFile(const char* fileName) override;

    // Empty while nothing was refused; otherwise the refusal, naming the file at fault.
    const std::string& refusal() const { return myRefusal; }

protected:
    SbBool popFile() override;

private:
    using FileId = std::pair<dev_t, ino_t>;
    // The file on top of the library's stack; false when it has none.
    bool currentFile(FileId& id) const;

    int myMaxIncludedFiles;
    int myIncluded = 0;
    std::string myTopName;
    std::vector<FileId> myReading;  // the files on the library's stack, the top-level file first
    std::string myRefusal;
};
