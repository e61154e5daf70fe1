/*
 * Decides from the raw bytes whether a property list may be handed to a parser, and measures how
 * deep a value nests before it is written. check() picks the form by its first bytes: XML is
 * scanned once for mark-up while open containers are counted, and a binary list is walked through
 * its offset table from the root object. Neither way uses recursion, so hostile nesting cannot
 * exhaust the call stack. The limit is kMaxDepth containers, where a plain value adds no level.
 */
#include "shared/PlistGuard.h"

#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

bool startsWith(const QByteArray& text, qsizetype at, const char* prefix)
{
    // The length is compared before memcmp(), so a prefix that would run past the end is simply no
    // match.
    const qsizetype length = static_cast<qsizetype>(std::strlen(prefix));
    return at + length <= text.size() && std::memcmp(text.constData() + at, prefix, static_cast<size_t>(length)) == 0;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == ':' || c == '.';
}

// A character reference to NUL: &#0; &#x0; and their zero-padded forms.
bool refersToNul(const QByteArray& xml)
{
    // For &#x00; the x is skipped, then both zeros, and the semicolon proves the value is zero.
    // &#10; stops at the 1 and is accepted, and &#; has no digit at all.
    qsizetype at = xml.indexOf("&#");
    while (at >= 0) {
        qsizetype digit = at + 2;
        const bool hex = digit < xml.size() && (xml[digit] == 'x' || xml[digit] == 'X');
        if (hex)
            ++digit;
        const qsizetype first = digit;
        while (digit < xml.size() && xml[digit] == '0')
            ++digit;
        if (digit > first && digit < xml.size() && xml[digit] == ';')
            return true;
        at = xml.indexOf("&#", at + 2);
    }
    return false;
}

// Counts open <dict> and <array> elements; comments, CDATA and declarations
// are skipped, so that text inside them is never taken for a tag. Counting an
// element the parser would reject only makes the check stricter.
PlistGuard::Verdict xmlVerdict(const QByteArray& xml)
{
    // Whatever an XML list starts with (a byte-order mark, blanks), its
    // first mark-up comes before any other character.
    qsizetype first = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (first < xml.size() && (xml[first] == ' ' || xml[first] == '\t' || xml[first] == '\n' || xml[first] == '\r'))
        ++first;
    if (first >= xml.size() || xml[first] != '<')
        return PlistGuard::Verdict::NotAPropertyList;
    if (xml.contains('\0') || refersToNul(xml))
        return PlistGuard::Verdict::NulCharacter;
    // depth is the number of containers open at the current position. An array holding <dict/>
    // reaches 1, stays there and falls back to 0 at the closing tag.
    int depth = 0;
    qsizetype at = xml.indexOf('<');
    while (at >= 0) {
        qsizetype end;
        if (startsWith(xml, at, "<!--")) {
            // The search starts behind the opening mark so that its own dashes are not taken for
            // the end. Adding 2 puts end on the closing '>', where the other branches leave it
            // too.
            end = xml.indexOf("-->", at + 4);
            end = end < 0 ? -1 : end + 2;
        } else if (startsWith(xml, at, "<![CDATA[")) {
            end = xml.indexOf("]]>", at + 9);
            end = end < 0 ? -1 : end + 2;
        } else {
            end = xml.indexOf('>', at + 1);
            const bool closing = at + 1 < xml.size() && xml[at + 1] == '/';
            qsizetype nameEnd = at + 1 + (closing ? 1 : 0);
            const qsizetype nameStart = nameEnd;
            while (nameEnd < xml.size() && isNameChar(xml[nameEnd]))
                ++nameEnd;
            // The whole name is compared, so a longer name that merely begins with dict is not
            // counted.
            const QByteArray name = xml.mid(nameStart, nameEnd - nameStart);
            if (name == "dict" || name == "array") {
                const bool selfClosing = end > 0 && xml[end - 1] == '/';
                // A stray closing tag stops at zero. A negative depth would let the same number of
                // later opening tags go uncounted.
                if (closing)
                    depth = depth > 0 ? depth - 1 : 0;
                else if (!selfClosing && ++depth > PlistGuard::kMaxDepth)
                    return PlistGuard::Verdict::TooDeep;
            }
        }
        // Mark-up that is never closed ends the scan without a refusal; whether the XML is well
        // formed is left to the parser.
        if (end < 0)
            break;
        at = xml.indexOf('<', end + 1);
    }
    return PlistGuard::Verdict::Readable;
}

