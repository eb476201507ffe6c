# Drives CMake so that a fresh checkout needs one command per task.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test test-release test-sanitize bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/rastlin examples/logo.bmp logo.asc 10 26 0 0
	@echo "PADS design written to $(CURDIR)/logo.asc"

# Every test, once in the release build and once under AddressSanitizer and UBSan.
test: test-release test-sanitize

test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRASTLIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench:
	bench/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) logo.asc
