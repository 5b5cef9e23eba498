# Entry points. Every target installs what is missing first, so a fresh
# Debian machine needs nothing but this checkout.
PRESET ?= default
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: deps build test demo clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 120

demo: build
	./scripts/demo.sh $(BUILD_DIR)/bin

clean:
	rm -rf $(BUILD_DIR)
