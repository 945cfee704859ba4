#pragma once
// A deliberately simple deflate encoder for filtered picture rows: literals and
// runs of the previous byte, each block with its own Huffman codes. It skips
// the general match search that makes zlib slow; after PNG row filtering,
// runs are where flat areas end up, and the rest is entropy either way.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec::writers {

// Appends the raw deflate encoding of data[0, size) to `out`. With `last`, the
// final block ends the stream; otherwise the piece ends byte-aligned with an
// empty stored block, so that pieces encoded apart (on different threads) and
// laid end to end form one stream.
void deflateRuns(const uint8_t* data, std::size_t size, bool last, std::vector<uint8_t>& out);

}  // namespace codec::writers
