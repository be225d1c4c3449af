// The first error in a JSON text as a scene error's text: the line and
// column where the parser stopped, the JSON place of the value it was
// reading (/objects/0/position/1) and what it expected there.
//
// Used once parsing has failed: the text is parsed again with a reader
// that follows the place, which costs nothing on texts that parse.
#pragma once

#include <string>

namespace refhost {

// "FILE: PLACE: line L, column C: expected ..." for a number too large for
// a double; "FILE: line L, column C: invalid JSON (...) at PLACE" for a
// syntax error. Empty when the text parses.
std::string json_error_text(const std::string &text, const std::string &file);

// Escapes a key for a JSON pointer place ("~" and "/").
std::string json_pointer_token(const std::string &key);

}  // namespace refhost
