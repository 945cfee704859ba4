// LoadFile reads with the program's own ceiling, half of physical memory up
// to a 2 GiB picture. Fuzzing keeps finding tiny files that claim such a
// picture (a run-length bitmap that ends at once, a GIF's logical screen)
// and would spend seconds on each filling it white, so the processes that
// run the fuzz entries say the machine has 128 MB: the ceiling becomes
// 64 MB, still past the size where a picture gets a mapping of its own.
// Linked into the fuzz targets and the regression test alike, so that a
// saved input settles the same way in both.

#include <dlfcn.h>
#include <unistd.h>

extern "C" long sysconf(int name) {
  using Real = long (*)(int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sysconf"));
  if (name == _SC_PHYS_PAGES) {
    const long page = real(_SC_PAGESIZE);
    return page > 0 ? (128l << 20) / page : real(name);
  }
  return real(name);
}