// The binary form: a trailer names the object count, the root object and an
// offset table; arrays and dictionaries hold object references.
class BinaryList {
public:
    // Keeps a pointer into bytes and copies nothing, so the array must outlive this object.
    explicit BinaryList(const QByteArray& bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData()))
        , m_size(static_cast<std::uint64_t>(bytes.size()))
    {
    }

    bool readable()
    {
        // The smallest size is the 8-byte header plus the 32-byte trailer, and it makes the fixed
        // trailer reads below stay inside the data. With 100 bytes the trailer starts at 68, the
        // two widths are at 74 and 75, and the three 8-byte numbers at 76, 84 and 92.
        if (m_size < 8 + 32)
            return false;
        const std::uint64_t trailer = m_size - 32;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        std::uint64_t root = 0;
        if (!number(trailer + 8, 8, &m_objects) || !number(trailer + 16, 8, &root)
            || !number(trailer + 24, 8, &m_table))
            return false;
        // The order matters: the width is known to be nonzero before the division, and the table
        // to start before the trailer before the subtraction. Dividing avoids a product that could
        // wrap. Passing also means there are no more objects than bytes, which bounds the memory
        // walk() allocates.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_objects == 0
            || root >= m_objects || m_table > trailer || m_objects > (trailer - m_table) / m_offsetSize)
            return false;
        return walk(root);
    }

private:
    // Marks for objects without a height yet; they are negative because real heights start at 0.
    enum : int { kUnknown = -1, kOnPath = -2 };

    // Reads a big-endian number of up to 8 bytes: 01 02 gives 258. The room left is compared by
    // subtraction, since at + size could wrap for an offset taken from the file.
    bool number(std::uint64_t at, unsigned size, std::uint64_t* value) const
    {
        if (size > 8 || at > m_size || size > m_size - at)
            return false;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v = (v << 8) | m_data[at + i];
        *value = v;
        return true;
    }

    // Whether object index is an array, set or dictionary, and its
    // references; false when the object cannot be read.
    bool children(std::uint64_t index, bool* container, std::vector<std::uint64_t>* refs) const
    {
        std::uint64_t at = 0;
        if (!number(m_table + index * m_offsetSize, m_offsetSize, &at) || at >= m_size)
            return false;
        // The high half of the marker is the kind, the low half a count: D2 is a dictionary of two
        // entries.
        const std::uint8_t marker = m_data[at];
        const unsigned kind = marker >> 4;
        const bool isDict = kind == 0xD;
        *container = kind == 0xA || kind == 0xC || isDict;
        const bool isText = kind == 0x5 || kind == 0x6;
        // Numbers, dates, data and other kinds hold no references, so they count as leaves and
        // their contents are not examined.
        if (!*container && !isText)
            return true;
        std::uint64_t count = marker & 0x0F;
        ++at;
        // A low half of F means that the count follows as an integer object whose own low half
        // gives its width as a power of two. AF 10 14 is an array of 20: one byte wide, value
        // 0x14.
        if (count == 0x0F) {
            if (at >= m_size || (m_data[at] >> 4) != 0x1 || (m_data[at] & 0x0F) > 3)
                return false;
            const unsigned width = 1u << (m_data[at] & 0x0F);
            if (!number(at + 1, width, &count))
                return false;
            at += 1 + width;
        }
        if (isText)
            return textWithoutNul(at, count, kind == 0x6 ? 2 : 1);
        // A dictionary stores all its key references, then all its value references, hence the
        // doubling. For a huge count the doubling can wrap, 2^63 to 0 for instance, but the test
        // of count against the file size refuses it before the result is used.
        const std::uint64_t refs64 = isDict ? count * 2 : count;
        if (count > m_size || at > m_size || refs64 > (m_size - at) / m_refSize)
            return false;
        refs->reserve(static_cast<size_t>(refs64));
        for (std::uint64_t i = 0; i < refs64; ++i) {
            std::uint64_t ref = 0;
            // A reference must name an existing object, because walk() uses it as an index into
            // heights.
            if (!number(at + i * m_refSize, m_refSize, &ref) || ref >= m_objects)
                return false;
            refs->push_back(ref);
        }
        return true;
    }

    // ASCII text (one byte a character) or UTF-16 text (two), within the
    // file and without a NUL character.
    bool textWithoutNul(std::uint64_t at, std::uint64_t count, unsigned width) const
    {
        if (at > m_size || count > (m_size - at) / width)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* unit = m_data + at + i * width;
            // In UTF-16 both bytes must be zero: 00 41 is the letter A. For one-byte text the
            // width test comes first, so the byte after the unit is not read.
            if (unit[0] == 0 && (width == 1 || unit[1] == 0))
                return false;
        }
        return true;
    }

    // Post-order walk with an explicit stack; each object is checked and
    // measured once.
    bool walk(std::uint64_t root)
    {
        // Holds the state of each object: not seen, on the path from the root, or done with its
        // height. Being done once is enough, so a list in which many containers share the same
        // children does not multiply the work.
        std::vector<int> heights(static_cast<size_t>(m_objects), kUnknown);
        // One object on the current path: its references, the next one to visit, and the greatest
        // height found among its children so far.
        struct Frame {
            std::uint64_t index;
            bool container;
            std::vector<std::uint64_t> refs;
            size_t next;
            int height;
        };
        std::vector<Frame> stack;
        const auto enter = [&](std::uint64_t index) {
            Frame frame{index, false, {}, 0, 0};
            if (!children(index, &frame.container, &frame.refs))
                return false;
            heights[index] = kOnPath;
            stack.push_back(std::move(frame));
            return true;
        };
        if (!enter(root))
            return false;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.refs.size()) {
                const std::uint64_t child = top.refs[top.next++];
                // A child that is still on the path contains itself, directly or through others;
                // following it would never end.
                if (heights[child] == kOnPath)
                    return false;
                if (heights[child] == kUnknown) {
                    // The stack may hold kMaxDepth containers and one leaf below them, so a longer
                    // chain stops here before it is followed to its end.
                    if (stack.size() > static_cast<size_t>(PlistGuard::kMaxDepth) || !enter(child))
                        return false;
                    // enter() may have moved the frames to new memory, so top must not be used
                    // again in this round. The child hands its height up when it is popped.
                    continue;
                }
                top.height = std::max(top.height, heights[child]);
                continue;
            }
            // A leaf has height 0, an empty array 1, and an array holding that array 2.
            const int h = top.height + (top.container ? 1 : 0);
            // The stack test alone is not enough: a child measured earlier adds its height without
            // being on the stack, so the sum is tested again.
            if (h > PlistGuard::kMaxDepth)
                return false;
            heights[top.index] = h;
            stack.pop_back();
            if (!stack.empty())
                stack.back().height = std::max(stack.back().height, h);
        }
        return true;
    }

    const std::uint8_t* m_data;
    std::uint64_t m_size;
    std::uint64_t m_objects = 0;
    std::uint64_t m_table = 0;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
};

}  // namespace

