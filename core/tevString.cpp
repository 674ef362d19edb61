/*
 * Implements a counted byte buffer and the handle that shares it. Each tevStringBuffer owns a
 * malloc'd block sized for its text plus terminator, and its own insert and append fill that fixed
 * room without growing it. A tevString holds a buffer through RefPointer. Appending or inserting
 * builds a new buffer and swaps it in. toLower and toUpper first detach, so handles sharing the
 * old buffer keep their text. Lengths above kMaxLength are refused, while texts or indices from
 * 10000 on only print a warning.
 */
#include "core/tevString.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Length limits only warn: "<file> : <line> WARNING : <condition>" on
// standard error, without a line end.
const char* sourceBaseName(const char* path)
{
    // Only the part after the last '/' of __FILE__ is printed.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void warn(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s : %d WARNING : %s", sourceBaseName(file), line, condition);
}

#define TEV_STRING_CHECK(condition) \
    do { \
        if (!(condition)) warn(__FILE__, __LINE__, #condition); \
    } while (0)

// The largest text a buffer can hold: its capacity (length + 1) must fit
// the 32-bit field.
constexpr std::size_t kMaxLength = std::numeric_limits<uint32_t>::max() - 1;

uint32_t lengthOf(const tevStringBuffer* buffer)
{
    return buffer ? buffer->length() : 0;
}

// Compares the common prefix as signed 8-bit characters, then the lengths.
template <class Map>
int compareTexts(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB, Map map)
{
    // "ab" against "abc" ties on the two common characters and is then -1 for being shorter. Bytes
    // 0x80 and above are negative as signed char, so they sort before every ASCII character.
    uint32_t common = lengthA < lengthB ? lengthA : lengthB;
    for (uint32_t i = 0; i < common; ++i) {
        auto ca = static_cast<signed char>(map(a[i]));
        auto cb = static_cast<signed char>(map(b[i]));
        if (ca < cb) return -1;
        if (ca > cb) return 1;
    }
    if (lengthA > lengthB) return 1;
    if (lengthA < lengthB) return -1;
    return 0;
}

char sameChar(char c) { return c; }
// The ctype functions take the byte as unsigned char: bytes of 0x80 and
// above are undefined behaviour as negative ints.
char lowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// --- tevStringBuffer ---

tevStringBuffer::tevStringBuffer() = default;

tevStringBuffer::tevStringBuffer(uint32_t capacity)
{
    // kMaxLength is 2^32 - 2, so capacity + 1 still fits myCapacity; a request of 2^32 - 1 leaves
    // the buffer without storage.
    if (capacity > kMaxLength) return;
    myData = static_cast<char*>(std::malloc(std::size_t(capacity) + 1));
    if (!myData) return;
    myCapacity = capacity + 1;
    myData[0] = '\0';
}

tevStringBuffer::tevStringBuffer(const tevStringBuffer* first, const tevStringBuffer* second)
{
    // The sum is taken in size_t before the kMaxLength check. For "ab" and "cde" it is 5: six
    // bytes are allocated, the insert at 0 writes "ab" and the append fills the remaining three.
    std::size_t total = std::size_t(lengthOf(first)) + lengthOf(second);
    if (total > kMaxLength) return;
    myData = static_cast<char*>(std::malloc(total + 1));
    if (!myData) return;
    myCapacity = static_cast<uint32_t>(total + 1);
    myData[0] = '\0';
    insert(0, first);
    append(second);
}

tevStringBuffer::~tevStringBuffer()
{
    freeData();
}

void tevStringBuffer::freeData()
{
    std::free(myData);
    myData = nullptr;
    myCapacity = 0;
    myLength = 0;
}

bool tevStringBuffer::assign(const char* text)
{
    if (!text) return assign(0, nullptr);
    std::size_t numChars = std::strlen(text);
    // Only a warning; texts up to kMaxLength are still stored.
    TEV_STRING_CHECK(numChars < 10000);
    if (numChars > kMaxLength) {
        freeData();
        return false;
    }
    return assign(static_cast<uint32_t>(numChars), text);
}

bool tevStringBuffer::assign(uint32_t length, const char* text)
{
    if (length > kMaxLength) {
        freeData();
        return false;
    }
    std::size_t bytes = std::size_t(length) + 1;
    // realloc of a null myData allocates afresh, so this also serves a buffer that had no storage.
    char* storage = static_cast<char*>(std::realloc(myData, bytes));
    if (!storage) {
        freeData();  // a failed realloc keeps the old block
        return false;
    }
    myData = storage;
    myCapacity = static_cast<uint32_t>(bytes);
    // Copying stops at the first NUL within length, so myLength can end below length while
    // myCapacity stays length + 1; a null text stores the empty text with storage.
    std::size_t copied = text ? strnlen(text, length) : 0;
    std::memcpy(myData, text ? text : "", copied);
    myData[copied] = '\0';
    myLength = static_cast<uint32_t>(copied);
    return true;
}

bool tevStringBuffer::insert(uint32_t index, const tevStringBuffer* other)
{
    TEV_STRING_CHECK(index < 10000);
    // An index past the end appends; the index warning above only prints.
    if (index > myLength) return append(other);
    if (!myData || myCapacity == 0) return false;
    // Room is fixed by the allocation: at most that many characters of other are inserted and the
    // rest are dropped, so room 1 and "xyz" inserts "x".
    uint32_t room = myCapacity - myLength - 1;
    uint32_t n = lengthOf(other);
    if (n > room) n = room;
    if (n == 0) return true;
    // Shifts the tail, without its terminator, right by n; the terminator is rewritten once
    // myLength has grown.
    std::memmove(myData + index + n, myData + index, myLength - index);
    std::memcpy(myData + index, other->getText(), n);
    myLength += n;
    myData[myLength] = '\0';
    return true;
}

bool tevStringBuffer::append(const tevStringBuffer* other)
{
    if (!myData || myCapacity == 0) return false;
    uint32_t room = myCapacity - myLength - 1;
    uint32_t n = lengthOf(other);
    if (n > room) n = room;
    if (n == 0) return true;
    std::memcpy(myData + myLength, other->getText(), n);
    myLength += n;
    myData[myLength] = '\0';
    return true;
}

int tevStringBuffer::compare(const tevStringBuffer* other) const
{
    uint32_t otherLength = lengthOf(other);
    // Against an empty or null other, only an empty buffer is equal; any other buffer is greater.
    if (otherLength == 0) return myLength == 0 ? 0 : 1;
    if (myLength == 0) return -1;
    return compareTexts(myData, myLength, other->getText(), otherLength, sameChar);
}

int tevStringBuffer::compareNoCase(const tevStringBuffer* other) const
{
    uint32_t otherLength = lengthOf(other);
    if (otherLength == 0) return myLength == 0 ? 0 : 1;
    if (myLength == 0) return -1;
    return compareTexts(myData, myLength, other->getText(), otherLength, lowerChar);
}

char tevStringBuffer::charAt(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= myLength || !myData) return '\0';
    return myData[index];
}

