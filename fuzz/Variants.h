#pragma once
// Structured variants of real picture files, as a second starting corpus for
// the fuzz targets. Byte-level mutation rarely gets a file's structure wrong
// in a way that still parses up to the fault: a text chunk repeated, a marker
// whose length runs past the end, a directory entry naming more values than
// the file holds. These variants start the fuzzer there. Each file is taken
// apart into its units (PNG chunks, JPEG markers, GIF blocks, TIFF directory
// entries, icon directory entries, metafile records, bitmap header fields)
// and each unit in turn is dropped, repeated, moved out of order, cut short
// or made to declare more bytes than follow it.

#include "Seeds.h"

#include <string_view>
#include <vector>

namespace fuzz {

// The variants of one file, whose kind is told from its content; none for a
// kind not known here. Names are the file's name with what was done added.
std::vector<Seed> variantsOf(const Seed& file);

// The variants of a target's seeds (see seedsFor): what its readers must
// settle (decode or refuse) like any input, within their memory.
std::vector<Seed> variantsFor(std::string_view target);

// The targets that read a real file of this content, by what it is rather
// than by its name; none for content not known here.
std::vector<std::string_view> targetsReading(const QByteArray& file);

}  // namespace fuzz
