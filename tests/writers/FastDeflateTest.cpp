// The run-length deflate encoder against zlib's inflate: inputs that reach its
// edge cases (run lengths at the symbol boundaries, codes too deep for 15
// bits, block seams, pieces joined into one stream).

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
  codec::writers::deflateRuns(data.data(), data.size(), true, out);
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
  // A run crossing the seam between two blocks.
  Bytes seam = noise(256 * 1024 - 5, 2);
  seam.insert(seam.end(), 300, uint8_t(7));
  cases.push_back({"run over a block seam", seam});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inflateRaw(encode(c.data), c.data.size()), c.data);
  }
  // Flat data is what the runs are for.
  EXPECT_LT(encode(Bytes(1 << 20, 0)).size(), 5000u);
}

// Pieces encoded apart and laid end to end form one stream.
TEST(FastDeflate, PiecesJoin) {
  const Bytes parts[] = {noise(1000, 3), Bytes(5000, 9), {1}, noise(300000, 4)};
  Bytes stream, whole;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    codec::writers::deflateRuns(parts[i].data(), parts[i].size(), i + 1 == std::size(parts), stream);
    whole.insert(whole.end(), parts[i].begin(), parts[i].end());
  }
  EXPECT_EQ(inflateRaw(stream, whole.size()), whole);
}

}  // namespace
