// How deep a JSON text nests, read from the raw text before anything
// recursive (the parser's value tree, its copies) touches it, so that a
// hostile file or request is refused instead of running out of stack.
#pragma once

#include <cstddef>
#include <string>

namespace dmrsim {

class JsonNesting {
public:
    // Far deeper than any world file or request the suite writes.
    static constexpr std::size_t kMaxDepth = 256;

    // The deepest nesting of arrays and objects in the text (brackets inside
    // strings do not count). The scan stops early, past `limit`.
    static std::size_t depth(const std::string& text, std::size_t limit = kMaxDepth);
    // The refusal to give for text nested beyond kMaxDepth; empty when it is not.
    static std::string refusal(const std::string& text);
};

}  // namespace dmrsim
