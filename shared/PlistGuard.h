#pragma once

#include <QByteArray>
#include <QVariant>

// What a property list must not hold before libplist may read or write it,
// checked without recursion. libplist's parser and XML writer recurse once per
// level, so a file or value nested tens of thousands of levels deep would
// exhaust the stack; readers and writers refuse anything deeper than
// kMaxDepth (the suite's own lists nest a few levels). libplist also aborts
// the process on a text or key holding a NUL character, which a file can
// spell as a raw byte, a character reference or a binary string.
class PlistGuard {
public:
    static constexpr int kMaxDepth = 512;

    enum class Verdict {
        Readable,
        NotAPropertyList,  // neither the XML nor the binary form: a damaged file
        TooDeep,
        NulCharacter,
        BrokenObjects,  // a binary list whose objects cannot be followed
    };
    static Verdict check(const QByteArray& contents);

    // Whether an XML or binary property list nests no deeper than kMaxDepth
    // and spells no NUL character in text. A binary list whose object table
    // cannot be followed (references out of range, a cycle) answers false as
    // well: it cannot be checked.
    static bool fileReadable(const QByteArray& contents);

    // Levels of arrays and dictionaries in a value (0 for a scalar), counted
    // up to limit + 1 and no further.
    static int valueDepth(const QVariant& value, int limit = kMaxDepth);
};
