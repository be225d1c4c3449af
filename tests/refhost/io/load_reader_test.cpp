// The load state over a tree: counts, short reads, findBlock's forward
// search and endBlock's skipping; and a save then load through both states.
#include "refhost/io/load_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/host_types.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/save_writer.h"
#include "refhost/io/text_state.h"

namespace {

using refhost::SaveItem;

constexpr uint32_t kA = HOST_ID4('A', 'A', 'A', 'A');
constexpr uint32_t kB = HOST_ID4('B', 'B', 'B', 'B');
constexpr uint32_t kC = HOST_ID4('C', 'C', 'C', 'C');

// I4 1, block A {I4 10, block C {I4 30}, I4 11}, FP 2, block B {I4 20}, Str "s"
refhost::SaveTree blocks_tree() {
  return {{SaveItem::make_i4(1),
           SaveItem::make_block(kA, "A", false,
                                {SaveItem::make_i4(10),
                                 SaveItem::make_block(kC, "C", true, {SaveItem::make_i4(30)}),
                                 SaveItem::make_i4(11)}),
           SaveItem::make_fp(2.0f), SaveItem::make_block(kB, "B", false, {SaveItem::make_i4(20)}),
           SaveItem::make_str("s")}};
}

// Wraps a LoadReader and its state for short calls. The member order matters: reader is declared
// before s, so it is fully built when s is initialised from reader.state().
struct Reader {
  explicit Reader(refhost::SaveTree tree) : reader(std::move(tree)), s(reader.state()) {}
  int i4() {
    // -999 marks a failed read; no tree used with this helper holds that value.
    int32_t v = -999;
    return s->readI4(s->readData, &v, 1) == 1 ? v : -999;
  }
  uint32_t find(std::initializer_list<uint32_t> ids) {
    std::vector<HostBlockIdent> list;
    // The stored names are "A", "B" and "C", so a block found under the name "x" was matched by
    // its identifier alone.
    for (uint32_t id : ids) list.push_back({id, "x"});
    // A zero identifier ends the list. With no ids given, this entry is all that findBlock sees.
    list.push_back({0, nullptr});
    return s->findBlock(s->readData, list.data());
  }
  refhost::LoadReader reader;
  const HostLoadState *s;
};

TEST(LoadReader, FindBlockSkipsForwardToTheFirstListedBlock) {
  Reader r(blocks_tree());
  // B is found past I4 1, block A and FP 2, which are skipped for good.
  EXPECT_EQ(r.find({kB}), kB);
  EXPECT_EQ(r.s->depth(r.s->readData), 1);
  EXPECT_EQ(r.i4(), 20);
  r.s->endBlock(r.s->readData);
  EXPECT_EQ(r.s->depth(r.s->readData), 0);
  char buf[4];
  // Returns the string's length, 1. The read works at this point because endBlock has moved the
  // position just past block B.
  EXPECT_EQ(r.s->readStr(r.s->readData, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "s");
  EXPECT_TRUE(r.reader.at_end());
}

TEST(LoadReader, FindBlockTakesWhicheverListedBlockComesFirst) {
  Reader r(blocks_tree());
  // B stands first in the list but A comes first in the tree, and the tree's order decides.
  EXPECT_EQ(r.find({kB, kA}), kA);
  EXPECT_EQ(r.i4(), 10);
}

TEST(LoadReader, MissingBlockLeavesThePositionUnchanged) {
  Reader r(blocks_tree());
  // Moves the position to block A, so a failed search that moved on would make the later search
  // for A fail.
  EXPECT_EQ(r.i4(), 1);
  // C exists only inside A: not at this level.
  EXPECT_EQ(r.find({kC}), 0u);
  EXPECT_EQ(r.find({}), 0u);
  EXPECT_EQ(r.s->findBlock(r.s->readData, nullptr), 0u);
  EXPECT_EQ(r.find({kA}), kA);
  EXPECT_EQ(r.i4(), 10);
  // Inside A, B is not found (it follows A at the outer level).
  EXPECT_EQ(r.find({kB}), 0u);
  // Skips the I4 10 that the failed search for B left unread. After endBlock, reading goes on
  // behind C with the I4 11.
  EXPECT_EQ(r.find({kC}), kC);
  EXPECT_EQ(r.s->depth(r.s->readData), 2);
  r.s->endBlock(r.s->readData);
  EXPECT_EQ(r.i4(), 11);
}

TEST(LoadReader, EndBlockSkipsWhatWasNotRead) {
  Reader r(blocks_tree());
  EXPECT_EQ(r.find({kA}), kA);
  // Drops all of A unread, including the nested block C, so the next item is the FP 2.
  r.s->endBlock(r.s->readData);
  float f = 0;
  EXPECT_EQ(r.s->readFP(r.s->readData, &f, 1), 1);
  EXPECT_EQ(f, 2.0f);
  // endBlock at the top level does nothing.
  r.s->endBlock(r.s->readData);
  EXPECT_EQ(r.s->depth(r.s->readData), 0);
  EXPECT_EQ(r.find({kB}), kB);
}

TEST(LoadReader, ShortReadsCountZeroTheRestAndLeaveTheMismatchUnread) {
  Reader r({{SaveItem::make_i4(5), SaveItem::make_i4(6), SaveItem::make_fp(1.5f)}});
  // The nines make the zero filling visible: two values are read and the remaining two slots must
  // be cleared.
  int32_t v[4] = {9, 9, 9, 9};
  EXPECT_EQ(r.s->readI4(r.s->readData, v, 4), 2);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 6);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 0);
  // Items count from 0: the two I4 are items 0 and 1, so the FP that stopped the read is item 2.
  EXPECT_EQ(r.reader.error(), "depth 0, item 2: expected I4, found FP");
  char buf[4] = "xy";
  // A string read on the FP returns -1 rather than 0, which would mean an empty string. It empties
  // the buffer and leaves the FP for the next call.
  EXPECT_EQ(r.s->readStr(r.s->readData, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  float f[2] = {9, 9};
  EXPECT_EQ(r.s->readFP(r.s->readData, f, 2), 1);
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(r.s->readI4(r.s->readData, v, 1), 0);
  // The four are the I4 read cut off at the FP, the string read on the FP, the FP read that ran
  // out after one value, and the I4 read at the end.
  EXPECT_EQ(r.reader.short_reads(), 4);
  EXPECT_EQ(r.s->readI4(r.s->readData, nullptr, 3), 0);
  EXPECT_EQ(r.s->readI4(r.s->readData, v, 0), 0);
}

TEST(LoadReader, ReadStrTruncatesToTheBufferAndReturnsTheStoredLength) {
  Reader r({{SaveItem::make_str("abcdef"), SaveItem::make_str("xyz"), SaveItem::make_str("")}});
  char buf[4];
  // The buffer takes three characters and the terminator. A result of 6, not less than the buffer
  // size 4, tells the caller that the text was cut. The rest of the string is consumed too, as the
  // next read gets "xyz".
  EXPECT_EQ(r.s->readStr(r.s->readData, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(r.s->readStr(r.s->readData, nullptr, 0), 3);  // consumed, nothing written
  EXPECT_EQ(r.s->readStr(r.s->readData, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // Truncation is not counted as an error.
  EXPECT_TRUE(r.reader.error().empty());
}

// Drives the save state as a module would, compares the recorded tree with one built by hand, then
// loads it back from the binary and the text encoding.
TEST(SaveWriter, RecordsWhatTheModuleWritesAndBothEncodingsLoadItBack) {
  refhost::SaveWriter writer(HOST_IO_TEXT);
  const HostSaveState *w = writer.state();
  EXPECT_EQ(w->ioMode, HOST_IO_TEXT);
  const int32_t ints[3] = {130, 11, -7};
  const float floats[2] = {0.25f, -0.0f};
  w->writeI4(w->writeData, ints, 3);
  const HostBlockIdent block = {HOST_ID4('Z', 'V', 'I', 'L'), "ZV_ImageList"};
  w->beginBlock(w->writeData, &block, 0);
  EXPECT_EQ(w->depth(w->writeData), 1);
  w->writeFP(w->writeData, floats, 2);
  w->writeStr(w->writeData, "name");
  // A null string is recorded as an empty one, as the expected tree shows.
  w->writeStr(w->writeData, nullptr);
  w->endBlock(w->writeData);
  EXPECT_EQ(w->depth(w->writeData), 0);
  EXPECT_TRUE(writer.error().empty());
  // One endBlock too many sets the error but must not alter the tree, which is compared
  // afterwards.
  w->endBlock(w->writeData);
  EXPECT_EQ(writer.error(), "endBlock with no block open");

  const refhost::SaveTree expected{
      {SaveItem::make_i4(130), SaveItem::make_i4(11), SaveItem::make_i4(-7),
       SaveItem::make_block(block.id, "ZV_ImageList", false,
                            {SaveItem::make_fp(0.25f), SaveItem::make_fp(-0.0f),
                             SaveItem::make_str("name"), SaveItem::make_str("")})}};
  ASSERT_TRUE(writer.tree() == expected);

  for (const refhost::DecodedTree &decoded :
       {refhost::decode_binary(refhost::encode_binary(writer.tree())),
        refhost::decode_text(refhost::encode_text(writer.tree()))}) {
    refhost::LoadReader reader(decoded);
    const HostLoadState *s = reader.state();
    int32_t back[3];
    ASSERT_EQ(s->readI4(s->readData, back, 3), 3);
    EXPECT_EQ(back[2], -7);
    const HostBlockIdent list[] = {block, {0, nullptr}};
    ASSERT_EQ(s->findBlock(s->readData, list), block.id);
    float fb[2];
    ASSERT_EQ(s->readFP(s->readData, fb, 2), 2);
    // -0.0f compares equal to 0.0f, so a lost sign would go unnoticed without signbit.
    EXPECT_TRUE(std::signbit(fb[1]));
    char name[8];
    EXPECT_EQ(s->readStr(s->readData, name, sizeof name), 4);
    EXPECT_STREQ(name, "name");
    // The block's empty string is still unread. endBlock skips it without an error, which puts the
    // reader at the end of the tree.
    s->endBlock(s->readData);
    EXPECT_TRUE(reader.at_end());
    EXPECT_TRUE(reader.error().empty()) << reader.error();
  }
}

}  // namespace
