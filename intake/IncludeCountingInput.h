#pragma once
// The library's input for reading a scene file, counting the files it
// includes as they are read (File nodes, VRML97 Inlines; text, binary and
// compressed files alike). The text screen sees includes only in text it
// can read; in a binary or compressed file an include loop would have the
// reader recurse until memory or the stack runs out. A file that is already
// being read, or one more than the limit of included files (repeats
// counted), is not read: the reader goes on without it, and the refusal
// refuses the scene once the read is over. So is a compressed file whose
// contents would take what the reader expands past the bound on compressed
// contents, counted at every include (the library expands a file again
// each time it is included; a binary file's includes are seen only here).

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Inventor/SoInput.h>

class IncludeCountingInput : public SoInput {
public:
    explicit IncludeCountingInput(int maxIncludedFiles = 10000, long long maxExpandedBytes = kMaxExpandedBytes)
        : myMaxIncludedFiles(maxIncludedFiles), myMaxExpandedBytes(maxExpandedBytes)
    {
    }

    // The file screen's bound on the contents of compressed files read.
    static const long long kMaxExpandedBytes;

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
    // Counts what the library expands of the file on top of its stack when
    // it is compressed; false when that takes the count past the bound.
    bool countExpansion(const FileId& id, const std::string& name);

    int myMaxIncludedFiles;
    long long myMaxExpandedBytes;
    long long myExpandedBytes = 0;
    std::map<FileId, long long> myExpansions;  // the contents' size of each compressed file measured
    int myIncluded = 0;
    std::string myTopName;
    std::vector<FileId> myReading;  // the files on the library's stack, the top-level file first
    std::string myRefusal;
};
