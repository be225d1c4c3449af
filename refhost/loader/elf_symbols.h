// The names a shared object exports: the defined global and weak symbols of
// its dynamic symbol table (.dynsym), read from the ELF file itself. Used to
// hold the module to its single export. Every offset and size in the file
// is checked against the file before it is used; a file that is not a
// 64- or 32-bit little-endian ELF object, or is damaged, is a
// std::runtime_error naming the file and the problem.
#pragma once

#include <string>
#include <vector>

namespace refhost {

std::vector<std::string> elf_exported_symbols(const std::string &path);

}  // namespace refhost
