#pragma once
// The in-house string: a small handle to a shared, reference-counted
// character buffer that is copied before it is changed. Trace lines are
// assembled from temporary handles (see core/TraceStream.h).
//
// Every buffer the handle makes is sized exactly (length + 1 bytes, no growth
// reserve); appending or inserting into a non-empty string makes a new buffer
// and never touches the old ones, so handles can share buffers freely.

#include "core/RefPointer.h"

#include <cstdint>
#include <string>

// Counted character storage. Storage comes from malloc/realloc/free; whenever
// it exists the text is NUL-terminated at myLength. Characters compare as
// signed 8-bit values.
class tevStringBuffer {
public:
    // Empty, without storage.
    tevStringBuffer();
    // Room for `capacity` characters plus the terminator, holding the empty
    // text; without storage if the bytes cannot be had.
    explicit tevStringBuffer(uint32_t capacity);
    // Exactly room for both texts, holding `first` followed by `second`
    // (a null buffer counts as the empty text).
    tevStringBuffer(const tevStringBuffer* first, const tevStringBuffer* second);
    tevStringBuffer(const tevStringBuffer&) = delete;
    tevStringBuffer& operator=(const tevStringBuffer&) = delete;

    virtual ~tevStringBuffer();
    virtual void freeData();
    virtual uint32_t length() const { return myLength; }
    virtual const char* getText() const { return myData; }
    virtual void placeholder(int32_t, int32_t) {}
    virtual bool insert(uint32_t index, const tevStringBuffer* other);
    virtual bool append(const tevStringBuffer* other);
    virtual int compare(const tevStringBuffer* other) const;
    virtual int compareNoCase(const tevStringBuffer* other) const;
    virtual char charAt(int index) const;
    virtual void toLower();
    virtual void toUpper();
    // A new, uncounted copy of the text sized exactly; null when memory runs out.
    virtual tevStringBuffer* clone() const;

    // Stores the whole NUL-terminated text (null gives the empty text).
    // Returns whether storage exists.
    bool assign(const char* text);
    // Stores at most `length` characters of `text`, stopping at its terminator.
    bool assign(uint32_t length, const char* text);

    int32_t myRefCount = 0;
    uint32_t myLength = 0;
    uint32_t myCapacity = 0;
    char* myData = nullptr;
};

class tevString {
public:
    // A null pointer gives the null handle (no buffer).
    tevString(const char* text);
    // The text ends at the first NUL of `text`; an empty string gives a
    // handle with a zero-length buffer.
    tevString(const std::string& text);
    // Handles are made for one use and never copied.
    tevString(const tevString&) = delete;
    tevString& operator=(const tevString&) = delete;

    virtual ~tevString();
    // Drops the buffer; the handle becomes empty.
    virtual void release();
    virtual uint32_t length() const;
    // The NUL-terminated text; null for the null handle.
    virtual const char* getText() const;
    virtual void placeholder(int32_t a, int32_t b);
    // Inserts `other` before position `index` (appends when index is past the
    // end). A null handle accepts only index 0.
    virtual bool insert(uint32_t index, const tevString& other);
    virtual bool append(const tevString& other);
    virtual void clear();
    // -1, 0 or 1; the null handle and the zero-length text are both empty.
    virtual int compare(const tevString& other) const;
    virtual int compareNoCase(const tevString& other) const;
    // The character at `index`; NUL outside 0 .. length - 1.
    virtual char charAt(int index) const;
    virtual void toLower();
    virtual void toUpper();
    // Gives the handle a private buffer when its buffer is shared: an exact
    // copy for a negative capacity, else a buffer of that capacity holding
    // as much of the text as fits.
    virtual void detach(int capacity);

    const tevStringBuffer* buffer() const { return myBuffer.get(); }

private:
    // Replaces the buffer by `replacement` (counted first, then the old one
    // released).
    void replaceBuffer(tevStringBuffer* replacement) { myBuffer = replacement; }

    RefPointer<tevStringBuffer> myBuffer;
};
