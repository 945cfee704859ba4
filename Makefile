# The two commands of the README: `make run` and `make test`. Both install
# what is missing first (Debian packages), then build.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test test-asan asan-build bench fuzz monkey clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD_DIR)/glyphsmith

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The program and the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-build: deps
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DGLYPHSMITH_SANITIZE=ON -DGLYPHSMITH_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)

# The unit tests once more, in that build.
test-asan: asan-build
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -LE e2e

# Benchmarks of the image paths against their limits and other programs.
bench: build
	./scripts/bench.sh $(BUILD_DIR)

# libFuzzer runs of every picture reader (clang, ASan+UBSan), each target for
# FUZZ_SECONDS (60); fails on any finding. See fuzz/run.sh for the other knobs.
fuzz: deps
	./fuzz/run.sh

# Random keys, clicks and dialog answers against the sanitizer build of the
# program on a virtual display for MONKEY_SECONDS (300); fails if it dies (a
# quit through its File menu starts it again). MONKEY_SEED repeats a run: each
# prints its seed first.
MONKEY_SECONDS ?= 300
MONKEY_SEED ?=
monkey: asan-build
	python3 scripts/monkey.py $(ASAN_DIR)/glyphsmith $(MONKEY_SECONDS) $(MONKEY_SEED)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

# The program, its menu entry, icons and AppStream metadata under PREFIX;
# DESTDIR stages the whole tree somewhere else (for packagers).
PREFIX ?= /usr/local
.PHONY: install deb check-deb
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, $(BUILD_DIR)/glyphsmith_<version>_<arch>.deb, with the
# same files under /usr; its Depends come from dpkg-shlibdeps.
deb: build
	cd $(BUILD_DIR) && cpack -G DEB

# The package tried as a new user would: lintian, then installed with apt
# (recommendations left out) in a clean Debian 12 root made by debootstrap
# from the machine's Debian mirror and kept in $(BUILD_DIR)/check-deb/, the
# program run there as an ordinary user on a virtual display, then purged.
# Needs root. See scripts/check-deb.sh.
check-deb: build
	./scripts/check-deb.sh $(BUILD_DIR)
