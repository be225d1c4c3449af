// Output files written beside their destination and renamed into place.
#include "refhost/io/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace refhost {

namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent path, which would fail the folder test, so it becomes ".".
std::string folder_of(const std::string &path) {
  fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// ".NAME.PID-N.part" in the destination's folder: hidden, and unique per
// process and call, so that parallel renders into one folder do not meet.
std::string temporary_beside(const std::string &path) {
  // Atomic because threads share the process number and differ by this count alone. In process 812
  // the first call for out/a.png gives out/.a.png.812-0.part.
  static std::atomic<unsigned> counter{0};
  const fs::path p(path);
  std::string name = ".";
  name += p.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter.fetch_add(1));
  name += ".part";
  return (p.parent_path() / name).string();
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  // An empty `from` matches at every position and would loop forever.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Finds out by creating and removing a probe file; the destination itself is never opened, so an
// existing file keeps its content.
void file_check_writable(const std::string &path) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw std::runtime_error(path + ": is a folder, not a file name");
  const std::string folder = folder_of(path);
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error(path + ": the folder " + folder + " does not exist");
  const std::string probe = temporary_beside(path);
  // O_EXCL refuses an existing name, so the unlink below removes only a file made here.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    throw std::runtime_error(path + ": cannot write in the folder " + folder + ": " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

// `write` must have finished and closed the file at `temp` when it returns, since the rename
// follows at once. Until then an existing file at `path` stays as it was.
void file_replace(const std::string &path, const std::function<void(const std::string &temp)> &write) {
  const std::string temp = temporary_beside(path);
  try {
    write(temp);
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) throw std::runtime_error(path + ": cannot put the written file in place: " + ec.message());
  } catch (const std::exception &e) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    // Messages from `write` may name the temporary file; the caller sees the destination instead.
    throw std::runtime_error(replaced(e.what(), temp, path));
  }
}

void file_replace_text(const std::string &path, const std::string &text) {
  file_replace(path, [&](const std::string &temp) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(path + ": cannot write the file");
    out << text;
    // Closing flushes the buffer, so a full disk shows in the test below, before the rename.
    out.close();
    if (!out) throw std::runtime_error(path + ": write error");
  });
}

}  // namespace refhost
