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

.PHONY: all deps build build-release package package-check test test-plain test-asan test-fuzz fuzz fuzz-build soak run bench screenshots scanned-page white-reference-plot clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer run comes last so that its CTest summary closes the output. The optimised
# build of the whole tree catches what only the optimiser warns about (distribution packages
# build with optimisation); the Debian package is made from it and checked.
test: test-plain
	$(MAKE) --no-print-directory package-check
	$(MAKE) --no-print-directory test-fuzz
	$(MAKE) --no-print-directory test-asan

# Release build of everything (the tool, its tests and the benchmarks), in the benchmark's folder.
build-release: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKORVO_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BENCH_BUILD) -j $(JOBS)

# The Debian package of the optimised build (README "Installing"), in $(BENCH_BUILD)/.
package: build-release
	cmake --build $(BENCH_BUILD) --target package

# lintian, the package's files, modes and conffiles, the desktop entry, the manual pages, and
# the installed tool run from a temporary root with the source tree out of reach.
package-check: package
	bash scripts/check-package.sh $(BENCH_BUILD)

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

# The long reliability runs (README "Reliability"); not part of `make test`. The sizes may be
# lowered for a trial, e.g. `make soak SOAK_INPUTS=200000 SOAK_WRITES=300`.
SOAK_INPUTS ?= 10000000
SOAK_WRITES ?= 10000
SOAK_INPUT_SECONDS ?= 10
soak: fuzz-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target test_platform test_firmware
	bash scripts/soak.sh $(FUZZ_BUILD) $(BUILD) $(SOAK_INPUTS) $(SOAK_WRITES) $(SOAK_INPUT_SECONDS)

# Starts the tool on a virtual QF-7410A in real windows. Without a display it says how to
# drive the same tool headless with a script instead.
RUN_MODEL ?= QF-7410A
run: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_WITH_QT=ON
	cmake --build $(BUILD) -j $(JOBS) --target korvotool
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so"; \
	  echo "korvotool cannot open its windows here. Run it headless, driven by a script:"; \
	  echo "  $(BUILD)/src/korvotool --headless --virtual-scanner $(RUN_MODEL) --profile-dir /tmp/korvo-profile \\"; \
	  echo "      --script tests/app/scripts/run-headless.txt"; \
	  echo "The script enters the default service code, prints the main dialog's controls and"; \
	  echo "closes it; README.md (\"Running korvotool\") lists the script lines."; \
	else \
	  $(BUILD)/src/korvotool --virtual-scanner $(RUN_MODEL); \
	fi

bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKORVO_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korvo_bench
	$(BENCH_BUILD)/bench/korvo_bench

