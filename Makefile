# All set-up on a fresh Debian 12 machine goes through these targets.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: a short run in `make test`, as long as asked in `make fuzz`.
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
CTEST      := ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all deps build test test-plain test-asan test-fuzz fuzz fuzz-build run bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-asan
	$(MAKE) --no-print-directory test-fuzz

test-plain: build
	cd $(BUILD) && $(CTEST)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST)

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DKORVO_FUZZ=ON -DKORVO_WITH_QT=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: fuzz-build
	bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

fuzz: fuzz-build
	bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	@if [ -x $(BUILD)/src/korvotool ]; then \
	  exec $(BUILD)/src/korvotool --virtual-scanner QF-7410A; \
	else \
	  echo "The tool's executable is not built yet. This build contains:"; \
	  find $(BUILD) -maxdepth 3 \( -name '*.a' -o -name 'test_*' -o -name 'korvo*' \) -type f -printf '  %P\n' | sort; \
	fi

bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKORVO_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korvo_bench
	$(BENCH_BUILD)/bench/korvo_bench

# PNG pictures of the dialog framework's own dialogs, drawn by the Qt backend off screen.
screenshots: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_WITH_QT=ON
	cmake --build $(BUILD) -j $(JOBS) --target korvo-uiscript
	mkdir -p $(BUILD)/screenshots
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvo-uiscript --backend qt \
	  --dialog all-controls $(CURDIR)/resources/scripts/all-controls-screenshot.txt
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvo-uiscript --backend qt \
	  --dialog password $(CURDIR)/resources/scripts/password-screenshot.txt
	@ls -l $(BUILD)/screenshots/*.png

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
