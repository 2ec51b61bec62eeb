#pragma once
// A text written as a double-quoted JavaScript string literal that the page's engine turns
// back into exactly that text.
#include <string>
#include <string_view>

namespace rovarov {

// UTF-8 in, UTF-8 out. Escapes \\ \" \0 \t \n \r; writes non-printable characters and grapheme
// extenders as \u{hex}; everything else as itself.
std::string js_string_literal(std::string_view text);

}  // namespace rovarov
