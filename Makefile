# Wrapper over the CMake presets. `make test` is what CI runs.
JOBS ?= $(shell nproc)

.PHONY: all deps native native-release win32 test test-native test-win32 demo bench clean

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

test-native: native
	@cd build/native && ctest -j $(JOBS) --output-on-failure

test-win32: win32
	@cd build/win32 && ctest -j $(JOBS) --output-on-failure

# Both targets, every test; a failure on one target does not hide the other's result.
# The last line printed is CTest's summary of the last run.
test: native win32
	@status=0; \
	(cd build/native && ctest -j $(JOBS) --output-on-failure) || status=1; \
	(cd build/win32 && ctest -j $(JOBS) --output-on-failure) || status=1; \
	exit $$status

demo: native-release
	@build/native-release/bin/rastra --version

bench: native-release
	@for b in build/native-release/bin/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
