// Writing output files so that a failed or interrupted write never leaves
// a half file where an old one was: the contents go to a temporary file
// beside the destination (the same folder, so the same file system), which
// is renamed over the destination only once it is complete. The old file
// stays whole until that rename, and readers see either it or the new one.
#pragma once

#include <functional>
#include <string>

namespace refhost {

// Throws std::runtime_error ("PATH: cannot write in the folder FOLDER: ...")
// unless a new file can be made beside `path` (the folder exists and takes
// files) and `path` itself is not a folder. Leaves nothing behind.
void file_check_writable(const std::string &path);

// Calls `write` with the path of a fresh temporary file beside `path`, then
// renames that file to `path`. When `write` or the rename throws, the
// temporary file is removed and a std::runtime_error naming `path` (never
// the temporary name) passes on.
void file_replace(const std::string &path, const std::function<void(const std::string &temp)> &write);

// Replaces `path` with `text` as above; throws std::runtime_error
// ("PATH: cannot write the file" or "PATH: write error").
void file_replace_text(const std::string &path, const std::string &text);

}  // namespace refhost
