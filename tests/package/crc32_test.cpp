#include "package/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lwp {
namespace {

// A shift register with no table at all, so the tables are checked too.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t r = ~crc;
  for (size_t i = 0; i < size; ++i) {
    r ^= data[i];
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
  }
  return ~r;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

using CrcFunction = uint32_t (*)(uint32_t, const uint8_t*, size_t);

struct Form {
  const char* name;
  CrcFunction function;
};

// Every form this processor can run; the folding ones only where the processor has them.
std::vector<Form> Forms() {
  std::vector<Form> forms = {
      {"bytewise", Crc32Bytewise}, {"slice16", Crc32Slice16}, {"update", Crc32Update}};
  if (Crc32ClmulAvailable())
    forms.push_back({"clmul", Crc32Clmul});
  if (Crc32Clmul256Available())
    forms.push_back({"clmul256", Crc32Clmul256});
  if (Crc32Clmul512Available())
    forms.push_back({"clmul512", Crc32Clmul512});
  return forms;
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Form& form : Forms()) {
    for (const Case& c : cases) {
      auto* data = reinterpret_cast<const uint8_t*>(c.text.data());
      EXPECT_EQ(form.function(0, data, c.text.size()), c.crc)
          << form.name << " \"" << c.text << '"';
    }
  }
}

TEST(Crc32, TableIsTheUsualOne) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint8_t byte = static_cast<uint8_t>(n);
    // One byte through the register from 0 (not inverted): undo the two inversions.
    EXPECT_EQ(Crc32Table()[n], ~BitwiseCrc(~0u, &byte, 1)) << n;
  }
}

// Every length through the folding thresholds (four registers to start, a loop round, the
// 64-, 32- and 16-byte remainders, the byte tail) of each register width, from every start
// within a 16-byte line, with a CRC carried in from earlier data.
TEST(Crc32, AllFormsAgreeOnEveryShortLengthAndStart) {
  const std::vector<uint8_t> bytes = RandomBytes(1100 + 16, 7);
  const std::vector<Form> forms = Forms();
  for (size_t start = 0; start < 16; ++start) {
    for (size_t length = 0; length <= 1100; ++length) {
      const uint8_t* p = bytes.data() + start;
      for (uint32_t carried : {0u, 0x9E3779B9u}) {
        const uint32_t expected = BitwiseCrc(carried, p, length);
        for (const Form& form : forms) {
          ASSERT_EQ(form.function(carried, p, length), expected)
              << form.name << " start " << start << " length " << length << " carried " << carried;
        }
      }
    }
  }
}

// Patterns that random data rarely produces: runs of zeros and of ones, whose register
// contributions cancel or repeat.
TEST(Crc32, AllFormsAgreeOnUniformBuffers) {
  for (uint8_t fill : {0x00, 0xFF, 0x80, 0x01}) {
    std::vector<uint8_t> bytes(4096 + 13, fill);
    for (const Form& form : Forms()) {
      for (size_t length : {size_t{64}, size_t{65}, size_t{128}, size_t{1000}, bytes.size()}) {
        EXPECT_EQ(form.function(0, bytes.data(), length), BitwiseCrc(0, bytes.data(), length))
            << form.name << " fill " << int{fill} << " length " << length;
      }
    }
  }
}

TEST(Crc32, LargeRandomBufferMatchesReference) {
  const std::vector<uint8_t> bytes = RandomBytes(3 * 1024 * 1024 + 7, 11);
  const uint32_t expected = BitwiseCrc(0, bytes.data(), bytes.size());
  for (const Form& form : Forms()) {
    EXPECT_EQ(form.function(0, bytes.data(), bytes.size()), expected) << form.name;
    // Unaligned start and an odd tail.
    EXPECT_EQ(form.function(0, bytes.data() + 3, bytes.size() - 3),
              BitwiseCrc(0, bytes.data() + 3, bytes.size() - 3))
        << form.name;
  }
}

// A file is checked block by block; any split must give the one-pass result.
TEST(Crc32, IncrementalUpdatesEqualOnePass) {
  const std::vector<uint8_t> bytes = RandomBytes(100000, 3);
  const uint32_t whole = BitwiseCrc(0, bytes.data(), bytes.size());
  std::mt19937 gen(5);
  for (const Form& form : Forms()) {
    for (int round = 0; round < 20; ++round) {
      uint32_t crc = 0;
      size_t done = 0;
      while (done < bytes.size()) {
        // Pieces from empty to a few thousand bytes, so short and folded pieces alternate.
        size_t piece = std::min<size_t>(gen() % 5000, bytes.size() - done);
        crc = form.function(crc, bytes.data() + done, piece);
        done += piece;
      }
      EXPECT_EQ(crc, whole) << form.name << " round " << round;
    }
  }
}

// Pieces checked apart and joined give the one-pass CRC, wherever the file is split, including
// empty pieces and pieces much longer than the polynomial's degree.
TEST(Crc32, CombinedPiecesEqualOnePass) {
  const std::vector<uint8_t> bytes = RandomBytes(1 << 20, 11);
  const uint32_t whole = BitwiseCrc(0, bytes.data(), bytes.size());
  for (size_t split : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{16}, size_t{4096},
                       bytes.size() / 2, bytes.size() - 1, bytes.size()}) {
    const uint32_t first = Crc32Update(0, bytes.data(), split);
    const uint32_t second = Crc32Update(0, bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(Crc32Combine(first, second, Crc32ShiftFor(bytes.size() - split)), whole) << split;
  }
}

// Moving a CRC past a + b bytes at once or in two steps agrees, also for lengths past 4 GiB,
// which a package file may have.
TEST(Crc32, ShiftsForLongLengthsCompose) {
  const uint32_t crc = 0xCBF43926u;
  const uint64_t gib = uint64_t{1} << 30;
  struct Lengths {
    uint64_t a, b;
  } cases[] = {{0, 0}, {1, 1}, {3 * gib, 2 * gib}, {(uint64_t{1} << 40) + 7, 12345}};
  for (const Lengths& c : cases) {
    const uint32_t stepwise =
        Crc32Combine(Crc32Combine(crc, 0, Crc32ShiftFor(c.a)), 0, Crc32ShiftFor(c.b));
    EXPECT_EQ(stepwise, Crc32Combine(crc, 0, Crc32ShiftFor(c.a + c.b))) << c.a << "+" << c.b;
  }
  EXPECT_NE(Crc32ShiftFor(4 * gib), Crc32ShiftFor(0)) << "the length's high half counts";
}

}  // namespace
}  // namespace lwp
