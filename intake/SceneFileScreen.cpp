// The screen follows Coin's text tokenizer as far as it matters here:
// strings open with a quote at the start of a word and end at a quote not
// preceded by a backslash, comments run from '#' to the end of the line
// (a line feed or a carriage return), and the name after DEF or USE runs to
// the next byte of 0x20 or less, quotes, braces and commas included. Where it cannot
// know what the reader will make of a piece of text it counts the opening
// braces there (in comments and strings too) and leaves out the closing ones,
// so that its depth is never below the reader's.

#include "intake/SceneFileScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Inventor/SoInput.h>
#include <Inventor/lists/SbStringList.h>

#include "intake/ImageFileCheck.h"
#include "intake/SceneFileBytes.h"
#include "intake/SceneFileHeader.h"

namespace {

// Byte classes, looked up once per byte: the screen reads every byte of
// files of many megabytes. kNameByte: a byte that a name read as an
// identifier may hold in one of the reader's dialects (Inventor, VRML 1.0,
// VRML 2.0); commas, braces, brackets, quotes and the like end such a name,
// and also the numbers the reader reads, so a list written "0,1,2,-1" is
// short words. The name after DEF or USE runs on to a byte of 0x20 or less.
enum : unsigned char { kSpace = 1, kNumber = 2, kDigit = 4, kLetter = 8, kNameByte = 16, kPlainGap = 32, kPlainNumber = 64 };
// kPlainGap and kPlainNumber: the bytes of plain number lists (white space
// and commas; digits, '.', '+' and '-'), which make up most of a large file
// and are taken in a run of their own (Screen::skipPlainRun).

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (int c = 0x21; c < 256; ++c) of[c] |= kNameByte;
        for (unsigned char c : {'"', '#', '\'', '(', ')', ',', '.', '[', '\\', ']', '{', '|', '}'}) of[c] &= ~kNameByte;
        for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) of[c] |= kSpace;
        for (int c = '0'; c <= '9'; ++c) of[c] |= kNumber | kDigit;
        for (int c = 'a'; c <= 'f'; ++c) of[c] |= kNumber;
        for (int c = 'A'; c <= 'F'; ++c) of[c] |= kNumber;
        for (unsigned char c : {'x', 'X', '.', '+', '-'}) of[c] |= kNumber;
        for (int c = 'a'; c <= 'z'; ++c) of[c] |= kLetter;
        for (int c = 'A'; c <= 'Z'; ++c) of[c] |= kLetter;
        of[int('_')] |= kLetter;
        for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v', ','}) of[c] |= kPlainGap;
        for (unsigned char c : {'.', '+', '-'}) of[c] |= kPlainNumber;
        for (int c = '0'; c <= '9'; ++c) of[c] |= kPlainNumber;
    }
};
constexpr ByteClasses kClasses;

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& directory, const std::string& name)
{
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A file descriptor that closes itself.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : myFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (myFd >= 0) ::close(myFd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return myFd; }

private:
    int myFd;
};

