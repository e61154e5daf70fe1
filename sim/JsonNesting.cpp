/*
 * Measures bracket depth in one pass over the raw characters, without recursion or parsing, and
 * words the refusal for text that goes too deep.
 */
#include "sim/JsonNesting.h"

namespace dmrsim {

std::size_t JsonNesting::depth(const std::string& text, std::size_t limit)
{
    std::size_t level = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++level > deepest)
                deepest = level;
            // The result here is limit + 1, 257 by default, which is enough for refusal().
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && level > 0) {
            // level is unsigned, so the test above keeps a stray closing bracket from wrapping it.
            --level;
        }
    }
    return deepest;
}

std::string JsonNesting::refusal(const std::string& text)
{
    if (depth(text) <= kMaxDepth)
        return {};
    return "nested deeper than " + std::to_string(kMaxDepth) + " levels";
}

}  // namespace dmrsim
