# Wrapper over the CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)

.PHONY: all deps native native-release win32 test test-native test-win32 demo bench clean fuzz fuzz-smoke fuzz-long dist format-check

all: native win32

deps:
	@sh cmake/install-deps.sh

native: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

native-release: deps
	@cmake --preset native-release >/dev/null
	@cmake --build --preset native-release -j $(JOBS)

win32: deps
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 -j $(JOBS)

# libFuzzer targets (clang, ASan, UBSan); each runs FUZZ_SECONDS in fuzz-smoke.
FUZZ_SECONDS ?= 20
FUZZ_BUILD = cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS)
FUZZ_SMOKE = sh fuzz/smoke.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz: deps
	@$(FUZZ_BUILD)

fuzz-smoke: fuzz
	@$(FUZZ_SMOKE)

# Every target for FUZZ_LONG_SECONDS (30 minutes) side by side, each on a corpus
# of its own kept in build/fuzz/corpus/ between runs (fuzz/long.sh).
FUZZ_LONG_SECONDS ?= 1800
fuzz-long: fuzz
	@sh fuzz/long.sh build/fuzz $(FUZZ_LONG_SECONDS)

# Test runs print every failure in full, one summary line per test binary, and
# CTest's closing summary (cmake/ctest-summary.sh; the whole log stays in
# build/<preset>/ctest.log).
CTEST = sh cmake/ctest-summary.sh

test-native: native
	@$(CTEST) build/native -j $(JOBS)

test-win32: win32
	@status=0; $(CTEST) build/win32 -j $(JOBS) || status=1; \
	sh cmake/wine-run.sh $(CURDIR)/build/win32/wineprefix --stop; exit $$status

# The fuzz smoke run, then every test of both targets; a failure anywhere does not
# hide the other results, and makes `make test` fail. The builds are quiet (their
# logs are build/<preset>.log) and print their errors when they fail; the last
# line printed is one summary over both targets and the fuzz run.
QUIET_BUILD = sh cmake/quiet-build.sh

test: deps
	@$(QUIET_BUILD) native $(JOBS) && $(QUIET_BUILD) win32 $(JOBS) || \
	  { echo "make test: FAILED (a build failed; nothing was tested)"; exit 1; }; \
	rm -f build/native/ctest.log build/win32/ctest.log; \
	format=0; sh cmake/format-check.sh || format=1; \
	fuzz=0; \
	($(QUIET_BUILD) fuzz $(JOBS) && $(FUZZ_SMOKE)) || fuzz=1; \
	$(CTEST) build/native -j $(JOBS); \
	$(CTEST) build/win32 -j $(JOBS); \
	sh cmake/wine-run.sh $(CURDIR)/build/win32/wineprefix --stop; \
	sh cmake/test-summary.sh $$fuzz build/native build/win32 $$format

# Every C and C++ source laid out as .clang-format says (part of `make test`).
format-check:
	@sh cmake/format-check.sh

# The main job: the catalog's thumbnail of every sample image, as the catalog
# application would make it, and a contact sheet, build/demo/index.html.
demo:
	@sh tools/demo/make_demo.sh

# Every benchmark, then one table of the JPEG figures; with the win32 build present
# (make win32), also the 32-bit DLL under Wine against the native build.
bench: native-release
	@sh bench/run.sh build/native-release build/win32

# The archives users download: the win32 install (DLLs, import libraries for mingw
# and MSVC, debug files, headers) as a zip, the native release install as a tarball.
# The version of Rastra, from its header's version lines (the one source).
VERSION := $(shell sed -n 's/^\#define RASTRA_VERSION_[A-Z]* \([0-9]*\)$$/\1/p' include/rastra.h | paste -sd.)
DIST = build/dist
DIST_NATIVE = rastra-$(VERSION)-linux-$(shell uname -m)
DIST_WIN32 = rastra-$(VERSION)-win32

dist: native-release win32
	@rm -rf $(DIST) && mkdir -p $(DIST)/stage
	@cmake --install build/win32 --prefix $(CURDIR)/$(DIST)/stage/$(DIST_WIN32) >/dev/null
	@cmake --install build/native-release --prefix $(CURDIR)/$(DIST)/stage/$(DIST_NATIVE) >/dev/null
	@cd $(DIST)/stage && zip -qr ../$(DIST_WIN32).zip $(DIST_WIN32) && \
	  tar -czf ../$(DIST_NATIVE).tar.gz $(DIST_NATIVE)
	@ls -l $(DIST)/*.zip $(DIST)/*.tar.gz

clean:
	rm -rf build