void tevStringBuffer::toLower()
{
    for (uint32_t i = 0; i < myLength; ++i) myData[i] = lowerChar(myData[i]);
}

void tevStringBuffer::toUpper()
{
    for (uint32_t i = 0; i < myLength; ++i) myData[i] = upperChar(myData[i]);
}

tevStringBuffer* tevStringBuffer::clone() const
{
    auto* copy = new (std::nothrow) tevStringBuffer();
    if (!copy) return nullptr;
    // A source without storage passes a null text, which assign turns into the empty text with
    // storage of its own.
    if (!copy->assign(myLength, myData)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// --- tevString ---

tevString::tevString(const char* text)
{
    // A null text leaves myBuffer unset, the null handle, unlike the zero-length buffer an empty
    // text produces.
    if (!text) return;
    auto* buffer = new (std::nothrow) tevStringBuffer();
    if (!buffer) return;
    buffer->assign(text);
    myBuffer = buffer;
}

tevString::tevString(const std::string& text)
{
    auto* buffer = new (std::nothrow) tevStringBuffer();
    if (!buffer) return;
    buffer->assign(text.c_str());
    myBuffer = buffer;
}

tevString::~tevString() = default;

void tevString::release()
{
    myBuffer = nullptr;
}

void tevString::clear()
{
    release();
}

uint32_t tevString::length() const
{
    return myBuffer ? myBuffer->length() : 0;
}

const char* tevString::getText() const
{
    return myBuffer ? myBuffer->getText() : nullptr;
}

void tevString::placeholder(int32_t a, int32_t b)
{
    if (myBuffer) myBuffer->placeholder(a, b);
}

bool tevString::append(const tevString& other)
{
    // A null handle takes other's buffer itself, so the two handles then share it without a copy.
    if (!myBuffer) {
        myBuffer = other.myBuffer;
        return true;
    }
    if (other.length() == 0) return true;
    // The combined buffer is new, so any handle still sharing the old one keeps reading the old
    // text.
    auto* combined = new (std::nothrow) tevStringBuffer(myBuffer.get(), other.myBuffer.get());
    // Without memory for the combined text the handle keeps its own text.
    if (!combined || !combined->getText()) {
        delete combined;
        return false;
    }
    replaceBuffer(combined);
    return true;
}

bool tevString::insert(uint32_t index, const tevString& other)
{
    if (!myBuffer) {
        if (index > 0) return false;
        myBuffer = other.myBuffer;
        return true;
    }
    if (other.length() == 0) return true;
    // "abc" with "XY" at index 1 gives total 5; the new buffer first receives "abc", then its
    // insert shifts "bc" right to give "aXYbc".
    std::size_t total = std::size_t(length()) + other.length();
    if (total > kMaxLength) return false;
    auto* combined = new (std::nothrow) tevStringBuffer(static_cast<uint32_t>(total));
    if (!combined || !combined->getText()) {
        delete combined;
        return false;
    }
    combined->append(myBuffer.get());
    // Hold the other text: when it is this handle's own buffer, replacing
    // the buffer would otherwise free it (or make it the insert target).
    RefPointer<tevStringBuffer> inserted = other.myBuffer;
    replaceBuffer(combined);
    return combined->insert(index, inserted.get());
}

int tevString::compare(const tevString& other) const
{
    if (length() == 0) return other.length() == 0 ? 0 : -1;
    if (other.length() == 0) return 1;
    return myBuffer->compare(other.myBuffer.get());
}

int tevString::compareNoCase(const tevString& other) const
{
    if (length() == 0) return other.length() == 0 ? 0 : -1;
    if (other.length() == 0) return 1;
    return myBuffer->compareNoCase(other.myBuffer.get());
}

char tevString::charAt(int index) const
{
    return myBuffer ? myBuffer->charAt(index) : '\0';
}

void tevString::toLower()
{
    if (!myBuffer) return;
    // detach(-1) clones the text only when the buffer is shared; if the clone cannot be made the
    // buffer stays shared, and the check below stops the conversion.
    detach(-1);
    // Never convert a buffer another handle still reads.
    if (myBuffer->myRefCount > 1) return;
    myBuffer->toLower();
}

void tevString::toUpper()
{
    if (!myBuffer) return;
    detach(-1);
    if (myBuffer->myRefCount > 1) return;
    myBuffer->toUpper();
}

void tevString::detach(int capacity)
{
    // A buffer with a count of at most one is not shared, so nothing is copied.
    if (!myBuffer || myBuffer->myRefCount <= 1) return;
    tevStringBuffer* replacement = nullptr;
    if (capacity < 0) {
        replacement = myBuffer->clone();
    } else {
        replacement = new (std::nothrow) tevStringBuffer(static_cast<uint32_t>(capacity));
        if (replacement && !replacement->getText()) {
            delete replacement;
            replacement = nullptr;
        }
        // insert clips to the new buffer's room, so detach(2) on "hello" keeps "he".
        if (replacement) replacement->insert(0, myBuffer.get());
    }
    if (!replacement) return;  // out of memory: stay shared and keep the text
    replaceBuffer(replacement);
}
