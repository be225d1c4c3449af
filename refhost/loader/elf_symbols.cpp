/*
 * Lists the names a shared object defines for others by reading its section headers directly. The
 * file is loaded whole into memory, its identification bytes select the 32- or 64-bit layout, and
 * one template then walks the sections, the dynamic symbols and their string table. Offsets taken
 * from the file pass through read or check_range before the bytes are touched, and each problem
 * ends in fail, which throws with the path in front.
 */
#include "refhost/loader/elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace refhost {

namespace {

// Elf64 and Elf32 offer the same names for the two record layouts, so exported<E> is written once
// for both.
struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Shdr = Elf64_Shdr;
  using Sym = Elf64_Sym;
  static unsigned bind(const Sym &s) { return ELF64_ST_BIND(s.st_info); }
  static unsigned type(const Sym &s) { return ELF64_ST_TYPE(s.st_info); }
};

struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Shdr = Elf32_Shdr;
  using Sym = Elf32_Sym;
  static unsigned bind(const Sym &s) { return ELF32_ST_BIND(s.st_info); }
  static unsigned type(const Sym &s) { return ELF32_ST_TYPE(s.st_info); }
};

class ElfFile {
 public:
  ElfFile(const std::string &path, std::vector<unsigned char> bytes)
      : path_(path), bytes_(std::move(bytes)) {}

  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error(path_ + ": " + what);
  }

  // A copy of the record at `offset`, after checking it lies in the file.
  template <typename T>
  T read(std::uint64_t offset, const char *what) const {
    // The offset is compared first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a 100-byte file, a 16-byte record at offset 90 has 10 bytes left and is
    // refused.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
      fail(std::string(what) + " at byte " + std::to_string(offset) + " lies outside the file");
    T value;
    // Copied because a record may start at an address not aligned for its type.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  void check_range(std::uint64_t offset, std::uint64_t size, const char *what) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size)
      fail(std::string(what) + " (bytes " + std::to_string(offset) + " + " + std::to_string(size) +
           ") lies outside the file");
  }

  template <typename E>
  std::vector<std::string> exported() const {
    const auto header = read<typename E::Ehdr>(0, "the ELF header");
    if (header.e_shoff == 0 || header.e_shnum == 0) fail("no section headers");
    // Records are addressed in steps of sizeof, so another entry size in the file would misplace
    // each one after the first.
    if (header.e_shentsize != sizeof(typename E::Shdr)) fail("unexpected section header size");
    check_range(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(typename E::Shdr),
                "the section header table");
    auto section = [&](std::uint64_t index) {
      if (index >= header.e_shnum) fail("section index " + std::to_string(index) + " out of range");
      return read<typename E::Shdr>(header.e_shoff + index * sizeof(typename E::Shdr),
                                    "a section header");
    };

    std::vector<std::string> names;
    bool found = false;
    for (std::uint64_t k = 0; k < header.e_shnum; ++k) {
      const auto symtab = section(k);
      if (symtab.sh_type != SHT_DYNSYM) continue;
      found = true;
      if (symtab.sh_entsize != sizeof(typename E::Sym)) fail("unexpected .dynsym entry size");
      check_range(symtab.sh_offset, symtab.sh_size, ".dynsym");
      // A symbol table's sh_link is the index of the section that holds its names.
      const auto strtab = section(symtab.sh_link);
      check_range(strtab.sh_offset, strtab.sh_size, "the dynamic string table");
      const std::uint64_t count = symtab.sh_size / sizeof(typename E::Sym);
      // Entry 0 is the reserved null symbol.
      for (std::uint64_t s = 1; s < count; ++s) {
        const auto sym = read<typename E::Sym>(symtab.sh_offset + s * sizeof(typename E::Sym),
                                               "a dynamic symbol");
        // Undefined symbols are imports, which the object expects from elsewhere.
        if (sym.st_shndx == SHN_UNDEF) continue;
        const unsigned bind = E::bind(sym);
        // Local symbols are not visible to other objects.
        if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
        const unsigned type = E::type(sym);
        if (type == STT_SECTION || type == STT_FILE) continue;
        // This keeps the limit below at 1 or more. In a table of 20 bytes, a name at 15 may use 5,
        // and its terminator has to be among them; otherwise the name would run on into whatever
        // follows the table.
        if (sym.st_name >= strtab.sh_size) fail("symbol name outside the string table");
        const char *start = reinterpret_cast<const char *>(bytes_.data() + strtab.sh_offset);
        const std::uint64_t limit = strtab.sh_size - sym.st_name;
        const void *nul = std::memchr(start + sym.st_name, '\0', limit);
        if (!nul) fail("unterminated symbol name");
        names.emplace_back(start + sym.st_name, static_cast<const char *>(nul));
      }
    }
    // Only a missing table is an error; a table without exports gives an empty list.
    if (!found) fail("no dynamic symbol table");
    return names;
  }

  std::vector<std::string> exported() const {
    // The size is tested first because the checks below index into the identification bytes.
    if (bytes_.size() < EI_NIDENT || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0)
      fail("not an ELF file");
    // Fields are copied as they stand, with no byte swapping.
    if (bytes_[EI_DATA] != ELFDATA2LSB) fail("not a little-endian ELF file");
    if (bytes_[EI_CLASS] == ELFCLASS64) return exported<Elf64>();
    if (bytes_[EI_CLASS] == ELFCLASS32) return exported<Elf32>();
    fail("unknown ELF class " + std::to_string(bytes_[EI_CLASS]));
  }

 private:
  std::string path_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::vector<std::string> elf_exported_symbols(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the file");
  // Binary mode and stream buffer iterators bring in each byte unchanged, whitespace included.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return ElfFile(path, std::move(bytes)).exported();
}

}  // namespace refhost
