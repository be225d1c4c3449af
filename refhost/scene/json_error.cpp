// Locating a JSON text's first error by its place as well as its position.
#include "refhost/scene/json_error.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

// "line L, column C" of a byte offset.
std::string line_column(const std::string &text, size_t byte) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// A parse that builds nothing and keeps the place of the value it is in.
class PlaceFollower : public nlohmann::json_sax<J> {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t &) override { return value(); }
  bool string(string_t &) override { return value(); }
  bool binary(binary_t &) override { return value(); }
  bool start_object(std::size_t) override {
    // The frame has no key yet, so an error before the first key is placed at the object itself.
    frames_.push_back(Frame{false, 0, {}, false});
    return true;
  }
  bool key(string_t &k) override {
    // The key stays until the next one replaces it, so an error just after a value still names
    // that value's key.
    frames_.back().key = k;
    frames_.back().has_key = true;
    return true;
  }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{true, 0, {}, false});
    return true;
  }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t position, const std::string &token,
                   const nlohmann::detail::exception &ex) override {
    failed = true;
    this->position = position;
    this->token = token;
    id = ex.id;
    what = ex.what();
    // Taken now, while the frames still describe where the parser stopped; returning false then
    // ends the parse.
    place = current_place();
    return false;
  }

  bool failed = false;
  size_t position = 0;
  std::string token, what, place;
  int id = 0;

 private:
  struct Frame {
    bool array;
    size_t index;
    std::string key;
    bool has_key;
  };
  bool value() {
    // A finished value moves its array on to the next element, so after two values in an array the
    // index is 2, that of the element being read.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool end() {
    // Pop first: the closed container then counts as one value of its parent, rather than
    // advancing its own index.
    frames_.pop_back();
    return value();
  }
  // Joins the open frames from the outermost in: stopping at x in {"a":[1,{"b":x gives "/a/1/b".
  std::string current_place() const {
    std::string p;
    for (const Frame &f : frames_) {
      if (!f.array && !f.has_key) continue;
      p += '/';
      p += f.array ? std::to_string(f.index) : json_pointer_token(f.key);
    }
    return p.empty() ? "/" : p;
  }
  std::vector<Frame> frames_;
};

}  // namespace

// Returns an empty string when the text parses. The strict flag makes content after the top-level
// value an error too.
std::string json_error_text(const std::string &text, const std::string &file) {
  PlaceFollower follower;
  J::sax_parse(text, &follower, nlohmann::json::input_format_t::json, true);
  if (!follower.failed) return {};
  // The position is one past the token the parser stopped at.
  if (follower.id == 406) {
    // Steps back over the token to its first byte: for "[1e999" the position is 6 and the token 5
    // long, so the start is byte 1, column 2. The test keeps the unsigned subtraction from
    // wrapping.
    size_t start = follower.position >= follower.token.size()
                       ? follower.position - follower.token.size()
                       : 0;
    return file + ": " + follower.place + ": " + line_column(text, start) +
           ": expected a number a double can hold (at most about 1.8e308 in size), got " +
           follower.token;
  }
  size_t byte = follower.position > 0 ? follower.position - 1 : 0;
  // The parser's own text after its "[json.exception...] ... column C: ".
  std::string what = follower.what;
  size_t from = what.find("syntax error");
  // Without "syntax error" in the message, the text after the first "] " is used, or the whole
  // message if that is absent too.
  if (from == std::string::npos) from = what.find("] ") == std::string::npos ? 0 : what.find("] ") + 2;
  return file + ": " + line_column(text, byte) + ": invalid JSON (" + what.substr(from) +
         ") at " + follower.place;
}

// Escapes a key for use in a JSON pointer, one character at a time so that an added "~" isn't
// escaped again: "a/b~c" becomes "a~1b~0c".
std::string json_pointer_token(const std::string &key) {
  std::string t;
  for (char c : key) {
    if (c == '~')
      t += "~0";
    else if (c == '/')
      t += "~1";
    else
      t += c;
  }
  return t;
}

}  // namespace refhost
