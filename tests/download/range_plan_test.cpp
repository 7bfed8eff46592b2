/*
 * Checks the bookkeeping of a download done in pieces: which byte ranges are held, which are
 * missing, how the missing ones are cut into requests, and whether an answer fits its request. The
 * resume-record tests then write that state to the simulated machine and read it back, or plant
 * record text by hand to see what the reader turns down. Ranges are half-open throughout, so {0,
 * 10} means bytes 0 to 9.
 */
#include "download/range_plan.h"

#include <gtest/gtest.h>

#include "download/resume_record.h"
#include "tests/download/download_fixture.h"

namespace lwp {
namespace {

TEST(WholeRanges, MergesWhatTouchesAndKeepsOrder) {
  struct Case {
    const char* what;
    std::vector<ByteRange> added;
    std::vector<ByteRange> expected;
  } cases[] = {
      {"apart, out of order", {{20, 30}, {0, 10}}, {{0, 10}, {20, 30}}},
      {"touching", {{0, 10}, {10, 20}}, {{0, 20}}},
      {"overlapping", {{5, 15}, {0, 10}}, {{0, 15}}},
      {"bridging two", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
      {"inside another", {{0, 30}, {5, 6}}, {{0, 30}}},
      {"empty ones", {{5, 5}, {7, 3}}, {}},
  };
  for (const Case& c : cases) {
    WholeRanges whole;
    // Ranges go in one at a time in the listed order, so a row also tests the order of arrival: in
    // "bridging two", {10, 20} comes last and must join both neighbours into {0, 30}.
    for (const ByteRange& range : c.added) whole.Add(range);
    EXPECT_EQ(whole.List(), c.expected) << c.what;
  }
  WholeRanges whole;
  whole.Add({10, 20});
  whole.Add({30, 40});
  EXPECT_EQ(whole.Bytes(), 20u);
  // The size decides whether there is a tail: with 50 bytes the part after 40 is missing too,
  // while with 40 the last held range ends the file and no empty {40, 40} may appear.
  EXPECT_EQ(whole.Missing(50), (std::vector<ByteRange>{{0, 10}, {20, 30}, {40, 50}}));
  EXPECT_EQ(whole.Missing(40), (std::vector<ByteRange>{{0, 10}, {20, 30}}));
}

TEST(WholeRanges, AListNotInOrderOrPastTheSizeIsRefused) {
  // Byte 10 lies in neither range, so the two are truly apart, and an end equal to the size is
  // still inside the file.
  EXPECT_TRUE(WholeRanges::FromList({{0, 10}, {11, 20}}, 20));
  EXPECT_FALSE(WholeRanges::FromList({{0, 10}, {10, 20}}, 20));  // touching: never written so
  EXPECT_FALSE(WholeRanges::FromList({{11, 20}, {0, 10}}, 20));
  EXPECT_FALSE(WholeRanges::FromList({{0, 21}}, 20));
  EXPECT_FALSE(WholeRanges::FromList({{5, 5}}, 20));
}

TEST(RangePlan, UnitsCoverTheMissingRangesExactly) {
  // A unit never spans a gap: 25 bytes in units of 10 give 10, 10 and 5, and the single byte at 30
  // gets a unit of its own.
  std::deque<ByteRange> units = SplitIntoUnits({{0, 25}, {30, 31}}, 10);
  EXPECT_EQ(units, (std::deque<ByteRange>{{0, 10}, {10, 20}, {20, 25}, {30, 31}}));
  // The Range header counts its last byte in, so the half-open end drops by one.
  EXPECT_EQ(RangeRequest({0, 10}), "0-9");
}

TEST(RangePlan, OnlyTheExactContentRangeMatches) {
  // As a Content-Range this is 100-199 of 1000. Spaces around the value are tolerated, but an
  // unknown total, a leading zero or trailing text is not.
  const ByteRange asked{100, 200};
  struct Case {
    const char* value;
    bool matches;
  } cases[] = {
      {"bytes 100-199/1000", true},   {" bytes 100-199/1000 ", true},
      {"bytes 100-199/*", false},     {"bytes 100-199/1001", false},
      {"bytes 101-200/1000", false},  {"bytes 100-198/1000", false},
      {"bytes 0100-199/1000", false}, {"items 100-199/1000", false},
      {"bytes 100-199/1000x", false}, {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContentRangeMatches(c.value, asked, 1000), c.matches) << c.value;
}

using ResumeRecords = DownloadTest;

TEST_F(ResumeRecords, RangesRoundTripAndTheOldFormStillReads) {
  const std::u16string file = u"C:\\WINPE\\file.bin";
  ResumeRecord record{"https://host/a.bin", "\"tag\"", 1000, "https://cdn/a.bin"};
  record.whole.Add({0, 100});
  record.whole.Add({500, 1000});
  ASSERT_TRUE(WriteResumeRecord(file, record));
  std::optional<ResumeRecord> read = ReadResumeRecord(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->from, record.from);
  EXPECT_EQ(read->size, record.size);
  EXPECT_EQ(read->whole.List(), record.whole.List());

  machine_.PutFile(ResumeRecordPath(file),
                   "localwinpe resume 1\nurl https://host/a.bin\nvalidator \"tag\"\n");
  read = ReadResumeRecord(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->validator, "\"tag\"");
  // The first form has no size line, and the reader accepts the record with the size left unset.
  EXPECT_FALSE(read->size);
}

TEST_F(ResumeRecords, ARecordOfRangesThatDoesNotHoldTogetherIsNotBelieved) {
  const std::u16string file = u"C:\\WINPE\\file.bin";
  // This head stays the same for all bodies, so what differs between rows is only the lines after
  // the validator. One bad line costs the whole record: the reader returns nothing and does not
  // keep the ranges that were good.
  const std::string head = "localwinpe resume 2\nurl https://host/a.bin\nvalidator \"t\"\n";
  const char* bodies[] = {
      "from https://cdn/a.bin\nsize 100\nwhole 0 101\n",              // past the size
      "from https://cdn/a.bin\nsize 100\nwhole 50 60\nwhole 0 10\n",  // out of order
      "from http://cdn/a.bin\nsize 100\n",                            // not HTTPS
      "from https://cdn/a.bin\nwhole 0 10\n",                         // no size
      "from https://cdn/a.bin\nsize 100\nwhole 0 1x\n",               // not a number
      "size 100\n",                                                   // nowhere to ask
  };
  for (const char* body : bodies) {
    machine_.PutFile(ResumeRecordPath(file), head + body);
    EXPECT_FALSE(ReadResumeRecord(file)) << body;
  }
  // The form of a single stream knows no ranges.
  machine_.PutFile(ResumeRecordPath(file),
                   "localwinpe resume 1\nurl https://host/a.bin\n"
                   "validator \"t\"\nsize 100\n");
  EXPECT_FALSE(ReadResumeRecord(file));
}

}  // namespace
}  // namespace lwp
