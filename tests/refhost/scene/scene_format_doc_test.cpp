// The format reference (docs/scene-format.md) against the loader: every key
// of every key table is documented under that table's heading, and every
// scene snippet of the reference loads and renders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "refhost/scene/scene_keys.h"
#include "tests/support/file_text.h"
#include "tests/support/scene_render.h"

namespace {

namespace fs = std::filesystem;

// ZEL_SOURCE_DIR has to expand to a string literal, because the path is formed by joining adjacent
// literals.
std::string reference_text() { return file_text(ZEL_SOURCE_DIR "/docs/scene-format.md"); }

// "<!-- keys: NAME -->" followed by a table whose rows start "| `key` |".
std::map<std::string, std::set<std::string>> documented_keys(const std::string &text) {
  std::map<std::string, std::set<std::string>> out;
  // Matched against the whole line, so trailing spaces or other text after the marker keep a
  // heading from being recognised.
  static const std::regex heading(R"(^<!-- keys: ([a-z_.]+) -->$)");
  // Searched rather than matched, since a row goes on after its first cell. A title or "|---|" row
  // has no backticked key there and adds nothing.
  static const std::regex row(R"(^\| `([a-z_]+)` \|)");
  std::istringstream lines(text);
  std::string line, table;
  bool in_table = false;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, heading)) {
      table = m[1].str();
      // Creates the entry even if no row follows, so a heading without keys still reaches the
      // tests as an empty set. A repeated heading adds to the same set.
      out[table];
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // The first line that is blank or lacks a leading bar ends the table, so its rows must come
    // directly under the heading.
    if (line.empty() || line[0] != '|') {
      in_table = false;
      continue;
    }
    if (std::regex_search(line, m, row)) out[table].insert(m[1].str());
  }
  return out;
}

std::vector<std::string> scene_snippets(const std::string &text) {
  std::vector<std::string> out;
  const std::string open = "```json scene\n";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const size_t end = text.find("\n```", at);
    if (end == std::string::npos) break;
    // The + 1 keeps the newline before the closing fence: for a body "{}" that newline is at
    // offset 2, and the three characters "{}\n" are taken.
    out.push_back(text.substr(at, end - at + 1));
    at = end;
  }
  return out;
}

TEST(SceneFormatReference, DocumentsEveryKeyTheLoaderAccepts) {
  const std::string text = reference_text();
  ASSERT_FALSE(text.empty()) << "docs/scene-format.md not found";
  const auto documented = documented_keys(text);
  for (const refhost::SceneKeyTable &table : refhost::scene_key_tables()) {
    const auto it = documented.find(table.name);
    // Reported without stopping, so one run lists every undocumented table, and the end iterator
    // is never dereferenced below.
    if (it == documented.end()) {
      ADD_FAILURE() << "no <!-- keys: " << table.name << " --> table in the reference";
      continue;
    }
    for (const char *key : table.keys)
      EXPECT_TRUE(it->second.count(key))
          << "the loader accepts \"" << key << "\" in a " << table.name
          << " object, which the reference does not document";
  }
}

TEST(SceneFormatReference, NamesOnlyTablesTheLoaderHas) {
  std::set<std::string> names;
  for (const refhost::SceneKeyTable &table : refhost::scene_key_tables()) names.insert(table.name);
  for (const auto &[name, keys] : documented_keys(reference_text())) {
    EXPECT_TRUE(names.count(name)) << "the reference documents a table \"" << name
                                   << "\" that the loader does not have";
    EXPECT_FALSE(keys.empty()) << "the reference's table \"" << name << "\" lists no keys";
  }
}

TEST(SceneFormatReference, EverySnippetRenders) {
  const auto snippets = scene_snippets(reference_text());
  // Without a minimum, a changed fence tag would yield no snippets and the loop would pass having
  // rendered nothing.
  ASSERT_GE(snippets.size(), 5u);
  zeltest::SceneRender render("format_reference");
  // The snippets name the examples as seen from the repository's root.
  fs::create_directory_symlink(ZEL_SOURCE_DIR "/examples", render.folder() / "examples");
  for (size_t i = 0; i < snippets.size(); ++i) {
    SCOPED_TRACE("snippet " + std::to_string(i + 1) + ":\n" + snippets[i]);
    // Declared outside the assertion because the macro runs its statement in a nested scope.
    refhost::RenderBuffers b;
    ASSERT_NO_THROW(b = render.render(snippets[i]));
    ASSERT_GT(b.width(), 0);
    const std::vector<float> rgb = b.rgb();
    double sum = 0.0;
    bool finite = true;
    for (float v : rgb) {
      finite = finite && std::isfinite(v);
      sum += v;
    }
    EXPECT_TRUE(finite);
    // The mean over all channel values makes the threshold independent of image size: 243 values
    // must sum to more than 2.43.
    EXPECT_GT(sum / static_cast<double>(rgb.size()), 0.01) << "the snippet renders black";
  }
}

}  // namespace