// Node types whose reading and traversal the load's own checks cover (the
// shape checks, the graph checks, the image and include screens). Draggers,
// manipulators and node kits are not among them (an unknown field crashes a
// composite dragger's reading), nor NURBS, text, marker and point sets,
// face and strip sets, arrays and copies, VRML 2.0 nodes and any extension
// node: a file holding one is loaded in a child first.
bool vouchedNodeType(const std::string& type)
{
    static constexpr std::string_view kVouched[] = {
        "Annotation", "BaseColor", "Complexity", "Cone", "Coordinate3", "Cube", "Cylinder", "DirectionalLight",
        "DrawStyle", "Environment", "File", "Group", "IndexedFaceSet", "IndexedLineSet", "IndexedTriangleStripSet",
        "Info", "LOD", "Label", "LevelOfDetail", "LightModel", "LineSet", "Material", "MaterialBinding",
        "MatrixTransform", "Normal", "NormalBinding", "OrthographicCamera", "PackedColor", "PerspectiveCamera",
        "PickStyle", "PointLight", "PointSet", "QuadMesh", "ResetTransform", "Rotation", "RotationXYZ", "Scale",
        "Separator", "ShapeHints", "Sphere", "SpotLight", "Switch", "Texture2", "Texture2Transform",
        "TextureCoordinate2", "TextureCoordinateBinding", "TextureCoordinateDefault", "Transform",
        "TransformSeparator", "Translation", "Units", "VertexProperty", "WWWAnchor", "WWWInline"};
    return std::find(std::begin(kVouched), std::end(kVouched), type) != std::end(kVouched);
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

// What one screened file adds to the file that includes it.
struct Summary {
    int height = 0;           // deepest nesting inside it
    long long filesRead = 1;  // it and everything it includes, repeats counted
    long long expandedBytes = 0;  // compressed contents in it and all it includes, repeats counted
};

class Screen {
public:
    explicit Screen(const SceneFileLimits& limits) : myLimits(limits)
    {
        const SbStringList& directories = SoInput::getDirectories();
        for (int i = 0; i < directories.getLength(); ++i) myLibraryDirectories.push_back(directories[i]->getString());
    }

    SceneFileVerdict run(const std::string& fileName)
    {
        Summary summary;
        SceneFileVerdict verdict;
        verdict.refusal = screenFile(fileName, 0, summary);
        if (verdict.refusal.empty()) verdict.childReason = myChildReason;
        return verdict;
    }

private:
    enum class Reference { None, Include, Data };

    std::string screenFile(const std::string& path, int baseDepth, Summary& summary);
    std::string screenText(SceneFileBytes& bytes, const std::string& path, bool topLevel, int baseDepth,
                           Summary& summary);
    std::string screenReference(const std::string& name, Reference kind, const std::string& includer, int depth,
                                int ownDepth, Summary& summary);
    std::vector<std::string> candidates(const std::string& name) const;
    std::string expandedFault(const std::string& path) const
    {
        return expandedContentsFault(path, myLimits.maxExpandedBytes);
    }

    const SceneFileLimits& myLimits;
    std::vector<std::string> myLibraryDirectories;
    std::vector<std::pair<FileId, std::string>> myOpenFiles;  // the include chain, with each file's folder
    std::map<FileId, Summary> myScreened;
    std::string myChildReason;  // the first thing met that the screen cannot vouch for
    long long myExpandedBytes = 0;  // the contents of compressed files read so far
    int myOpenCompressedFiles = 0;
};

std::string Screen::screenFile(const std::string& path, int baseDepth, Summary& summary)
{
    const OpenFile file(path);
    if (file.fd() < 0) return {};  // the reader reports a file it cannot open
    struct stat info {};
    if (fstat(file.fd(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) return path + ": not a regular file (a device, FIFO or folder)";
    const FileId id{info.st_dev, info.st_ino};
    for (const auto& open : myOpenFiles)
        if (open.first == id) return path + ": the file includes itself (directly or through the files it includes)";
    const auto known = myScreened.find(id);
    if (known != myScreened.end()) {
        summary = known->second;
        if (baseDepth + summary.height > myLimits.maxNesting)
            return path + ": nested more than " + std::to_string(myLimits.maxNesting) + " levels deep";
        // Not screened again, but the reader expands it again at each include.
        myExpandedBytes += summary.expandedBytes;
        if (myExpandedBytes > myLimits.maxExpandedBytes) return expandedFault(path);
        return {};
    }

    SceneFileBytes bytes(file.fd());
    const bool compressed = bytes.format() != SceneFileBytes::Format::Plain;
    // Each open one holds its decoder's state (some megabytes for bzip2).
    if (compressed && myOpenCompressedFiles >= myLimits.maxOpenCompressedFiles)
        return path + ": more than " + std::to_string(myLimits.maxOpenCompressedFiles) +
               " compressed files included inside each other";
    // Its contents are screened as any text, and the file still loaded in a
    // child first: the library reads it through decoders of its own.
    if (compressed && myChildReason.empty()) myChildReason = path + " is compressed";
    const bool topLevel = myOpenFiles.empty();
    myOpenFiles.emplace_back(id, directoryOf(path));
    if (compressed) ++myOpenCompressedFiles;
    std::string fault = screenText(bytes, path, topLevel, baseDepth, summary);
    if (compressed) --myOpenCompressedFiles;
    myOpenFiles.pop_back();
    if (fault.empty()) myScreened[id] = summary;
    return fault;
}

std::vector<std::string> Screen::candidates(const std::string& name) const
{
    // The reader tries the name as given, then in the folders of the files
    // being read (innermost first) and in its own list, with the name and
    // then with the name's last part alone.
    std::vector<std::string> names{name};
    if (name.empty() || name[0] == '/') return names;
    std::vector<std::string> directories;
    for (auto open = myOpenFiles.rbegin(); open != myOpenFiles.rend(); ++open) directories.push_back(open->second);
    directories.insert(directories.end(), myLibraryDirectories.begin(), myLibraryDirectories.end());
    for (const std::string& tail : {name, baseName(name)})
        for (const std::string& directory : directories) names.push_back(joinPath(directory, tail));
    return names;
}

// depth: the nesting where the reference stands; ownDepth: the same counted
// from the start of the including file.
std::string Screen::screenReference(const std::string& name, Reference kind, const std::string& includer, int depth,
                                    int ownDepth, Summary& summary)
{
    if (name.empty()) return {};
    std::vector<FileId> seen;
    for (const std::string& path : candidates(name)) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) continue;
        const FileId id{info.st_dev, info.st_ino};
        bool repeat = false;
        for (const FileId& other : seen) repeat = repeat || other == id;
        if (repeat) continue;
        seen.push_back(id);
        if (!S_ISREG(info.st_mode))
            return includer + ": names \"" + name + "\", which is not a regular file (a device, FIFO or folder)";
        if (kind == Reference::Include) {
            Summary included;
            std::string fault = screenFile(path, depth, included);
            if (!fault.empty()) return fault;
            summary.height = std::max(summary.height, ownDepth + included.height);
            summary.filesRead += included.filesRead;
            summary.expandedBytes += included.expandedBytes;
            if (summary.filesRead > myLimits.maxIncludedFiles)
                return includer + ": includes more than " + std::to_string(myLimits.maxIncludedFiles) + " files";
            continue;
        }
        const std::string fault = imageFileFault(path, {myLimits.maxImageSide, myLimits.maxImagePixels});
        if (!fault.empty()) return includer + ": image \"" + name + "\" " + fault;
    }
    return {};
}

std::string Screen::screenText(SceneFileBytes& bytes, const std::string& path, bool topLevel, int baseDepth,
                               Summary& summary)
{
    enum class State { Code, String, Comment, GluedComment };
    State state = State::Code;
    int depth = baseDepth;
    int maxDepth = baseDepth;
    long long line = 1;
    size_t nameRun = 0;    // bytes that an identifier could hold, in a row
    size_t defNameRun = 0; // bytes of the name after DEF or USE
    size_t numberRun = 0;  // number characters in a row
    bool numberHasDigit = false;
    bool inWord = false;   // the previous code byte belongs to a word
    bool wordIsName = false;
    bool nameNext = false; // the word after DEF or USE
    bool inName = false;
    std::string word, lastWord, text;
    size_t wordLength = 0;
    std::vector<std::string> nodes;  // node types of the open braces, "[" for brackets
    Reference pending = Reference::None;
    bool referenceList = false;
    unsigned char previous = ' ';
    Summary own;

    auto fail = [&](const std::string& what) { return path + ": " + what + " (line " + std::to_string(line) + ")"; };
    auto tooLong = [&] { return fail("a word or name of " + std::to_string(myLimits.maxWordBytes) + " bytes or more"); };
    std::string fault;
    auto takeValue = [&](const std::string& value) {
        if (pending == Reference::None) return;
        fault = screenReference(value, pending, path, depth, depth - baseDepth, own);
        if (!referenceList) pending = Reference::None;
    };
    auto endWord = [&]() {
        if (!inWord) return;
        inWord = false;
        if (inName) {
            inName = false;
            lastWord.clear();
            return;
        }
        const bool long_ = wordLength > 64;
        wordLength = 0;
        if (pending != Reference::None) {
            takeValue(word);
            lastWord.clear();
            return;
        }
        if (long_) {
            lastWord.clear();
            return;
        }
        if (word == "DEF" || word == "USE") {
            nameNext = true;
        } else if (word == "filename" || word == "filenames" || word == "url") {
            const bool inline_ = word == "url" && !nodes.empty() && nodes.back() == "Inline";
            pending = inline_ ? Reference::Include : Reference::Data;
        } else if (word == "name" && !nodes.empty() && nodes.back() == "File") {
            pending = Reference::Include;
        }
        lastWord = word;
    };
    auto open = [&](const std::string& node) {
        nodes.push_back(node);
        if (++depth > maxDepth) maxDepth = depth;
    };
    auto close = [&]() {
        if (!nodes.empty()) nodes.pop_back();
        if (depth > baseDepth) --depth;
    };

    // Small: a chain of includes holds one buffer per file.
    std::vector<unsigned char> buffer(1 << 16);
    size_t got = 0;
    std::string expandFault;
    long long expanded = 0;  // of this file's own contents
    auto readMore = [&](size_t from) {
        const size_t n = bytes.read(buffer.data() + from, buffer.size() - from);
        if (bytes.format() != SceneFileBytes::Format::Plain) {
            expanded += (long long)n;
            myExpandedBytes += (long long)n;
            if (myExpandedBytes > myLimits.maxExpandedBytes) expandFault = expandedFault(path);
        }
        return n;
    };
    for (size_t n = 1; got < 2 && n > 0 && expandFault.empty(); got += n) n = readMore(got);
    if (!expandFault.empty()) return expandFault;

    // What the reader makes of the rest hangs on the first line: faults met
    // in it count once the line has shown that the reader reads the file as
    // text.
    enum class Next { Screen, Stop };
    std::string refusal;
    const unsigned char head[2] = {got > 0 ? buffer[0] : (unsigned char)0, got > 1 ? buffer[1] : (unsigned char)0};
    auto judgeHeader = [&](const SceneFileHeader& header) {
        if (header.known && header.binary) {
            if (myChildReason.empty()) myChildReason = path + " is a binary file";
            return Next::Stop;
        }
        if (!header.known && topLevel) {
            if (libraryReadsAsOtherFormat(path, head, std::min<size_t>(got, 2))) {
                if (myChildReason.empty())
                    myChildReason = path + " is no Inventor or VRML file, and the library reads it as another format";
            } else {
                refusal = path + ": Not a valid Inventor file (it does not begin with an Open Inventor or VRML header)";
            }
            return Next::Stop;
        }
        if (!header.vouched && myChildReason.empty())
            myChildReason = path + " has a header other than Inventor 2 or VRML 1.0 text";
        return Next::Screen;
    };
    bool inHeader = got > 0 && buffer[0] == '#';
    std::string headerLine, headerFault;
    if (!inHeader && judgeHeader(judgeSceneFileHeader("", false)) == Next::Stop) {
        summary = Summary{};
        summary.expandedBytes = expanded;
        return refusal;
    }
    // A fault met where the screen is sure of it; in the header line it waits.
    auto faultNow = [&] {
        if (!inHeader) return true;
        if (headerFault.empty()) headerFault = fault;
        fault.clear();
        return false;
    };

    while (got > 0) {
        for (size_t i = 0; i < got; ++i) {
            // A run of plain number text in code, outside any name or
            // reference: only the counters move, as the byte loop below
            // would move them. A byte that would reach a limit, or any
            // other byte, goes through the byte loop.
            if (myLimits.plainRuns && state == State::Code && !inHeader && !inName && !nameNext &&
                pending == Reference::None && !(inWord && wordIsName)) {
                const size_t maxWord = myLimits.maxWordBytes, maxNumber = myLimits.maxNumberBytes;
                size_t names = nameRun, numbers = numberRun;
                bool digit = numberHasDigit, numberWord = inWord;
                long long lines = line;
                size_t j = i;
                for (; j < got; ++j) {
                    const unsigned char b = buffer[j];
                    const unsigned char kind = kClasses.of[b];
                    if (kind & kPlainGap) {
                        lines += b == '\n';
                        names = 0;
                        numbers = 0;
                        digit = false;
                        if (numberWord) {
                            // A number's end leaves no keyword before what follows.
                            numberWord = false;
                            lastWord.clear();
                        }
                    } else if (kind & kPlainNumber) {
                        const bool nameByte = kind & kNameByte;
                        const bool withDigit = digit || (kind & kDigit);
                        if ((nameByte && names + 1 >= maxWord) || (withDigit && numbers + 1 > maxNumber)) break;
                        names = nameByte ? names + 1 : 0;
                        ++numbers;
                        digit = withDigit;
                        if (!numberWord) {
                            numberWord = true;
                            word.clear();
                        }
                    } else {
                        break;
                    }
                }
                if (j > i) {
                    nameRun = names;
                    numberRun = numbers;
                    numberHasDigit = digit;
                    line = lines;
                    if (numberWord && !inWord) wordIsName = false;
                    inWord = numberWord;
                    wordLength = 0;
                    previous = buffer[j - 1];
                    i = j;
                    if (i == got) break;
                }
            }
            const unsigned char c = buffer[i];
            if (c == '\n') ++line;
            if (inHeader) {
                if (c == '\n' || c == '\r') {
                    inHeader = false;
                    if (judgeHeader(judgeSceneFileHeader(headerLine, true)) == Next::Stop) {
                        summary = Summary{};
                        summary.expandedBytes = expanded;
                        return refusal;
                    }
                    if (!headerFault.empty()) return headerFault;
                } else if (c != 0 && headerLine.size() < kHeaderLineBytes) {
                    headerLine.push_back(char(c));  // the reader drops NUL bytes
                }
            }
            // Lengths that overrun the reader's buffers, whatever the context.
            const unsigned char kind = kClasses.of[c];
            if (!(kind & kNameByte)) {
                nameRun = 0;
            } else if (++nameRun >= myLimits.maxWordBytes) {
                fault = tooLong();
            }
            if (kind & kNumber) {
                ++numberRun;
                numberHasDigit = numberHasDigit || (kind & kDigit);
                if (numberHasDigit && numberRun > myLimits.maxNumberBytes && fault.empty())
                    fault = fail("a number of more than " + std::to_string(myLimits.maxNumberBytes) + " characters");
            } else {
                numberRun = 0;
                numberHasDigit = false;
            }
            if (!fault.empty() && faultNow()) return fault;

            switch (state) {
            case State::String:
                if (c == '"' && previous != '\\') {
                    state = State::Code;
                    takeValue(text);
                } else if (c == '{' || c == '[') {
                    if (++depth > maxDepth) maxDepth = depth;
                    nodes.push_back("");
                    text.push_back(char(c));
                } else if (pending != Reference::None) {
                    if (c == '"' && !text.empty()) text.pop_back();  // an escaped quote
                    text.push_back(char(c));
                }
                break;
            case State::Comment:
            case State::GluedComment:
                if (c == '\n' || c == '\r') {
                    state = State::Code;
                } else if (c == '{' || c == '[') {
                    open("");
                } else if (c == '"' && state == State::GluedComment) {
                    return fail("a quote mark after a '#' inside a word");
                }
                break;
            case State::Code:
                if (inName) {
                    // The reader takes every byte above 0x20 as the name.
                    if (c <= 0x20) {
                        endWord();
                    } else {
                        if (++defNameRun >= myLimits.maxWordBytes) return tooLong();
                        if (c == '{' || c == '[') open("");
                    }
                } else if (kind & kSpace) {
                    endWord();
                } else if (nameNext && c != '#') {
                    // White space and comments go before the name, nothing else.
                    nameNext = false;
                    inName = true;
                    inWord = true;
                    defNameRun = 1;
                    if (c == '{' || c == '[') open("");
                } else if (c == ',') {
                    endWord();
                } else if (c == '{' || c == '[') {
                    endWord();
                    if (c == '[' && pending != Reference::None) referenceList = true;
                    else pending = Reference::None;
                    if (c == '{' && !vouchedNodeType(lastWord) && myChildReason.empty())
                        myChildReason = lastWord.empty() ? fail("a brace without a node type before it")
                                                         : fail("node type " + lastWord);
                    open(c == '{' ? lastWord : std::string("["));
                    lastWord.clear();
                } else if (c == '}' || c == ']') {
                    endWord();
                    if (c == ']' && referenceList) referenceList = false;
                    pending = Reference::None;
                    close();
                } else if (c == '#') {
                    const bool glued = inWord;
                    endWord();
                    state = glued ? State::GluedComment : State::Comment;
                } else if (c == '"') {
                    if (inWord) return fail("a quote mark inside a word");
                    state = State::String;
                    text.clear();
                } else {
                    if (!inWord) {
                        inWord = true;
                        word.clear();
                        wordIsName = kind & kLetter;
                    }
                    // A file name is kept whole; other names only as far as
                    // keywords go, and numbers not at all.
                    if (pending != Reference::None) word.push_back(char(c));
                    else if (wordIsName && ++wordLength <= 64) word.push_back(char(c));
                }
                break;
            }
            if (!fault.empty() && faultNow()) return fault;
            if (depth > myLimits.maxNesting) {
                fault = fail("nested more than " + std::to_string(myLimits.maxNesting) + " levels deep");
                if (faultNow()) return fault;
            }
            previous = c;
        }
        got = readMore(0);
        if (!expandFault.empty()) return expandFault;
    }
    if (inHeader) {
        // The file ends in its first line.
        inHeader = false;
        if (judgeHeader(judgeSceneFileHeader(headerLine, false)) == Next::Stop) {
            summary = Summary{};
            summary.expandedBytes = expanded;
            return refusal;
        }
        if (!headerFault.empty()) return headerFault;
    }
    endWord();
    if (!fault.empty()) return fault;
    summary.height = std::max(maxDepth - baseDepth, own.height);
    summary.filesRead = own.filesRead;
    summary.expandedBytes = expanded + own.expandedBytes;
    return {};
}

}  // namespace

std::string expandedContentsFault(const std::string& path, long long maxExpandedBytes)
{
    return path + ": compressed files that expand to more than " + std::to_string(maxExpandedBytes >> 20) + " MB in all";
}

SceneFileVerdict judgeSceneFile(const std::string& fileName, const SceneFileLimits& limits)
{
    if (fileName.empty()) return {};
    return Screen(limits).run(fileName);
}

std::string screenSceneFile(const std::string& fileName, const SceneFileLimits& limits)
{
    return judgeSceneFile(fileName, limits).refusal;
}
