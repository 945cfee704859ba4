#pragma once
// Small valid files of every format and depth the readers know, made here
// with the formats' own encoders (and by hand for bitmaps, icons and
// metafiles), as the starting corpus of each fuzz target.

#include <QByteArray>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Seed {
  std::string name;  // a file name, unique within its target
  QByteArray bytes;
};

// The seeds for one fuzz target (see FuzzEntries.h); empty for an unknown one.
std::vector<Seed> seedsFor(std::string_view target);

}  // namespace fuzz
