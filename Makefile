# Wrapper over the CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)

.PHONY: all deps native native-release win32 test test-native test-win32 demo bench clean fuzz fuzz-smoke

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

test-native: native
	@cd build/native && ctest -j $(JOBS) --output-on-failure

test-win32: win32
	@status=0; (cd build/win32 && ctest -j $(JOBS) --output-on-failure) || status=1; \
	sh cmake/wine-run.sh $(CURDIR)/build/win32/wineprefix --stop; exit $$status

# The fuzz smoke run, then every test of both targets; a failure anywhere does not
# hide the other results, and makes `make test` fail. The last line printed is
# CTest's summary of the win32 run.
test: native win32
	@status=0; \
	($(FUZZ_BUILD) && $(FUZZ_SMOKE)) || status=1; \
	(cd build/native && ctest -j $(JOBS) --output-on-failure) || status=1; \
	(cd build/win32 && ctest -j $(JOBS) --output-on-failure) || status=1; \
	sh cmake/wine-run.sh $(CURDIR)/build/win32/wineprefix --stop; \
	exit $$status

# The main job: the catalog's thumbnail of every sample image, as the catalog
# application would make it, written to build/demo/.
DEMO_IMAGES = $(wildcard examples/*.bmp examples/*.jpg examples/*.tga examples/*.q0 examples/*.raw)

demo: deps
	@mkdir -p build/demo
	@echo "building the release tools (log: build/demo/build.log)"
	@cmake --preset native-release >build/demo/build.log 2>&1 && \
	  cmake --build --preset native-release -j $(JOBS) >>build/demo/build.log 2>&1 || \
	  { tail -n 30 build/demo/build.log; exit 1; }
	@build/native-release/bin/rastra --version
	@build/native-release/bin/rastra thumb $(DEMO_IMAGES) -o build/demo
	@echo "thumbnails written to build/demo/"

# Every benchmark, then one table of the JPEG figures; with the win32 build present
# (make win32), also the 32-bit DLL under Wine against the native build.
bench: native-release
	@sh bench/run.sh build/native-release build/win32

clean:
	rm -rf build
