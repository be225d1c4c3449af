/*
 * Turns a SaveTree into lines of text and back. Encoding walks the tree recursively, appending to
 * one string. Decoding is a single loop over lines in TextDecoder::run, which keeps a stack of
 * open item lists, hands each item line to parse_item and pushes or pops the stack at block lines.
 * The small parsers return false after leaving a message in problem_, and run adds the line number
 * and stops, keeping the items decoded so far.
 */
#include "refhost/io/text_state.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace refhost {

namespace {

constexpr std::string_view kHeader = "ZELT 1";
constexpr std::string_view kEnd = "end";

void put_float(std::string &out, float v) {
  // Only NaN differs from itself.
  if (v != v) {
    // NaN: keep sign and payload.
    char hex[24];
    std::snprintf(hex, sizeof hex, "nan(0x%08X)", static_cast<unsigned>(std::bit_cast<uint32_t>(v)));
    out += hex;
    return;
  }
  char buf[64];
  // Shortest text that reads back to the same float.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // If the conversion failed, the range would be empty and nothing would be appended.
  out.append(buf, ec == std::errc{} ? end : buf);
}

void put_string(std::string &out, const std::string &s) {
  out += '"';
  // Taken as unsigned so that bytes from 0x80 up compare as 128 to 255 and not as negative values;
  // 0xC3 comes out as \xC3.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void put_items(std::string &out, const std::vector<SaveItem> &items, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const SaveItem &item : items) {
    out += indent;
    switch (item.kind) {
      case SaveItem::I4:
        out += "I4 " + std::to_string(item.i4);
        break;
      case SaveItem::FP:
        out += "FP ";
        put_float(out, item.fp);
        break;
      case SaveItem::Str:
        out += "Str ";
        put_string(out, item.text);
        break;
      case SaveItem::Block:
        out += "{ " + save_tree_id_text(item.id) + " ";
        put_string(out, item.text);
        if (item.leaf) out += " leaf";
        out += '\n';
        // Children go one level deeper, and the closing brace returns to this block's own indent.
        // The newline after the switch then ends the brace line, just as it ends a plain item.
        put_items(out, item.items, depth + 1);
        out += indent + "}";
        break;
    }
    out += '\n';
  }
}

// Gives -1 for a character that is not a hex digit; callers test for a negative result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Line-by-line reader; the first problem is kept and stops decoding.
class TextDecoder {
 public:
  // Holds a view, not a copy, so the text must outlive the decoder.
  explicit TextDecoder(std::string_view text) : text_(text) {}

  DecodedTree run() {
    DecodedTree result;
    // Innermost list last, with the top level at the bottom, so open is always one longer than
    // open_ids. The pointers stay valid because only the innermost list grows: no list that
    // contains an open block is appended to until that block is closed.
    std::vector<std::vector<SaveItem> *> open{&result.tree.items};
    std::vector<std::string> open_ids;
    bool header = false, ended = false;
    std::string_view line;
    while (next_line(line)) {
      // Blank lines are allowed anywhere, even before the header or after "end", and still count
      // in the line numbers.
      if (line.empty()) continue;
      if (!header) {
        if (line != kHeader) return fail(result, "not a text state (expected \"ZELT 1\")");
        header = true;
        continue;
      }
      if (ended) return fail(result, "text after 'end'");
      if (line == kEnd) {
        if (open.size() > 1) return fail(result, "'end' inside block " + open_ids.back());
        ended = true;
        continue;
      }
      if (line == "}") {
        if (open.size() == 1) return fail(result, "'}' with no block open");
        open.pop_back();
        open_ids.pop_back();
        continue;
      }
      SaveItem item;
      if (!parse_item(line, item)) return fail(result, problem_);
      if (item.kind == SaveItem::Block) {
        // open.size() includes the top level. With 63 blocks open it is 64 and one more is
        // accepted; with 64 open it is 65 and the next block is refused.
        if (static_cast<int>(open.size()) > kSaveTreeMaxDepth)
          return fail(result, "blocks nested deeper than " + std::to_string(kSaveTreeMaxDepth));
        open.back()->push_back(std::move(item));
        // `item` has been moved from by now, so the identifier and the new innermost list are
        // taken from the stored copy.
        open_ids.push_back(save_tree_id_text(open.back()->back().id));
        open.push_back(&open.back()->back().items);
      } else {
        open.back()->push_back(std::move(item));
      }
    }
    if (!header) {
      line_no_ = std::max(line_no_, 1);
      return fail(result, "not a text state (no \"ZELT 1\" line)");
    }
    // Tested before the missing "end", so that a file cut inside a block is reported with the
    // block's name.
    if (open.size() > 1) return fail(result, "the data ends inside block " + open_ids.back());
    if (!ended) return fail(result, "the data ends before 'end'");
    return result;
  }

 private:
  // Sets the error but leaves the tree alone, so the caller gets the items read before the
  // problem.
  DecodedTree &fail(DecodedTree &result, const std::string &what) {
    result.error = "line " + std::to_string(line_no_) + ": " + what;
    return result;
  }

  // Yields the next line without its newline. For a last line with no newline, pos_ ends one past
  // the size, which the first test covers; text that ends in a newline gives no extra empty line.
  // Trimming cannot touch the content of a string, because its closing quote stands after any
  // spaces.
  bool next_line(std::string_view &line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_no_;
    // Leading indentation and a trailing carriage return carry no meaning.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return true;
  }

  // Always false, so a parser can record its message and fail in one return statement.
  bool bad(const std::string &what) {
    problem_ = what;
    return false;
  }

