#include "pipeline/LibraryReadErrors.h"

#include <cstdio>
#include <new>
#include <utility>

#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>

namespace {

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Runs of blanks as one space (Coin pads line numbers to three places).
std::string singleSpaced(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if ((c == ' ' || c == '\t') && (out.empty() || out.back() == ' ')) continue;
        out += c == '\t' ? ' ' : c;
    }
    return out;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A read error the reader posts and carries on after: never what failed a read.
bool recovered(const std::string& text)
{
    return text.find("Detected non-valid floating point number") != std::string::npos;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

struct Summary {
    std::string message, location;
};

Summary summarized(const std::string& text)
{
    const std::vector<std::string> parts = lines(text);
    std::string message = trimmed(parts.front()), location;
    if (startsWith(message, "Coin read error:")) {
        message = trimmed(message.substr(16));
    } else if (startsWith(message, "Coin error in ") || startsWith(message, "Coin warning in ")) {
        const size_t source = message.find("(): ");
        if (source != std::string::npos) message = trimmed(message.substr(source + 4));
    }
    bool continued = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string part = singleSpaced(trimmed(parts[i]));
        if (part.empty()) continue;
        if (startsWith(part, "Occurred at ")) {
            location = part.substr(12);
            break;  // what follows is Coin's advice, not the error
        }
        // A list under the message (the folders searched), as one.
        message += message.empty() ? "" : continued ? ", " : " ";
        message += part;
        continued = true;
    }
    if (message.empty()) message = "read error";
    return {message, location};
}

// The file a read error names: the first quoted name ("Could not read
// texture file 'a.png'"), else what follows the last colon ("Could not read
// texture file: a.png"); empty when it names none.
std::string fileNamed(const std::string& message)
{
    const size_t open = message.find('\'');
    const size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
    if (close != std::string::npos) return message.substr(open + 1, close - open - 1);
    const size_t colon = message.rfind(": ");
    return colon == std::string::npos ? std::string() : trimmed(message.substr(colon + 2));
}

}  // namespace

std::string summarizeLibraryReadError(const std::string& text)
{
    const Summary s = summarized(text);
    return s.location.empty() ? s.message : s.message + " (" + s.location + ")";
}

LibraryReadErrors::LibraryReadErrors()
{
    myPreviousReadHandler = SoReadError::getHandlerCallback();
    myPreviousReadData = SoReadError::getHandlerData();
    myPreviousDebugHandler = SoDebugError::getHandlerCallback();
    myPreviousDebugData = SoDebugError::getHandlerData();
    SoReadError::setHandlerCallback(&LibraryReadErrors::collectReadError, this);
    SoDebugError::setHandlerCallback(&LibraryReadErrors::collectDebugError, this);
}

LibraryReadErrors::~LibraryReadErrors()
{
    SoDebugError::setHandlerCallback(myPreviousDebugHandler, myPreviousDebugData);
    SoReadError::setHandlerCallback(myPreviousReadHandler, myPreviousReadData);
}

void LibraryReadErrors::collectReadError(const SoError* error, void* data)
{
    auto* self = static_cast<LibraryReadErrors*>(data);
    if (self && error) self->keep(true, *error);
}

void LibraryReadErrors::collectDebugError(const SoError* error, void* data)
{
    auto* self = static_cast<LibraryReadErrors*>(data);
    if (!self || !error) return;
    // Warnings and notes say nothing was left out; they are printed as before.
    if (static_cast<const SoDebugError*>(error)->getSeverity() != SoDebugError::ERROR) {
        if (self->myPreviousDebugHandler) self->myPreviousDebugHandler(error, self->myPreviousDebugData);
        return;
    }
    self->keep(false, *error);
}

void LibraryReadErrors::keep(bool readError, const SoError& error)
{
    // Called from inside the library's reader, which must not see an exception.
    try {
        std::string text = error.getDebugString().getString();
        if (readError) myLastReadError = text;  // the one that stopped the read, if it stopped
        // A file the library could not read (a texture image, say) comes as
        // the reason (a debug error: "couldn't find 'a.png'.") right before
        // the read error that names the same file and the line of the scene:
        // one fault, listed once.
        bool folded = false;
        if (readError && myLastWasDebugError) {
            const std::string file = fileNamed(summarized(text).message);
            folded = !file.empty() && myLastDebugError.find(file) != std::string::npos;
        }
        const bool reasonKept = myLastWasDebugError && myLastDebugErrorKept;
        myLastWasDebugError = !readError;
        myLastDebugErrorKept = false;
        if (folded) ++myFoldedReadErrors;
        size_t& count = readError ? myReadErrors : myDebugErrors;
        if (!readError) myLastDebugError = text;
        if (count++ >= kMaxListed) return;
        myEntries.push_back({readError, std::move(text), folded && reasonKept});
        myLastDebugErrorKept = !readError;
    } catch (const std::bad_alloc&) {
    }
}

std::string LibraryReadErrors::summary() const
{
    if (myReadErrors == 0) return {};
    // The read errors kept, the last one aside when it is among them.
    std::vector<const std::string*> kept;
    for (const Entry& entry : myEntries)
        if (entry.readError) kept.push_back(&entry.text);
    if (myReadErrors <= kMaxListed) kept.pop_back();
    std::vector<const std::string*> order{&myLastReadError};
    for (bool warnings : {false, true})
        for (const std::string* entry : kept)
            if (recovered(*entry) == warnings) order.push_back(entry);
    std::string text;
    size_t listed = 0;
    for (const std::string* entry : order) {
        if (listed == kMaxKept) break;
        if (!text.empty()) text += '\n';
        text += summarizeLibraryReadError(*entry);
        ++listed;
    }
    if (myReadErrors > listed) text += "\n(and " + std::to_string(myReadErrors - listed) + " more)";
    return text;
}

std::string LibraryReadErrors::leftOut() const
{
    std::string text;
    size_t listed = 0;
    for (size_t i = 0; i < myEntries.size() && listed < kMaxListed; ++i) {
        const Entry& entry = myEntries[i];
        if (entry.sameFileAsReason) continue;  // listed with its reason
        if (!text.empty()) text += '\n';
        const bool folded = i + 1 < myEntries.size() && myEntries[i + 1].sameFileAsReason;
        if (folded) {
            // The reason with the place of the scene that names the file.
            std::string reason = summarizeLibraryReadError(entry.text);
            while (!reason.empty() && reason.back() == '.') reason.pop_back();
            const std::string location = summarized(myEntries[i + 1].text).location;
            text += location.empty() ? reason : reason + " (" + location + ")";
        } else {
            text += summarizeLibraryReadError(entry.text);
        }
        ++listed;
    }
    const size_t all = myReadErrors + myDebugErrors - myFoldedReadErrors;
    if (all > listed && listed > 0) text += "\n(and " + std::to_string(all - listed) + " more)";
    return text;
}

void LibraryReadErrors::printAsLibraryWould() const
{
    for (const Entry& entry : myEntries) std::fprintf(stderr, "%s\n", entry.text.c_str());
    std::fflush(stderr);
}

void LibraryReadErrors::printDebugErrorsAsLibraryWould() const
{
    for (const Entry& entry : myEntries)
        if (!entry.readError) std::fprintf(stderr, "%s\n", entry.text.c_str());
    std::fflush(stderr);
}
