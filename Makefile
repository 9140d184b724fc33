# Tavo: the two entry points are `make test` and `make run`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test bench run clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@TAVO_BINARY=$(BUILD_DIR)/desktop/tavo node tests/web/run.mjs

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== tests/web/bench_search.mjs"; TAVO_BINARY=$(BUILD_DIR)/desktop/tavo TAVO_BENCH_SEARCH=$(BUILD_DIR)/bench/bench_channel_search node tests/web/bench_search.mjs

clean:
	@rm -rf $(BUILD_DIR)
