// Writes the seed corpus of every fuzz target: <folder>/<target>/<file>.
#include "FuzzEntries.h"
#include "Seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  size_t count = 0;
  const fuzz::Target* targets = fuzz::targets(&count);
  for (size_t i = 0; i < count; ++i) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / std::string(targets[i].name);
    std::filesystem::create_directories(dir);
    for (const fuzz::Seed& seed : fuzz::seedsFor(targets[i].name)) {
      std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
      out.write(seed.bytes.constData(), seed.bytes.size());
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
