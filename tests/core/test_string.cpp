/*
 * Exercises tevString, a handle onto a reference-counted tevStringBuffer, together with the buffer
 * itself. A null handle and an empty buffer both read as the empty text. Comparisons order texts
 * byte by byte. append, insert, detach and the case conversions copy a buffer that another handle
 * shares before changing it, and change a private one in place. Several checks read myCapacity and
 * myRefCount directly, so they fix the exact storage each operation leaves, usually the length
 * plus one terminator byte. Warnings about very long texts are read back from standard error
 * through the capture helpers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/tevString.h"
#include "tests/TestOutputCapture.h"

namespace {

// Reads exactly length() bytes, so anything after an embedded terminator would show. A handle
// without text becomes the marker "<null>", which keeps a null handle distinct from an empty one
// in the expectations.
std::string textOf(const tevString& s)
{
    return s.getText() ? std::string(s.getText(), s.length()) : std::string("<null>");
}

TEST(tevString, NullAndEmptyHandlesAreBothTheEmptyText)
{
    // A null handle holds no buffer at all, yet length and charAt answer as they would for an
    // empty text.
    tevString null(static_cast<const char*>(nullptr));
    EXPECT_EQ(null.buffer(), nullptr);
    EXPECT_EQ(null.length(), 0u);
    EXPECT_EQ(null.getText(), nullptr);
    EXPECT_EQ(null.charAt(0), '\0');

    tevString empty("");
    ASSERT_NE(empty.buffer(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
    ASSERT_NE(empty.getText(), nullptr);
    EXPECT_STREQ(empty.getText(), "");
    // The empty text still gets a buffer, with capacity 1: room for its terminator alone.
    EXPECT_EQ(empty.buffer()->myCapacity, 1u);

    // The braces select the std::string constructor, which also allocates a buffer for an empty
    // text.
    tevString emptyStd{std::string()};
    ASSERT_NE(emptyStd.buffer(), nullptr);
    EXPECT_EQ(emptyStd.length(), 0u);

    EXPECT_EQ(null.compare(empty), 0);
    EXPECT_EQ(empty.compare(null), 0);
    EXPECT_EQ(null.compareNoCase(emptyStd), 0);
}

TEST(tevString, StandardStringEndsAtItsFirstNul)
{
    // The std::string carries five bytes, but the text stops at the first NUL: length 2, capacity
    // 2 + 1 = 3.
    tevString s(std::string("ab\0cd", 5));
    EXPECT_EQ(s.length(), 2u);
    EXPECT_STREQ(s.getText(), "ab");
    EXPECT_EQ(s.buffer()->myCapacity, 3u);
}

TEST(tevString, CompareTable)
{
    // Every expected result is -1, 0 or 1, so both comparisons must return the sign alone, not a
    // byte difference. Case folding covers ASCII letters only. "Zeta" sorts before "alpha" because
    // 'Z' is 0x5A and 'a' is 0x61. Once cases are folded, 'z' follows 'a' and the order flips.
    struct Case { const char* a; const char* b; int compare; int noCase; } cases[] = {
        {nullptr, nullptr, 0, 0},
        {"", nullptr, 0, 0},
        {"", "a", -1, -1},
        {nullptr, "a", -1, -1},
        {"a", "", 1, 1},
        {"a", nullptr, 1, 1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"b", "abc", 1, 1},
        {"abc", "abc", 0, 0},
        {"\xE4", "a", -1, -1},     // bytes of 0x80 and above sort before ASCII
        {"a\xE4", "a\x7F", -1, -1},
        {"ABC", "abc", -1, 0},
        {"ABC", "abd", -1, -1},
        {"abd", "ABC", 1, 1},
        {"Zeta", "alpha", -1, 1},
    };
    for (const auto& c : cases) {
        tevString a(c.a), b(c.b);
        SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " vs " + (c.b ? c.b : "<null>"));
        EXPECT_EQ(a.compare(b), c.compare);
        EXPECT_EQ(a.compareNoCase(b), c.noCase);
    }
}

TEST(tevString, CharAtOutsideTheTextIsNul)
{
    tevString s("abc");
    EXPECT_EQ(s.charAt(-1), '\0');
    EXPECT_EQ(s.charAt(0), 'a');
    EXPECT_EQ(s.charAt(2), 'c');
    EXPECT_EQ(s.charAt(3), '\0');
    // Both a negative index and one far past the end yield the terminator value.
    EXPECT_EQ(s.charAt(1 << 30), '\0');
}

// 10000 characters is the threshold. 9999 stays silent, while 10000 emits exactly one warning, and
// the whole text is still kept. The pattern accepts any line number.
TEST(tevString, LongTextWarnsOnceAndIsStoredWhole)
{
    std::string quiet(9999, 'x');
    StderrCapture quietWarnings;
    tevString a(quiet);
    EXPECT_EQ(quietWarnings.take(), "");
    EXPECT_EQ(a.length(), 9999u);

    std::string loud(10000, 'y');
    StderrCapture loudWarnings;
    tevString b(loud.c_str());
    std::string warning = loudWarnings.take();
    EXPECT_TRUE(testing::internal::RE::FullMatch(warning, "tevString\\.cpp : [0-9]+ WARNING : numChars < 10000"))
        << warning;
    EXPECT_EQ(b.length(), 10000u);
    EXPECT_EQ(textOf(b), loud);
}

TEST(tevString, InsertAtAHugeIndexWarnsAndAppends)
{
    tevString s("ab"), tail("X");
    StderrCapture capturedStderr;
    // An index past the end appends. 10000 also warns; 9999, equally out of range here, appends
    // silently.
    EXPECT_TRUE(s.insert(10000, tail));
    std::string warning = capturedStderr.take();
    EXPECT_TRUE(testing::internal::RE::FullMatch(warning, "tevString\\.cpp : [0-9]+ WARNING : index < 10000"))
        << warning;
    EXPECT_EQ(textOf(s), "abX");

    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(s.insert(9999, tail)); }), "");
    EXPECT_EQ(textOf(s), "abXX");
}

TEST(tevString, InsertTable)
{
    // A null target accepts an insert only at index 0. At index 1 it returns false and stays null.
    // A null or empty piece succeeds and changes nothing.
    struct Case { const char* target; unsigned index; const char* piece; bool result; const char* text; } cases[] = {
        {"ad", 1, "bc", true, "abcd"},
        {"cd", 0, "ab", true, "abcd"},
        {"ab", 2, "cd", true, "abcd"},
        {"ab", 7, "cd", true, "abcd"},  // beyond the end appends
        {"ab", 1, "", true, "ab"},
        {"ab", 1, nullptr, true, "ab"},
        {nullptr, 0, "ab", true, "ab"},
        {nullptr, 1, "ab", false, "<null>"},
        {nullptr, 0, nullptr, true, "<null>"},
    };
    for (const auto& c : cases) {
        tevString s(c.target), piece(c.piece);
        SCOPED_TRACE(std::string(c.target ? c.target : "<null>") + " + " + (c.piece ? c.piece : "<null>"));
        EXPECT_EQ(s.insert(c.index, piece), c.result);
        EXPECT_EQ(textOf(s), c.text);
        // The exact-capacity check is skipped when the target ends up holding the piece's own
        // buffer, because that capacity was sized for the piece.
        if (s.buffer() && s.buffer() != piece.buffer()) {
            EXPECT_EQ(s.buffer()->myCapacity, s.length() + 1);
        }
    }
}

TEST(tevString, AppendIntoANullHandleSharesAndCopyOnWriteKeepsTheOther)
{
    tevString shared(static_cast<const char*>(nullptr)), source("MixedCase");
    // Appending into a null handle adopts the source's buffer instead of copying, so the reference
    // count becomes 2.
    EXPECT_TRUE(shared.append(source));
    EXPECT_EQ(shared.buffer(), source.buffer());
    EXPECT_EQ(source.buffer()->myRefCount, 2);

    // Converting a shared buffer copies it first, which leaves the source's text intact and drops
    // its count back to 1.
    shared.toLower();
    EXPECT_NE(shared.buffer(), source.buffer());
    EXPECT_EQ(textOf(shared), "mixedcase");
    EXPECT_EQ(textOf(source), "MixedCase");
    EXPECT_EQ(source.buffer()->myRefCount, 1);

    // A private buffer converts in place.
    const tevStringBuffer* own = source.buffer();
    source.toUpper();
    EXPECT_EQ(source.buffer(), own);
    EXPECT_EQ(textOf(source), "MIXEDCASE");
}

TEST(tevString, AppendAndInsertNeverChangeASharedBuffer)
{
    tevString a(static_cast<const char*>(nullptr)), b("base"), piece("++");
    a.append(b);
    const tevStringBuffer* before = b.buffer();

    // The append builds a new buffer sized for "base++": 6 + 1 = 7. The buffer c shared stays
    // untouched.
    EXPECT_TRUE(a.append(piece));
    EXPECT_EQ(textOf(a), "base++");
    EXPECT_EQ(a.buffer()->myCapacity, 7u);
    EXPECT_EQ(textOf(b), "base");
    EXPECT_EQ(b.buffer(), before);
    EXPECT_EQ(b.buffer()->myRefCount, 1);

    tevString c(static_cast<const char*>(nullptr));
    c.insert(0, b);
    // "ba" + "++" + "se": inserting at 2 splits the shared text into a fresh copy.
    EXPECT_TRUE(c.insert(2, piece));
    EXPECT_EQ(textOf(c), "ba++se");
    EXPECT_EQ(textOf(b), "base");

    // Appending the empty text keeps the very same buffer.
    const tevStringBuffer* kept = c.buffer();
    EXPECT_TRUE(c.append(tevString("")));
    EXPECT_EQ(c.buffer(), kept);
}

TEST(tevString, AStringInsertedOrAppendedIntoItself)
{
    tevString s("abc");
    // Inserting "abc" at 1 gives "a" + "abc" + "bc". Both expectations need the piece to be read
    // as it was before the call changes it.
    EXPECT_TRUE(s.insert(1, s));
    EXPECT_EQ(textOf(s), "aabcbc");
    EXPECT_TRUE(s.append(s));
    EXPECT_EQ(textOf(s), "aabcbcaabcbc");
}

TEST(tevString, ReleaseAndClearDropTheBuffer)
{
    tevString a("text"), b(static_cast<const char*>(nullptr));
    b.append(a);
    // Releasing the second handle leaves the first as the sole owner.
    b.release();
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(a.buffer()->myRefCount, 1);
    a.clear();
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.getText(), nullptr);
}

TEST(tevString, DetachCopiesOnlyASharedBuffer)
{
    tevString a("abcdef"), b(static_cast<const char*>(nullptr));
    const tevStringBuffer* original = a.buffer();
    a.detach(-1);
    EXPECT_EQ(a.buffer(), original);  // not shared: nothing to do

    b.append(a);
    // Detaching a shared buffer with 3 copies only the first three characters: "abc", capacity 4.
    // With -1 it copies the whole text, 6 + 1 = 7.
    b.detach(3);
    EXPECT_NE(b.buffer(), original);
    EXPECT_EQ(textOf(b), "abc");
    EXPECT_EQ(b.buffer()->myCapacity, 4u);
    EXPECT_EQ(textOf(a), "abcdef");

    tevString c(static_cast<const char*>(nullptr));
    c.append(a);
    c.detach(-1);
    EXPECT_EQ(textOf(c), "abcdef");
    EXPECT_EQ(c.buffer()->myCapacity, 7u);
    EXPECT_EQ(a.buffer()->myRefCount, 1);
}

TEST(tevString, CaseConversionOfHighBytesLeavesThemAlone)
{
    // Only ASCII letters change case; the high bytes keep their values both ways.
    tevString s("a\xE4Z\x80");
    s.toUpper();
    EXPECT_EQ(textOf(s), "A\xE4Z\x80");
    s.toLower();
    EXPECT_EQ(textOf(s), "a\xE4z\x80");
    EXPECT_EQ(tevString("\xC4x").compareNoCase(tevString("\xC4X")), 0);
}

TEST(tevStringBuffer, AppendAndInsertCutToTheFreeRoom)
{
    tevStringBuffer piece;
    ASSERT_TRUE(piece.assign("abcdef"));

    // A capacity argument of 3 reserves 4 bytes, 3 characters and the terminator. An append is
    // then cut to the free room: "abc" of "abcdef". A second append adds nothing yet still returns
    // true.
    tevStringBuffer small(3);
    EXPECT_EQ(small.myCapacity, 4u);
    EXPECT_TRUE(small.append(&piece));
    EXPECT_STREQ(small.getText(), "abc");
    EXPECT_TRUE(small.append(&piece));  // no room left: nothing added
    EXPECT_STREQ(small.getText(), "abc");

    tevStringBuffer roomy(5);
    roomy.assign(2, "xy");  // the exact assign shrinks the storage to 3 bytes
    EXPECT_EQ(roomy.myCapacity, 3u);

    // Capacity 4 holding "xy" leaves 2 free bytes, so inserting "abcdef" at 1 takes only "ab",
    // giving "xaby".
    tevStringBuffer two(4);
    tevStringBuffer xy;
    xy.assign("xy");
    two.append(&xy);
    EXPECT_TRUE(two.insert(1, &piece));
    EXPECT_EQ(std::string(two.getText()), "xaby");

    // A buffer without storage refuses both append and insert.
    tevStringBuffer none;
    EXPECT_FALSE(none.append(&piece));
    EXPECT_FALSE(none.insert(0, &piece));
}

TEST(tevStringBuffer, AssignForms)
{
    tevStringBuffer b;
    EXPECT_TRUE(b.assign(static_cast<const char*>(nullptr)));
    EXPECT_EQ(b.myCapacity, 1u);
    EXPECT_STREQ(b.getText(), "");

    // The requested count sets the capacity (5 + 1 = 6), while the length stops at the text's
    // terminator.
    EXPECT_TRUE(b.assign(5, "ab"));  // a shorter text stops at its terminator
    EXPECT_EQ(b.myLength, 2u);
    EXPECT_EQ(b.myCapacity, 6u);
    EXPECT_STREQ(b.getText(), "ab");

    EXPECT_TRUE(b.assign(2, "abcdef"));
    EXPECT_STREQ(b.getText(), "ab");

    tevStringBuffer first, second;
    first.assign("one");
    second.assign("two");
    // The two-buffer constructor concatenates into 7 bytes. It starts with no references, since no
    // handle holds it yet.
    tevStringBuffer both(&first, &second);
    EXPECT_STREQ(both.getText(), "onetwo");
    EXPECT_EQ(both.myCapacity, 7u);
    EXPECT_EQ(both.myRefCount, 0);

    // clone makes a deep copy with its own storage and a zero count; the caller owns it.
    std::unique_ptr<tevStringBuffer> copy(both.clone());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getText(), "onetwo");
    EXPECT_NE(copy->getText(), both.getText());
    EXPECT_EQ(copy->myRefCount, 0);

    both.freeData();
    EXPECT_EQ(both.getText(), nullptr);
    EXPECT_EQ(both.myCapacity, 0u);
}

}  // namespace
