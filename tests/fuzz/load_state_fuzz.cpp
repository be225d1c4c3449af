// Fuzzes both state decoders and the load state over what they return.
//
// Properties: decoding never reads out of bounds or crashes; a binary
// state that decodes re-encodes to the very same bytes (the encoding has
// one form per tree); a text state that decodes re-encodes to text that
// decodes to the same tree; reading a decoded (or partly decoded) tree
// through the HostLoadState stays within it, whatever the calls.
//
// Starting inputs: a tree with every kind of item in both encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "host/host_types.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/text_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/save_tree_sample.h"

namespace {

// Drives the load state with calls chosen by the input's bytes.
void read_around(refhost::DecodedTree decoded, std::span<const uint8_t> script) {
  refhost::LoadReader reader(std::move(decoded));
  const HostLoadState *s = reader.state();
  int32_t ints[8];
  float floats[8];
  char text[16];
  const HostBlockIdent blocks[] = {{HOST_ID4('Z', 'V', 'I', 'L'), "ZV_ImageList"},
                                   {HOST_ID4('Z', 'V', 'V', 'C'), "ZV_VTextureC"},
                                   {0, nullptr}};
  const HostBlockIdent any_zero[] = {{0, nullptr}};
  for (std::size_t k = 0; k < script.size() && k < 256; ++k) {
    const uint8_t op = script[k];
    const int count = op >> 4 & 7;
    switch (op & 7) {
      case 0: s->readI4(s->readData, ints, count); break;
      case 1: s->readFP(s->readData, floats, count); break;
      case 2: s->readStr(s->readData, text, (op >> 4) + 0); break;
      case 3: s->findBlock(s->readData, blocks); break;
      case 4: s->findBlock(s->readData, any_zero); break;
      case 5: s->endBlock(s->readData); break;
      case 6: s->depth(s->readData); break;
      default: s->readStr(s->readData, nullptr, 0); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  const refhost::SaveTree tree = zel_test::save_tree_sample();
  const std::vector<uint8_t> bytes = refhost::encode_binary(tree);
  zelfuzz::write_seed("sample.bin", bytes.data(), bytes.size());
  zelfuzz::write_seed("sample.txt", refhost::encode_text(tree));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  refhost::DecodedTree binary = refhost::decode_binary(bytes);
  if (binary.ok()) {
    const std::vector<uint8_t> again = refhost::encode_binary(binary.tree);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  read_around(std::move(binary), bytes);

  const std::string_view text(reinterpret_cast<const char *>(data), size);
  refhost::DecodedTree decoded = refhost::decode_text(text);
  if (decoded.ok()) {
    const refhost::DecodedTree again = refhost::decode_text(refhost::encode_text(decoded.tree));
    if (!again.ok() || !(again.tree == decoded.tree)) std::abort();
  }
  read_around(std::move(decoded), bytes);
  return 0;
}
