#pragma once
// A deliberately simple deflate encoder for filtered picture rows: greedy
// matches found through one hash probe a position, each block with its own
// Huffman codes. It skips the chained search and lazy evaluation that make
// zlib slow; on photos the matches worth taking are the ones of two pixels or
// more, where the residuals of neighbouring pixels repeat, and one probe
// finds most of them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec::writers {

// Appends the raw deflate encoding of data[0, size) to `out`. With `last`, the
// final block ends the stream; otherwise the piece ends byte-aligned with an
// empty stored block, so that pieces encoded apart (on different threads) and
// laid end to end form one stream. A piece refers to no byte before its own.
void deflateFast(const uint8_t* data, std::size_t size, bool last, std::vector<uint8_t>& out);

}  // namespace codec::writers
