#pragma once
// The read errors Coin posts while it reads a scene file (premature end of
// file, an unknown node or field, a bad value, a file it cannot open), kept
// as text for the loader's refusal instead of going to standard error alone.
// Coin's error handler is process-wide: one collector at a time, on the
// thread that reads; the previous handler comes back when it goes.

#include <string>
#include <vector>

class LibraryReadErrors {
public:
    LibraryReadErrors();
    ~LibraryReadErrors();
    LibraryReadErrors(const LibraryReadErrors&) = delete;
    LibraryReadErrors& operator=(const LibraryReadErrors&) = delete;

    // The errors so far, one per line, each its message and where it
    // occurred: "Premature end of file (line 12 in /models/a.iv)". The first
    // few only (the later ones follow from them); empty without any.
    std::string summary() const;
    // The errors as Coin would have printed them, for a read that went on
    // and succeeded despite them.
    void printAsLibraryWould() const;

    static constexpr size_t kMaxKept = 4;

private:
    static void collect(const class SoError* error, void* data);

    void (*myPreviousHandler)(const class SoError*, void*) = nullptr;
    void* myPreviousData = nullptr;
    std::vector<std::string> myErrors;  // Coin's own texts
    size_t myDropped = 0;
};

// One Coin read error text ("Coin read error: MESSAGE\n\tOccurred at line N
// in FILE", perhaps with more lines) as one line: "MESSAGE (line N in FILE)".
std::string summarizeLibraryReadError(const std::string& text);
