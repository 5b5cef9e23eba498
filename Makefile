# Entry points. Every target installs what is missing first, so a fresh
# Debian machine needs nothing but this checkout.
PRESET ?= default
BUILD_DIR := build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps build test demo screenshots clean fuzz test-sanitize bench soak

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

demo: build
	./scripts/demo.sh $(BUILD_DIR)/bin

# Both windows on the simulated reader under a virtual display, as PNGs.
screenshots: build
	./scripts/screenshots.sh $(BUILD_DIR)/bin $(BUILD_DIR)/screenshots

# The whole test suite under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; any report fails the test it came from.
test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	./scripts/test-sanitize.sh build-sanitize $(JOBS)

# Each fuzz target for FUZZ_SECONDS seconds.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Figures against the simulated reader, next to their goals; never fails on
# a figure. Debian's python3 is used for its python3-serial.
bench: build
	/usr/bin/python3 -B bench/bench.py $(BUILD_DIR)/bin

# Ten thousand exchanges in one q7265-send against the simulator's --mix.
soak: build
	/usr/bin/python3 -B bench/soak.py $(BUILD_DIR)/bin

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz
