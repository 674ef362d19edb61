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
// too); binary and compressed files, whose contents this screen cannot
// follow, are read once in a child process first, so that a crash or a hang
// there refuses the file instead of ending the program.

#include <string>

struct SceneFileLimits {
    int maxNesting = 1000;             // open braces and brackets, includes counted in
    size_t maxWordBytes = 32 * 1024;   // a run without white space (names, words)
    size_t maxNumberBytes = 256;       // a run of number characters
    int maxImageSide = 16384;          // pixels on either side of a named image
    long long maxImagePixels = 1LL << 27;
    int maxIncludedFiles = 10000;      // included files read in all, repeats counted
    unsigned childReadSeconds = 60;   // a child's read of a binary or compressed file
};

// Empty when the file may go to the library's reader; otherwise what is
// wrong, naming the file at fault when that is an included or named file.
// A file that does not exist or cannot be opened passes: the reader reports
// it as before.
std::string screenSceneFile(const std::string& fileName, const SceneFileLimits& limits = {});
