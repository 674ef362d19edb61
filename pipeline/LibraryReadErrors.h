#pragma once
// The errors Coin posts while it reads a scene file, kept as text instead of
// going to standard error alone: its read errors (premature end of file, an
// unknown node or field, a bad value, an included file it cannot find, a
// texture file it cannot read) for the loader's refusal, and together with
// its debug errors (an image file it cannot find) for what a read that
// succeeded left out. Coin's handlers are process-wide: one collector at a
// time, on the thread that reads; the previous handlers come back when it
// goes. Debug warnings and notes go on to the previous handler as they come.

#include <cstddef>
#include <string>
#include <vector>

class LibraryReadErrors {
public:
    LibraryReadErrors();
    ~LibraryReadErrors();
    LibraryReadErrors(const LibraryReadErrors&) = delete;
    LibraryReadErrors& operator=(const LibraryReadErrors&) = delete;

    // The read errors of a read that failed, one per line, each its message
    // and where it occurred: "Premature end of file (line 12 in
    // /models/a.iv)". The last one first (the reader stops at the error that
    // fails it), then the others as they came, those the reader recovered
    // from (a number it replaced by 0) after the rest; the first few only,
    // then "(and N more)"; empty without any.
    std::string summary() const;
    // Everything the library could not read, read errors and debug errors in
    // the order they came, one per line as in summary(): for a read that
    // went on and succeeded despite them, what it left out. A file that
    // comes as a debug error (the reason) and right after it as a read error
    // naming it (the line of the scene) is one line, the reason and that
    // line: "couldn't find 'a.png' (line 3 in /models/a.iv)". At most
    // kMaxListed lines, then "(and N more)"; empty without any.
    std::string leftOut() const;
    // The errors as Coin would have printed them, for a read that went on
    // and succeeded despite them.
    void printAsLibraryWould() const;
    // The debug errors alone so, for a read that failed (its read errors
    // are in the refusal).
    void printDebugErrorsAsLibraryWould() const;

    static constexpr size_t kMaxKept = 4;
    static constexpr size_t kMaxListed = 16;

private:
    static void collectReadError(const class SoError* error, void* data);
    static void collectDebugError(const class SoError* error, void* data);
    void keep(bool readError, const class SoError& error);

    struct Entry {
        bool readError;
        std::string text;       // Coin's own text
        bool sameFileAsReason;  // a read error naming the file of the debug error, the entry before
    };

    void (*myPreviousReadHandler)(const class SoError*, void*) = nullptr;
    void* myPreviousReadData = nullptr;
    void (*myPreviousDebugHandler)(const class SoError*, void*) = nullptr;
    void* myPreviousDebugData = nullptr;
    std::vector<Entry> myEntries;  // at most kMaxListed of each kind
    std::string myLastReadError;   // Coin's text of the last, kept or not
    size_t myReadErrors = 0;       // all that came, kept or not
    size_t myDebugErrors = 0;
    size_t myFoldedReadErrors = 0;  // read errors naming the file of the debug error just before
    // The error just before, when it was a debug error: its text, and
    // whether it is the last entry.
    bool myLastWasDebugError = false;
    bool myLastDebugErrorKept = false;
    std::string myLastDebugError;
};

// One Coin error text as one line: a read error ("Coin read error: MESSAGE",
// perhaps more lines, then "Occurred at line N in FILE") as "MESSAGE (line N
// in FILE)", a debug error ("Coin error in SOURCE(): MESSAGE") as "MESSAGE".
// Lines of the message after its first (the folders searched for a file)
// follow it, separated by blanks.
std::string summarizeLibraryReadError(const std::string& text);