PlistGuard::Verdict PlistGuard::check(const QByteArray& contents)
{
    // A binary list that nests too deep is also reported as BrokenObjects, since readable() gives
    // no reason; TooDeep comes from XML alone.
    if (contents.startsWith("bplist00"))
        return BinaryList(contents).readable() ? Verdict::Readable : Verdict::BrokenObjects;
    return xmlVerdict(contents);
}

bool PlistGuard::fileReadable(const QByteArray& contents)
{
    return check(contents) == Verdict::Readable;
}

// A text measures 0, a list of texts 1 and a map holding that list 2; an empty container still
// counts 1. Past the limit the answer is limit + 1, whatever the true depth, so callers may test
// whether it is exceeded but not use the figure itself.
int PlistGuard::valueDepth(const QVariant& value, int limit)
{
    std::vector<std::pair<QVariant, int>> pending{{value, 0}};
    int deepest = 0;
    while (!pending.empty()) {
        // The item is moved out before pop_back(), as a reference into the vector would dangle
        // after it and after the additions below.
        const QVariant item = std::move(pending.back().first);
        const int level = pending.back().second;
        pending.pop_back();
        QVariantList inside;
        switch (item.typeId()) {
        case QMetaType::QStringList:  // texts only: one level
            break;
        case QMetaType::QVariantList:
            inside = item.toList();
            break;
        case QMetaType::QVariantMap:
            inside = item.toMap().values();
            break;
        case QMetaType::QVariantHash:
            inside = item.toHash().values();
            break;
        // Plain values leave before the depth is raised, so they add no level.
        default:
            continue;
        }
        if (level + 1 > deepest)
            deepest = level + 1;
        // Stopping at once keeps the children of a value that is already too deep from being
        // queued.
        if (deepest > limit)
            return limit + 1;
        for (const QVariant& child : inside)
            pending.emplace_back(child, level + 1);
    }
    return deepest;
}
