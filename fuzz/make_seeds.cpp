// Writes the starting corpus of every fuzz target: <folder>/<target>/<file>,
// the seeds made in code and their structured variants (Variants.h). Real
// picture files given after the folder, or found in folders given there, go
// to the targets that read their content, each with its own variants.
#include "FuzzEntries.h"
#include "Seeds.h"
#include "Variants.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& dir, const fuzz::Seed& seed) {
  std::ofstream out(dir / seed.name, std::ios::binary | std::ios::trunc);
  out.write(seed.bytes.constData(), seed.bytes.size());
  if (!out) std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
  return bool(out);
}

// A real file and its variants, for every target that reads it.
bool addRealFile(const fs::path& root, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fuzz::Seed real{"real-" + file.filename().string(), QByteArray(bytes.data(), qsizetype(bytes.size()))};
  const auto targets = fuzz::targetsReading(real.bytes);
  if (targets.empty()) return true;
  const std::vector<fuzz::Seed> variants = fuzz::variantsOf(real);
  for (std::string_view t : targets) {
    const fs::path dir = root / std::string(t);
    if (!write(dir, real)) return false;
    for (const fuzz::Seed& v : variants)
      if (!write(dir, v)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [real picture file or folder]...\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  size_t count = 0;
  const fuzz::Target* targets = fuzz::targets(&count);
  for (size_t i = 0; i < count; ++i) {
    const fs::path dir = root / std::string(targets[i].name);
    fs::create_directories(dir);
    for (const fuzz::Seed& seed : fuzz::seedsFor(targets[i].name))
      if (!write(dir, seed)) return 1;
    for (const fuzz::Seed& variant : fuzz::variantsFor(targets[i].name))
      if (!write(dir, variant)) return 1;
  }
  for (int a = 2; a < argc; ++a) {
    const fs::path given(argv[a]);
    std::error_code error;
    if (fs::is_directory(given, error)) {
      for (const auto& entry : fs::recursive_directory_iterator(given, fs::directory_options::skip_permission_denied, error))
        if (entry.is_regular_file(error) && entry.file_size(error) <= 1 << 20 && !addRealFile(root, entry.path())) return 1;
    } else if (!addRealFile(root, given)) {
      return 1;
    }
  }
  return 0;
}
