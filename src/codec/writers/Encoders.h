#pragma once
// One encoder per format. Each reads the rows once, top to bottom, writes the
// whole file into `out` and throws forms::RuntimeError on failure; committing
// the file is left to the caller.

#include "codec/RowSource.h"
#include "codec/writers/OutputFile.h"

namespace codec::writers {

void writeBmp(RowSource& rows, OutputFile& out);
void writeJpeg(RowSource& rows, OutputFile& out);
void writePng(RowSource& rows, OutputFile& out);
void writeTiff(RowSource& rows, OutputFile& out);
void writeGif(RowSource& rows, OutputFile& out);

// The error an encoder library reported, in the program's terms.
[[noreturn]] void failEncoder(const char* library, const char* message);

}  // namespace codec::writers