# PNG pictures drawn by the Qt backend off screen: the dialog framework's own dialogs, and
# the tool's main dialog and about box on a virtual QF-7410A (also copied to docs/ for the
# README), with the pictures the build drew.
screenshots: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKORVO_WITH_QT=ON
	cmake --build $(BUILD) -j $(JOBS) --target korvo-uiscript
	mkdir -p $(BUILD)/screenshots
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvo-uiscript --backend qt \
	  --dialog all-controls $(CURDIR)/resources/scripts/all-controls-screenshot.txt
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvo-uiscript --backend qt \
	  --dialog password $(CURDIR)/resources/scripts/password-screenshot.txt
	cmake --build $(BUILD) -j $(JOBS) --target korvotool
	# The main dialog: the end-to-end test's script, with the picture taken before it closes.
	{ echo 'type 1000 PLOVER'; echo 'click OK'; \
	  grep -v '^click &Close' tests/app/scripts/main-dialog.txt; \
	  echo 'screenshot main-dialog.png'; \
	  echo 'click "A&bout..."'; echo 'wait-for "About 7010_7410_M840_845_850 Tool" 0'; \
	  echo 'screenshot about.png'; echo 'end'; } > $(BUILD)/screenshots/main-dialog-screenshot.txt
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	  --profile-dir profile --script main-dialog-screenshot.txt
	cp $(BUILD)/screenshots/main-dialog.png docs/main-dialog.png
	cp $(BUILD)/screenshots/about.png docs/about.png
	# The memory dump of the flash window, from the administrator's hardware memory dialog.
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	  --profile-dir profile --script $(CURDIR)/resources/scripts/memory-dump-screenshot.txt
	cp $(BUILD)/screenshots/memory-dump.png docs/memory-dump.png
	# The firmware load half way, on the real clock: the boot program settles for 4 s, then
	# the 1 MiB demonstration image is written and compared.
	python3 resources/scripts/write-firmware-image.py $(BUILD)/screenshots/demo.mot 0.20
	{ echo 'type 1000 QUAIL'; echo 'click OK'; echo 'wait-for "7010_7410_M840_845_850 Tool" 0'; \
	  echo 'click "&Firm Load..."'; echo 'answer-file demo.mot'; echo 'wait 4300'; \
	  echo 'screenshot firm-load.png'; echo 'wait-for "7010_7410_M840_845_850 Tool" 60000'; \
	  echo 'click &Close'; } > $(BUILD)/screenshots/firm-load-screenshot.txt
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	  --profile-dir profile --script firm-load-screenshot.txt
	cp $(BUILD)/screenshots/firm-load.png docs/firm-load.png
	# The adjustment step runner a second into the administrator's scale-rate adjustment on a
	# virtual QF-M850 (real time: the job takes about two seconds), with its busy bar.
	{ echo 'type 1000 QUAIL'; echo 'click OK'; echo 'wait-for "7010_7410_M840_845_850 Tool" 0'; \
	  echo 'click "Scale Rate Ad&justment..."'; \
	  echo 'answer ok "Set separation-mode on, before you start adjustment."'; echo 'wait 1200'; \
	  echo 'screenshot adjustment-runner.png'; echo 'wait-for "7010_7410_M840_845_850 Tool" 60000'; \
	  echo 'click &Close'; } > $(BUILD)/screenshots/adjustment-runner-screenshot.txt
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-M850 \
	  --profile-dir profile --script adjustment-runner-screenshot.txt
	cp $(BUILD)/screenshots/adjustment-runner.png docs/adjustment-runner.png
	# The scaling control with both sides of a sheet scanned for its previews (QF-M845).
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-M845 \
	  --profile-dir profile --script $(CURDIR)/resources/scripts/scaling-control-screenshot.txt
	cp $(BUILD)/screenshots/scaling-control.png docs/scaling-control.png
	# The test-scan settings (administrator role) as they open, then one sheet scanned on both
	# sides in colour with "TestScan2" and shown in the preview.
	{ echo 'type 1000 QUAIL'; echo 'click OK'; echo 'wait-for "7010_7410_M840_845_850 Tool" 0'; \
	  echo 'host vscanner tray 1'; echo 'click "&Test Scan "'; echo 'wait-for "Tessel Setting" 0'; \
	  echo 'screenshot tessel-setting.png'; echo 'click C&olor'; echo 'select 1172 2'; echo 'select 1173 Duplex'; \
	  echo 'click TestScan2'; echo 'wait-for "Test Scan" 60000'; echo 'screenshot test-scan.png'; \
	  echo 'click &Close'; echo 'click Cancel'; echo 'click &Close'; } > $(BUILD)/screenshots/tessel-screenshot.txt
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	  --profile-dir profile --script tessel-screenshot.txt
	cp $(BUILD)/screenshots/tessel-setting.png docs/tessel-setting.png
	cp $(BUILD)/screenshots/test-scan.png docs/test-scan.png
	# The inspection wizard on real time (about 45 s): a settings file beside the program for
	# the run only, with the versions the virtual scanner reports; its unit record stays here.
	cd $(BUILD)/screenshots && rm -rf profile-inspect data && \
	  test ! -e ../src/korvotool.ini && \
	  printf '[Firmware Version Check]\nMAIN=0.13\nIMAGE PROC=1.20\nMECHA CTRL=2.03\nDFD SUB=1.05\nUSB=3.10\n' \
	    > ../src/korvotool.ini && \
	  { XDG_DATA_HOME=$$PWD/data QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	      --profile-dir profile-inspect --script $(CURDIR)/resources/scripts/inspection-screenshot.txt; \
	    status=$$?; rm -f ../src/korvotool.ini; exit $$status; }
	cp $(BUILD)/screenshots/inspection-sensor-page.png docs/inspection-sensor-page.png
	cp $(BUILD)/screenshots/inspection-final-page.png docs/inspection-final-page.png
	# The sensor monitor with its graph and the A/D converter monitor, a few seconds of real
	# time each on the virtual QF-7410A (administrator role, which has both buttons).
	rm -rf $(BUILD)/screenshots/profile
	cd $(BUILD)/screenshots && QT_QPA_PLATFORM=offscreen ../src/korvotool --virtual-scanner QF-7410A \
	  --profile-dir profile --script $(CURDIR)/resources/scripts/monitors-screenshot.txt
	cp $(BUILD)/screenshots/sensor-monitor.png docs/sensor-monitor.png
	cp $(BUILD)/screenshots/adcon-monitor.png docs/adcon-monitor.png
	# The Dcon check and its ultrasonic monitor on a virtual QF-M845, on real time.
	cd $(BUILD)/screenshots && rm -rf profile-dcon && QT_QPA_PLATFORM=offscreen ../src/korvotool \
	  --virtual-scanner QF-M845 --profile-dir profile-dcon --script $(CURDIR)/resources/scripts/dcon-screenshot.txt
	cp $(BUILD)/screenshots/dcon-check.png docs/dcon-check.png
	cp $(BUILD)/screenshots/ultrasonic-monitor.png docs/ultrasonic-monitor.png
	# The factory screen after one unit's steps, on the real clock; its records stay here.
	cd $(BUILD)/screenshots && rm -rf profile-factory data-factory && \
	  XDG_DATA_HOME=$$PWD/data-factory TMPDIR=$$PWD QT_QPA_PLATFORM=offscreen ../src/korvotool \
	    --virtual-scanner QF-M845 --profile-dir profile-factory \
	    --script $(CURDIR)/resources/scripts/factory-screenshot.txt
	cp $(BUILD)/screenshots/factory-mode.png docs/factory-mode.png
	@ls -l $(BUILD)/screenshots/*.png

# The README's picture of a scanned page: one 300 dpi duplex page of the virtual QF-7410A's
# demonstration tray through the tool's pipeline, as a bitmap, shrunk into docs/scanned-page.png.
scanned-page: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target korvo-scanpicture
	mkdir -p $(BUILD)/screenshots
	cd $(BUILD)/screenshots && rm -rf runtime && mkdir -m 700 runtime && \
	  XDG_RUNTIME_DIR=$$PWD/runtime ../src/korvo-scanpicture scanned-page.bmp QF-7410A 300
	python3 resources/scripts/bmp-to-png.py $(BUILD)/screenshots/scanned-page.bmp docs/scanned-page.png 4

# The README's plot of a white-reference light adjustment: one paper-mode run on the virtual
# QF-7410A (its coefficient files in a private temporary folder of the build, its profile
# there too), drawn with Qt's painter off screen into docs/white-reference.png.
white-reference-plot: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target korvo-whiteplot
	mkdir -p $(BUILD)/screenshots
	cd $(BUILD)/screenshots && rm -rf whiteref && mkdir -m 700 whiteref whiteref/runtime whiteref/profile && \
	  XDG_RUNTIME_DIR=$$PWD/whiteref/runtime TMPDIR=$$PWD/whiteref KORVO_PROFILE_DIR=$$PWD/whiteref/profile \
	  ../src/korvo-whiteplot $(CURDIR)/docs/white-reference.png QF-7410A

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
