#pragma once

#include <QByteArray>
#include <QVariant>

// How deep arrays and dictionaries nest in a property list, measured without
// recursion. libplist's parser and XML writer recurse once per level, so a
// file or value nested tens of thousands of levels deep would exhaust the
// stack; readers and writers refuse anything deeper than kMaxDepth before
// libplist sees it. The suite's own lists nest a few levels.
class PlistNesting {
public:
    static constexpr int kMaxDepth = 512;

    // Whether an XML or binary property list nests no deeper than kMaxDepth.
    // A binary list whose object table cannot be followed (references out of
    // range, a cycle) answers false as well: it cannot be measured.
    static bool fileWithinLimit(const QByteArray& contents);

    // Levels of arrays and dictionaries in a value (0 for a scalar), counted
    // up to limit + 1 and no further.
    static int valueDepth(const QVariant& value, int limit = kMaxDepth);
};