  static std::string quoted(std::string_view s) {
    // Echo at most a short, printable part of the offending text.
    std::string out = "'";
    for (char c : s.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out + (s.size() > 40 ? "...'" : "'");
  }

  bool parse_item(std::string_view line, SaveItem &item) {
    // next_line has trimmed trailing spaces, so "I4 " arrives here as "I4" and would otherwise be
    // called an unknown item.
    if (line == "I4" || line == "FP" || line == "Str") return bad(std::string(line) + " without a value");
    if (line.starts_with("I4 ")) {
      std::string_view v = line.substr(3);
      int32_t value = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
      // The whole text must be consumed: "12x" stops early and 2147483648 is out of range, so both
      // are refused.
      if (ec != std::errc{} || end != v.data() + v.size() || v.empty())
        return bad("bad I4 value " + quoted(v));
      item = SaveItem::make_i4(value);
      return true;
    }
    if (line.starts_with("FP ")) {
      float value = 0.0f;
      if (!parse_float(line.substr(3), value)) return bad("bad FP value " + quoted(line.substr(3)));
      item = SaveItem::make_fp(value);
      return true;
    }
    if (line.starts_with("Str ")) {
      std::string_view rest = line.substr(4);
      std::string s;
      if (!parse_string(rest, s)) return false;
      if (!rest.empty()) return bad("text after the string: " + quoted(rest));
      item = SaveItem::make_str(std::move(s));
      return true;
    }
    if (line.starts_with("{ ")) {
      std::string_view rest = line.substr(2);
      // For { ZVIL "ZV_ImageList" leaf the identifier ends at the first space. parse_string then
      // removes the quoted token, leaving " leaf" with its space, which is why the comparison
      // below includes one. The children arrive as later lines and are added by run.
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return bad("block without a token: " + quoted(line));
      uint32_t id = 0;
      if (!parse_id(rest.substr(0, space), id)) return false;
      rest.remove_prefix(space + 1);
      std::string token;
      if (!parse_string(rest, token)) return false;
      bool leaf = false;
      if (rest == " leaf") {
        leaf = true;
      } else if (!rest.empty()) {
        return bad("text after the block token: " + quoted(rest));
      }
      item = SaveItem::make_block(id, std::move(token), leaf);
      return true;
    }
    return bad("unknown item " + quoted(line.substr(0, line.find(' '))));
  }

  bool parse_float(std::string_view v, float &value) {
    // The length is fixed: 6 characters of "nan(0x", 8 digits and the closing parenthesis make 15.
    if (v.starts_with("nan(0x") && v.ends_with(")") && v.size() == 15) {
      uint32_t bits = 0;
      for (char c : v.substr(6, 8)) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        bits = bits << 4 | static_cast<uint32_t>(d);
      }
      value = std::bit_cast<float>(bits);
      // The bits must really be a NaN: nan(0x3F800000) is the float 1.0 and is refused.
      return value != value;
    }
    if (v.empty()) return false;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // from_chars also accepts a bare "nan"; the self-comparison refuses it, so a NaN can only come
    // in with its exact bits. Infinities pass.
    return ec == std::errc{} && end == v.data() + v.size() && value == value;
  }

  // Reverses save_tree_id_text: ten characters starting with 0x are read as hex, and four
  // characters are packed with the first in the highest byte, so "ZVIL" becomes 0x5A56494C.
  bool parse_id(std::string_view v, uint32_t &id) {
    if (v.size() == 10 && v.starts_with("0x")) {
      id = 0;
      for (char c : v.substr(2)) {
        const int d = hex_digit(c);
        if (d < 0) return bad("bad block identifier " + quoted(v));
        id = id << 4 | static_cast<uint32_t>(d);
      }
      return true;
    }
    if (v.size() != 4) return bad("bad block identifier " + quoted(v));
    id = 0;
    for (char c : v) id = id << 8 | static_cast<unsigned char>(c);
    return true;
  }

  // Parses a quoted string at the front of `rest` and removes it.
  bool parse_string(std::string_view &rest, std::string &out) {
    // `rest` is shortened only on success, while `out` may already hold part of the string when an
    // escape turns out bad.
    if (rest.empty() || rest.front() != '"') return bad("expected a quoted string: " + quoted(rest));
    std::size_t k = 1;
    while (true) {
      if (k >= rest.size()) return bad("string without its closing quote");
      const char c = rest[k++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (k >= rest.size()) return bad("string ends inside an escape");
      const char e = rest[k++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          // A digit past the end of the text counts as invalid, so a cut-off escape fails without
          // reading beyond it. For \x0A the digits 0 and 10 give byte 10.
          const int hi = k < rest.size() ? hex_digit(rest[k]) : -1;
          const int lo = k + 1 < rest.size() ? hex_digit(rest[k + 1]) : -1;
          if (hi < 0 || lo < 0) return bad("bad \\x escape in a string");
          out += static_cast<char>(hi * 16 + lo);
          k += 2;
          break;
        }
        default:
          return bad(std::string("unknown escape \\") + ((e >= 0x20 && e < 0x7F) ? e : '?') +
                     " in a string");
      }
    }
    rest.remove_prefix(k);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_no_ = 0;
  std::string problem_;
};

}  // namespace

std::string encode_text(const SaveTree &tree) {
  std::string out(kHeader);
  out += '\n';
  put_items(out, tree.items, 0);
  out += kEnd;
  out += '\n';
  return out;
}

DecodedTree decode_text(std::string_view text) { return TextDecoder(text).run(); }

// Looks at the first six bytes only; decode_text can still refuse the rest.
bool is_text_state(std::string_view text) { return text.starts_with(kHeader); }

}  // namespace refhost
