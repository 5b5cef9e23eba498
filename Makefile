# Entry points. Every target installs what is missing first, so a fresh
# Debian machine needs nothing but this checkout; each names only the
# package groups it uses (scripts/install-deps.sh lists them).
# Each preset builds in a folder of its own (CMakePresets.json): build/ for
# the default, build-ci/ for ci, and so on.
PRESET ?= default
BUILD_DIR := $(if $(filter default,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps build test test-netns test-mdns test-interop demo screenshots clean fuzz test-sanitize test-valgrind bench soak package test-package windows windows-smoke

DEPS := ./scripts/install-deps.sh

# Every group, for a machine that is to run every target.
deps:
	@$(DEPS) build man site test site-test a11y interop bench screenshots fuzz valgrind package

build:
	@$(DEPS) build man site
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@$(DEPS) test a11y site-test
	ctest --preset $(PRESET) -j $(JOBS)

# The network link against ser2net in network namespaces made for the run,
# with partitions, packet loss and delay between them; needs root (skips
# without, except under CI). A few minutes.
test-netns: build
	@$(DEPS) test netns
	./exchange/link/tests/netns/run.sh $(BUILD_DIR)

# Ports found by mDNS: ser2net, a D-Bus system bus and avahi-daemon in
# network namespaces made for the run; needs root (skips without, except
# under CI). A few seconds.
test-mdns: build
	@$(DEPS) test site-test
	./site/tests/mdns/run.sh $(BUILD_DIR)

# The network links against serial servers of other makes than ser2net on
# loopback: pyserial's RFC 2217 server, sredird, socat, ncat, OpenBSD nc, openssl
# s_server, stunnel. Each case starts and stops its own.
test-interop: build
	@$(DEPS) test interop
	QT_QPA_PLATFORM=offscreen Q7265_MODULE_DIR=$$(dirname $$(find $(BUILD_DIR)/lib -name q7265networkmodule.so | head -n 1)) \
		$(BUILD_DIR)/exchange/link/tests/interop/tst_interop

# Only the programs: the tests and manual pages wait for `make build`.
demo:
	@$(DEPS) build site
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target q7265-demo q7265-sim q7265-send
	./scripts/demo.sh $(BUILD_DIR)/bin

# Both windows on the simulated reader under a virtual display, as PNGs.
screenshots: build
	@$(DEPS) screenshots
	./scripts/screenshots.sh $(BUILD_DIR)/bin $(BUILD_DIR)/screenshots

# The whole test suite under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; any report fails the test it came from.
test-sanitize:
	@$(DEPS) build man site test site-test
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	./scripts/test-sanitize.sh build-sanitize $(JOBS)

# The exchange's and the links' tests under valgrind's memcheck, which sees
# our code free memory that Qt (not built with the sanitizers) still uses;
# any memcheck error fails the run.
test-valgrind: build
	@$(DEPS) test valgrind
	./scripts/test-valgrind.sh $(BUILD_DIR) $(JOBS)

# Each fuzz target for FUZZ_SECONDS seconds.
fuzz:
	@$(DEPS) build fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Figures against the simulated reader, next to their goals; never fails on
# a figure. Debian's python3 is used for its python3-serial; the site
# figures use a broker (and, as root, the mDNS namespaces). About 30
# minutes; BENCH_SHORT=1 takes a few, with smaller batches.
bench: build
	@$(DEPS) bench site-test
	/usr/bin/python3 -B bench/bench.py $(BUILD_DIR)/bin $(if $(BENCH_SHORT),--short)

# Ten thousand exchanges in one q7265-send against the simulator's --mix.
soak: build
	@$(DEPS) bench
	/usr/bin/python3 -B bench/soak.py $(BUILD_DIR)/bin

# The Debian package, in $(BUILD_DIR)/; test-package checks it with lintian
# and installs, runs and removes it in a staging root of its own.
package: build
	@$(DEPS) package
	rm -f $(BUILD_DIR)/*.deb
	cmake --build $(BUILD_DIR) --target package

test-package: package
	./scripts/test-package.sh $(BUILD_DIR)/*.deb

# Both programs for 64-bit Windows, cross-built against a Qt for MinGW that is
# built once per machine (scripts/windows-qt.sh): build-windows/dist/q7265/ and
# build-windows/dist/q7265-windows.zip. Slow the first time (OpenSSL and Qt
# are built into the cache); not part of test, the last step of CI.
windows:
	JOBS=$(JOBS) ./scripts/windows-build.sh

# The Windows programs under Wine and a virtual display, judged against the
# Linux q7265-send over the network; the simulated reader comes from the
# Linux build.
windows-smoke: windows build
	./scripts/windows-smoke.sh build-windows/dist/q7265 $(BUILD_DIR)/bin build-windows/dist/smoke

clean:
	rm -rf build build-ci build-sanitize build-fuzz build-windows
