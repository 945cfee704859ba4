// The greedy deflate encoder against zlib's inflate: inputs that reach its
// edge cases (match lengths and distances at the symbol boundaries, the edge
// of the window, codes too deep for 15 bits, block seams, pieces joined into
// one stream).

#include "codec/writers/FastDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Inflates a raw deflate stream; fails the test on any error or trailing data.
Bytes inflateRaw(const Bytes& in, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "data after the final block";
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

Bytes encode(const Bytes& data) {
  Bytes out;
  codec::writers::deflateFast(data.data(), data.size(), true, out);
  return out;
}

Bytes noise(std::size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return b;
}

// Byte values whose counts follow the Fibonacci numbers: the optimal code for
// them is about 23 bits deep, more than deflate allows.
Bytes fibonacciCounts() {
  std::vector<std::size_t> counts{1, 1};
  while (counts.size() < 24) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  Bytes b;
  bool more = true;
  for (std::size_t round = 0; more; ++round) {
    more = false;
    for (std::size_t v = 0; v < counts.size(); ++v)
      if (counts[v] > round) {
        b.push_back(uint8_t(v));
        more = true;
      }
  }
  // Only the last rounds, where the most frequent value is left alone, form
  // runs; the rest are literals with the skewed counts.
  return b;
}

TEST(FastDeflate, RoundTrips) {
  struct Case {
    std::string name;
    Bytes data;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {42}});
  cases.push_back({"zeros", Bytes(1 << 20, 0)});
  cases.push_back({"noise over several blocks", noise(700 * 1024, 1)});
  cases.push_back({"too deep for 15 bits", fibonacciCounts()});
  // Runs at each length-symbol boundary, and the ones just around them.
  Bytes runs;
  uint8_t v = 0;
  for (int len : {1, 2, 3, 4, 10, 11, 12, 130, 131, 226, 227, 257, 258, 259, 260, 516, 517, 1000}) {
    runs.insert(runs.end(), std::size_t(len), v);
    v = uint8_t(v + 37);
  }
  cases.push_back({"run lengths", runs});
  // Noise is one token a byte: a run that starts just before the seam
  // between two blocks.
  Bytes seam = noise(64 * 1024 - 5, 2);
  seam.insert(seam.end(), 300, uint8_t(7));
  cases.push_back({"run at a block seam", seam});
  // Matches in the second block that copy from the first.
  Bytes back = noise(60000, 5);
  const Bytes repeated = noise(20000, 6);
  back.insert(back.end(), repeated.begin(), repeated.end());
  back.insert(back.end(), repeated.begin(), repeated.end());
  cases.push_back({"matches into the block before", back});
  // Periodic data: every match is at the period's distance, here at each
  // distance symbol's boundaries (and the window's end, 32768).
  Bytes periodic;
  for (std::size_t d : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 24, 25, 256, 257, 385, 24576, 24577, 32767, 32768}) {
    const Bytes period = noise(d, uint32_t(d));
    for (std::size_t i = 0; i < d + 300; ++i) periodic.push_back(period[i % d]);
  }
  cases.push_back({"distances", periodic});
  // The same noise 32769 bytes later is just out of reach.
  Bytes far = noise(32769, 7);
  far.insert(far.end(), far.begin(), far.begin() + 1000);
  cases.push_back({"one past the window", far});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inflateRaw(encode(c.data), c.data.size()), c.data);
  }
  // Flat data is what the runs are for.
  EXPECT_LT(encode(Bytes(1 << 20, 0)).size(), 5000u);
}

// Repeats are found as far back as the window reaches: further copies of
// noise cost a few percent of their size (one probe a position misses some
// of them when older positions have been overwritten in the hash table).
TEST(FastDeflate, MatchesRepeats) {
  for (std::size_t distance : {std::size_t(6), std::size_t(1000), std::size_t(32768)}) {
    SCOPED_TRACE(distance);
    const Bytes once = noise(distance, 8);
    Bytes twice = once;
    for (int copy = 0; copy < 8; ++copy) twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_LT(encode(twice).size(), encode(once).size() + twice.size() / 20 + 64);
  }
}

// Pieces encoded apart and laid end to end form one stream.
TEST(FastDeflate, PiecesJoin) {
  const Bytes parts[] = {noise(1000, 3), Bytes(5000, 9), {1}, noise(300000, 4)};
  Bytes stream, whole;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    codec::writers::deflateFast(parts[i].data(), parts[i].size(), i + 1 == std::size(parts), stream);
    whole.insert(whole.end(), parts[i].begin(), parts[i].end());
  }
  EXPECT_EQ(inflateRaw(stream, whole.size()), whole);
}

}  // namespace
