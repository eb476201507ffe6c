# Drives CMake so that a fresh checkout needs one command per task.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 60
PREVIEW_FUZZ_SECONDS ?= 30
PREPARE_FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WIN_BUILD ?= build-win

.PHONY: all build demo test test-release test-sanitize test-tsan fuzz package bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/rastlin examples/logo.bmp logo.asc 10 26 0 0
	$(BUILD)/rastlin-preview logo.asc logo.svg
	@echo "PADS design written to $(CURDIR)/logo.asc"
	@echo "Preview written to $(CURDIR)/logo.svg (open it in a browser)"

# Every test: the release build, AddressSanitizer and UBSan, ThreadSanitizer, then the browser
# and Windows suites, which share build-web/ and so run one after the other. Safe with -j:
# no two suites build one folder. A suite whose tools are missing is skipped with a line
# naming the install command; under CI (CI=true) a skip fails the run.
test: test-release test-sanitize test-tsan test-web-windows

# GoogleTest is what the three native suites need beyond the compiler.
GTEST_HEADER ?= /usr/include/gtest/gtest.h
ifeq ($(wildcard $(GTEST_HEADER)),)
SUITE_test-release = release
SUITE_test-sanitize = AddressSanitizer and UBSan
SUITE_test-tsan = ThreadSanitizer
test-release test-sanitize test-tsan:
	@echo "Skipped the $(SUITE_$@) suite: install GoogleTest with:" \
	  "apt-get install -y --no-install-recommends libgtest-dev libgmock-dev"
	@[ "$$CI" != true ] || { echo "CI must run every suite" >&2; exit 1; }
else
test-release: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Debug, so the library's asserts hold too.
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRASTLIN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The suites labelled `threads` (tests/CMakeLists.txt: those that run the writer thread)
# under ThreadSanitizer, asserts on.
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLIN_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target threads_suites
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) -L threads --output-on-failure \
	  --no-tests=error -j $(JOBS) --timeout 900
endif

test-web-windows: build
	tests/web/run.sh
	WIN_BUILD=$(WIN_BUILD) JOBS=$(JOBS) tests/wine.sh

# libFuzzer with clang: replays the seeds and regression files, then fuzzes for FUZZ_SECONDS
# on all cores; any finding fails the target and leaves its input in $(FUZZ_BUILD)/findings/.
# The bitmap target checks every input at three buffer sizes against the model in
# tests/model.h. The image target decodes and prepares each input as the command line does;
# fuzz/image-regressions/ holds the inputs that once made it fail, replayed first.
# Fuzzing from nothing: make fuzz FUZZ_SEEDS= FUZZ_CORPUS=$(FUZZ_BUILD)/corpus-empty
# libFuzzer's own scratch folders go under $(FUZZ_BUILD)/tmp, not /tmp.
FUZZ_SEEDS ?= $(FUZZ_BUILD)/seeds
FUZZ_CORPUS ?= $(FUZZ_BUILD)/corpus
FUZZ_ENV = TMPDIR=$(abspath $(FUZZ_BUILD))/tmp
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTLIN_FUZZ=ON -DRASTLIN_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	python3 fuzz/makecorpus.py $(FUZZ_BUILD)/seeds
	mkdir -p $(FUZZ_CORPUS) $(FUZZ_BUILD)/findings $(FUZZ_BUILD)/tmp
	mkdir -p $(FUZZ_BUILD)/corpus-preview
	$(FUZZ_ENV) $(FUZZ_BUILD)/fuzz_rastlin $(FUZZ_BUILD)/seeds/* $(filter-out %.md,$(wildcard fuzz/regressions/*))
	$(FUZZ_ENV) $(FUZZ_BUILD)/fuzz_rastlin -fork=$(JOBS) -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/bmp.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/findings/ $(FUZZ_CORPUS) $(FUZZ_SEEDS)
	$(FUZZ_ENV) $(FUZZ_BUILD)/fuzz_padsread -fork=$(JOBS) -max_total_time=$(PREVIEW_FUZZ_SECONDS) -dict=fuzz/pads.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/findings/ $(FUZZ_BUILD)/corpus-preview fuzz/pads-seeds
	$(FUZZ_BUILD)/makeimages $(FUZZ_BUILD)/image-seeds
	mkdir -p $(FUZZ_BUILD)/corpus-prepare
	$(FUZZ_ENV) $(FUZZ_BUILD)/fuzz_prepare $(FUZZ_BUILD)/image-seeds/* fuzz/image-regressions/*
	$(FUZZ_ENV) $(FUZZ_BUILD)/fuzz_prepare -fork=$(JOBS) -max_total_time=$(PREPARE_FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/findings/ $(FUZZ_BUILD)/corpus-prepare $(FUZZ_BUILD)/image-seeds

# The .deb carries the browser page, so Emscripten builds that first. The package has a build
# folder of its own, so build/ stays as it was; the package check then runs on what was
# built: $(PACKAGE_BUILD)/rastlin_*.deb.
PACKAGE_BUILD ?= build-package
package:
	@command -v emcmake >/dev/null || { echo "make package puts the browser page in the .deb and" \
	  "needs Emscripten to build it: apt-get install -y --no-install-recommends emscripten" >&2; exit 1; }
	$(MAKE) --no-print-directory web
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DRASTLIN_TESTS=OFF \
	  -DRASTLIN_PAGE=$(abspath $(WEB_BUILD))/rastlin.html
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	tests/package.sh $(PACKAGE_BUILD)

bench:
	bench/run.sh

# The browser page, build-web/rastlin.html, through Emscripten (its compiler needs NODE_PATH
# to find acorn), and its suites: node against the native build, then Chromium.
WEB_BUILD ?= build-web
.PHONY: web test-web test-web-windows
web: export NODE_PATH := $(or $(NODE_PATH),/usr/share/nodejs)
web:
	emcmake cmake -S . -B $(WEB_BUILD) -DRASTLIN_WEB=ON -DRASTLIN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WEB_BUILD) --target web -j $(JOBS)

test-web: build
	tests/web/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(PACKAGE_BUILD) logo.asc logo.svg
	rm -rf $(WEB_BUILD)
	rm -rf $(WIN_BUILD) $(WIN_BUILD)-tests

# Windows (x86-64) with MinGW-w64; the command-line suites run the programs under Wine.
# The ZIP carries the browser page too, so the package builds it first.
.PHONY: windows windows-package test-windows
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DRASTLIN_TESTS=OFF -DRASTLIN_PAGE=$(abspath $(WEB_BUILD))/rastlin.html
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-package:
	@command -v emcc >/dev/null || { echo "make windows-package: the ZIP carries the browser page," \
	  "which needs Emscripten: apt-get install -y --no-install-recommends emscripten" >&2; exit 1; }
	$(MAKE) --no-print-directory web
	$(MAKE) --no-print-directory windows
	cd $(WIN_BUILD) && cpack -G ZIP

# Part of make test; skips itself, saying so, where MinGW-w64 or Wine is missing.
test-windows:
	WIN_BUILD=$(WIN_BUILD) JOBS=$(JOBS) tests/wine.sh
