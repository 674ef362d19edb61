#include "pipeline/LibraryReadErrors.h"

#include <cstdio>
#include <new>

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

}  // namespace

std::string summarizeLibraryReadError(const std::string& text)
{
    std::string message = text, location;
    const size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos) {
        message = text.substr(0, lineEnd);
        const size_t next = text.find('\n', lineEnd + 1);
        location = singleSpaced(trimmed(text.substr(lineEnd + 1, next == std::string::npos ? next : next - lineEnd - 1)));
    }
    message = trimmed(message);
    if (startsWith(message, "Coin read error:")) message = trimmed(message.substr(16));
    if (startsWith(location, "Occurred at ")) location = location.substr(12);
    if (message.empty()) message = "read error";
    return location.empty() ? message : message + " (" + location + ")";
}

LibraryReadErrors::LibraryReadErrors()
{
    myPreviousHandler = SoReadError::getHandlerCallback();
    myPreviousData = SoReadError::getHandlerData();
    SoReadError::setHandlerCallback(&LibraryReadErrors::collect, this);
}

LibraryReadErrors::~LibraryReadErrors()
{
    SoReadError::setHandlerCallback(myPreviousHandler, myPreviousData);
}

void LibraryReadErrors::collect(const SoError* error, void* data)
{
    auto* self = static_cast<LibraryReadErrors*>(data);
    if (!self || !error) return;
    if (self->myErrors.size() >= kMaxKept) {
        ++self->myDropped;
        return;
    }
    // Called from inside the library's reader, which must not see an exception.
    try {
        self->myErrors.push_back(error->getDebugString().getString());
    } catch (const std::bad_alloc&) {
        ++self->myDropped;
    }
}

std::string LibraryReadErrors::summary() const
{
    std::string text;
    for (const std::string& error : myErrors) {
        if (!text.empty()) text += '\n';
        text += summarizeLibraryReadError(error);
    }
    if (myDropped > 0) text += "\n(and " + std::to_string(myDropped) + " more)";
    return text;
}

void LibraryReadErrors::printAsLibraryWould() const
{
    for (const std::string& error : myErrors) std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stderr);
}
