#include "codec/writers/FastDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace codec::writers {

namespace {

// Input bytes per block: small enough for the codes to follow the picture's
// changing content, large enough for the block headers not to matter.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr int kMaxRun = 258;
constexpr int kLitLenSymbols = 286;
constexpr int kEndOfBlock = 256;

// Deflate's length symbols 257..285: the shortest run each stands for, and
// the extra bits that pick a run length within its range.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct LengthCodes {
  std::array<uint16_t, kMaxRun + 1> symbol{};
  std::array<uint8_t, kMaxRun + 1> extraBits{};
  std::array<uint16_t, kMaxRun + 1> extra{};
  constexpr LengthCodes() {
    for (int s = 0; s < 29; ++s) {
      // 258 has its own symbol, 285, rather than 284 with extra bits.
      const int end = s == 28 ? kMaxRun + 1 : kLengthBase[s + 1];
      for (int len = kLengthBase[s]; len < end; ++len) {
        symbol[std::size_t(len)] = uint16_t(257 + s);
        extraBits[std::size_t(len)] = kLengthBits[s];
        extra[std::size_t(len)] = uint16_t(len - kLengthBase[s]);
      }
    }
  }
};
constexpr LengthCodes kLength;

// Huffman code lengths no longer than maxLength for the symbols with a
// nonzero frequency. Too deep a tree is made shallower by flattening the
// frequencies and building again, which costs a little compression only on
// the rare, extremely skewed blocks that need it.
void codeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  std::fill(lengths, lengths + count, 0);
  std::vector<uint32_t> f(freq, freq + count);
  std::vector<int> used;
  for (int s = 0; s < count; ++s)
    if (f[std::size_t(s)]) used.push_back(s);
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  const std::size_t m = used.size();
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<int> parent(2 * m - 1);
  for (;;) {
    std::sort(used.begin(), used.end(), [&](int a, int b) { return f[std::size_t(a)] < f[std::size_t(b)]; });
    for (std::size_t i = 0; i < m; ++i) weight[i] = f[std::size_t(used[i])];
    // Two queues: leaves in order of weight, and internal nodes, which are made
    // in order of weight too.
    std::size_t leaf = 0, inner = m, made = m;
    auto takeSmallest = [&] {
      if (leaf < m && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (made < 2 * m - 1) {
      const std::size_t a = takeSmallest();
      const std::size_t b = takeSmallest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = int(made);
      ++made;
    }
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (std::size_t n = 2 * m - 2; n-- > 0;) {
      depth[n] = depth[std::size_t(parent[n])] + 1;
      deepest = std::max(deepest, depth[n]);
    }
    if (deepest <= maxLength) {
      for (std::size_t i = 0; i < m; ++i) lengths[used[i]] = uint8_t(depth[i]);
      return;
    }
    for (int s : used) f[std::size_t(s)] = (f[std::size_t(s)] >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed for deflate's LSB-first order.
void canonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int perLength[16] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  int next[16] = {};
  for (int len = 1, code = 0; len < 16; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    int code = next[len]++, reversed = 0;
    for (int i = 0; i < len; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = uint16_t(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(&out) {}

  // Room for `bytes` more output without checks in put().
  void reserve(std::size_t bytes) {
    const std::size_t at = std::size_t(pos_ - out_->data());
    if (out_->size() - at < bytes + 16) {
      out_->resize(at + bytes + 16);
      pos_ = out_->data() + at;
    }
  }
  // Stores the whole accumulator every time and moves on by the complete
  // bytes: no branch to mispredict on the unpredictable code lengths. Takes
  // at most 56 bits at a time.
  void put(uint64_t bits, int count) {
    acc_ |= bits << filled_;
    filled_ += count;
    std::memcpy(pos_, &acc_, 8);  // little-endian, as deflate wants
    pos_ += filled_ >> 3;
    acc_ >>= filled_ & ~7;
    filled_ &= 7;
  }
  void alignToByte() {
    if (filled_ > 0) *pos_++ = uint8_t(acc_);
    acc_ = 0;
    filled_ = 0;
  }
  void finish() { out_->resize(std::size_t(pos_ - out_->data())); }
  void start() { pos_ = out_->data() + out_->size(); }

 private:
  std::vector<uint8_t>* out_;
  uint8_t* pos_ = nullptr;
  uint64_t acc_ = 0;
  int filled_ = 0;
};

// Tokens: 0..255 a literal byte, 256 + n a run of n copies of the byte before.
// A run is only looked for where the byte before and the next three agree,
// one comparison of four bytes that on busy rows is almost never true, rather
// than a byte comparison that is true often enough to be mispredicted. The
// counts go to four tables in turn, so that equal neighbours do not wait on
// each other's increments.
std::size_t tokenize(const uint8_t* data, std::size_t size, uint16_t* tokens, uint32_t (*freq)[kLitLenSymbols]) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < size) {
    if (i > 0 && i + 3 <= size) {
      uint32_t four;
      std::memcpy(&four, data + i - 1, 4);
      if (four == (four & 0xffu) * 0x01010101u) {
        const uint8_t b = data[i];
        std::size_t j = i + 3;
        const std::size_t end = std::min(size, i + kMaxRun);
        while (j < end && data[j] == b) ++j;
        const std::size_t run = j - i;
        tokens[count] = uint16_t(256 + run);
        ++freq[count & 3][kLength.symbol[run]];
        ++count;
        i = j;
        continue;
      }
    }
    tokens[count] = data[i];
    ++freq[count & 3][data[i]];
    ++count;
    ++i;
  }
  return count;
}

void writeBlock(const uint16_t* tokens, std::size_t count, uint32_t* litLenFreq, bool final, BitWriter& out) {
  // A local copy the compiler can keep in registers: its stores through a
  // byte pointer could otherwise be the writer's own fields.
  BitWriter bits = out;
  litLenFreq[kEndOfBlock] = 1;
  // A single used symbol would make an incomplete code, which decoders refuse
  // for literals/lengths; a second one with a zero count keeps it complete.
  if (std::count_if(litLenFreq, litLenFreq + kLitLenSymbols, [](uint32_t f) { return f != 0; }) < 2)
    litLenFreq[0] = 1;
  uint8_t litLenLengths[kLitLenSymbols];
  uint16_t litLenCodes[kLitLenSymbols] = {};
  codeLengths(litLenFreq, kLitLenSymbols, 15, litLenLengths);
  canonicalCodes(litLenLengths, kLitLenSymbols, litLenCodes);
  // Runs always copy from one byte back: distance code 0. Two one-bit
  // distance codes keep that code complete.
  const uint8_t distLengths[2] = {1, 1};

  int hlit = kLitLenSymbols;
  while (hlit > 257 && litLenLengths[hlit - 1] == 0) --hlit;
  constexpr int hdist = 2;

  // The code lengths, themselves Huffman-coded (no run-length symbols: the
  // header stays well under a percent of a block).
  uint8_t all[kLitLenSymbols + hdist];
  std::copy(litLenLengths, litLenLengths + hlit, all);
  std::copy(distLengths, distLengths + hdist, all + hlit);
  const int allCount = hlit + hdist;
  uint32_t clFreq[19] = {};
  for (int i = 0; i < allCount; ++i) ++clFreq[all[i]];
  if (std::count_if(clFreq, clFreq + 19, [](uint32_t f) { return f != 0; }) < 2) clFreq[all[0] == 0 ? 1 : 0] = 1;
  uint8_t clLengths[19];
  uint16_t clCodes[19] = {};
  codeLengths(clFreq, 19, 7, clLengths);
  canonicalCodes(clLengths, 19, clCodes);
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && clLengths[kOrder[hclen - 1]] == 0) --hclen;

  // The block's exact size in bits is known from the counts; the header is
  // well under 400 bytes.
  uint64_t payloadBits = 0;
  for (int sym = 0; sym < kLitLenSymbols; ++sym) payloadBits += uint64_t(litLenFreq[sym]) * litLenLengths[sym];
  for (int sym = 257; sym < kLitLenSymbols; ++sym) payloadBits += uint64_t(litLenFreq[sym]) * (kLengthBits[sym - 257] + 1u);
  bits.reserve(std::size_t(payloadBits / 8) + 400);
  bits.put(final ? 1 : 0, 1);
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(uint64_t(hlit - 257), 5);
  bits.put(uint64_t(hdist - 1), 5);
  bits.put(uint64_t(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) bits.put(clLengths[kOrder[i]], 3);
  for (int i = 0; i < allCount; ++i) bits.put(clCodes[all[i]], clLengths[all[i]]);

  // Each token's complete bits (for a run: length code, extra bits and the
  // one-bit distance code) with their count in the top byte, so that the loop
  // below has no branches; tokens go out two at a time (at most 42 bits).
  uint32_t entry[256 + kMaxRun + 1];
  for (int t = 0; t < 256; ++t) entry[t] = litLenCodes[t] | uint32_t(litLenLengths[t]) << 24;
  for (int run = 3; run <= kMaxRun; ++run) {
    const int symbol = kLength.symbol[std::size_t(run)];
    const uint32_t code = litLenCodes[symbol] | uint32_t(kLength.extra[std::size_t(run)]) << litLenLengths[symbol];
    entry[256 + run] = code | uint32_t(litLenLengths[symbol] + kLength.extraBits[std::size_t(run)] + 1) << 24;
  }
  std::size_t t = 0;
  for (; t + 2 <= count; t += 2) {
    const uint32_t a = entry[tokens[t]], b = entry[tokens[t + 1]];
    const int aBits = int(a >> 24);
    bits.put(uint64_t(a & 0xffffff) | uint64_t(b & 0xffffff) << aBits, aBits + int(b >> 24));
  }
  if (t < count) bits.put(entry[tokens[t]] & 0xffffff, int(entry[tokens[t]] >> 24));
  bits.put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
  out = bits;
}

}  // namespace

void deflateRuns(const uint8_t* data, std::size_t size, bool last, std::vector<uint8_t>& out) {
  BitWriter bits(out);
  bits.start();
  std::vector<uint16_t> tokens(std::min(size, kBlockBytes) + 1);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(size - at, kBlockBytes);
    uint32_t freq[4][kLitLenSymbols] = {};
    const std::size_t count = tokenize(data + at, n, tokens.data(), freq);
    uint32_t litLenFreq[kLitLenSymbols];
    for (int sym = 0; sym < kLitLenSymbols; ++sym) litLenFreq[sym] = freq[0][sym] + freq[1][sym] + freq[2][sym] + freq[3][sym];
    at += n;
    writeBlock(tokens.data(), count, litLenFreq, last && at == size, bits);
  } while (at < size);
  if (!last) {
    // Empty stored block: brings the piece to a byte boundary.
    bits.reserve(16);
    bits.put(0, 3);
    bits.alignToByte();
    bits.put(0xffff0000u, 32);  // LEN 0, NLEN its complement
  } else {
    bits.alignToByte();
  }
  bits.finish();
}

}  // namespace codec::writers
