#pragma once
// A look at a scene file's bytes before Coin reads it.
//
// Coin's reader and the image loaders behind it trust their input: a scene
// nested some ten thousand levels deep overflows the stack (the reader and
// every traversal recurse per level), a name of 64 KiB overruns a buffer, a
// number of a few hundred digits overruns a fixed buffer on the stack, a
// file that includes itself recurses without end, an include or texture
// naming a device or a FIFO never ends reading, and an image whose header
// claims 60000 x 60000 pixels makes the loader allocate gigabytes. Text
// files are screened here for all of these (included files and named images
// too), and compressed files by their contents. A file that is neither an
// Inventor nor a VRML file by its first line is refused as the reader would
// refuse it. The screen vouches only for text files made of node types whose
// reading and traversal the load's own checks cover; any other file (binary,
// or with a node type outside that set, draggers and node kits among them)
// is to be loaded in a child process first (intake/ChildSceneRead.h), so that
// a crash or a hang there refuses the file instead of ending the program.

#include <string>

struct SceneFileLimits {
    int maxNesting = 1000;             // open braces and brackets, includes counted in
    size_t maxWordBytes = 32 * 1024;   // a run without white space (names, words)
    size_t maxNumberBytes = 256;       // a run of number characters
    int maxImageSide = 16384;          // pixels on either side of a named image
    long long maxImagePixels = 1LL << 27;
    int maxIncludedFiles = 10000;      // included files read in all, repeats counted
    // The contents of all compressed files read, repeats counted. The library
    // reads some 25 MB of number lists a second, and a compressed file twice
    // (in the trial load's child first): 64 MB load in some 6 s.
    long long maxExpandedBytes = 64LL << 20;
    int maxOpenCompressedFiles = 64;   // compressed files included inside each other
    // Runs of plain number text are taken at once; off, every byte goes
    // through the whole tokenizer (the same verdicts, slower).
    bool plainRuns = true;
};

struct SceneFileVerdict {
    // What is wrong, naming the file at fault when that is an included or
    // named file; empty when the screen refuses nothing.
    std::string refusal;
    // Why the screen cannot vouch for the file, which is then to be loaded
    // in a child first; empty when it can.
    std::string childReason;
};

// A file that does not exist or cannot be opened passes: the reader reports
// it as before.
SceneFileVerdict judgeSceneFile(const std::string& fileName, const SceneFileLimits& limits = {});

// judgeSceneFile's refusal alone.
std::string screenSceneFile(const std::string& fileName, const SceneFileLimits& limits = {});

// The refusal of a scene whose compressed contents pass maxExpandedBytes at `path`.
std::string expandedContentsFault(const std::string& path, long long maxExpandedBytes);
