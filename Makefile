# The two commands a fresh machine needs: `make run` and `make test`.
BUILD_DIR ?= build
DEPS_DIR := $(or $(KEVRANO_DEPS_DIR),$(or $(XDG_CACHE_HOME),$(HOME)/.cache)/kevrano-deps)
SQLITE_DIR := $(DEPS_DIR)/sqlite-autoconf-3520000
JOBS ?= $(shell nproc)

SANITIZE_DIR ?= build-sanitize

# The web UI's tools (npm, Vite, Vitest, the window tests, the benches' scripts) run with the
# Node.js scripts/bootstrap chose: the locked one in $(NODE_DIR)/bin when it is there, else the
# machine's own.
NODE_DIR := $(abspath $(BUILD_DIR))/node
export KEVRANO_NODE_DIR := $(NODE_DIR)
export PATH := $(NODE_DIR)/bin:$(PATH)

.PHONY: all bootstrap configure build test run preview bench crash sanitize fuzz fuzz-build clean

all: build

bootstrap:
	@KEVRANO_DEPS_DIR="$(DEPS_DIR)" scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DKEVRANO_SQLITE_DIR="$(SQLITE_DIR)" -DKEVRANO_NODE_DIR="$(NODE_DIR)" >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd ui && npm test --silent
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@$(BUILD_DIR)/kevrano-desktop

# The web UI alone on sample data kept in the browser: http://127.0.0.1:4173. It needs the web
# UI's own build only, none of the C++.
preview: bootstrap
	@cd ui && npm run build --silent && npm run preview --silent

bench: build
	@KEVRANO_DEPS_DIR="$(DEPS_DIR)" scripts/bootstrap --bench
	@$(BUILD_DIR)/kevrano_bench
	@cmake --build $(BUILD_DIR) --target kevrano_reference_pages
	@$(BUILD_DIR)/kevrano_startup_bench
	@cd ui && npx vitest bench --run --outputJson $(abspath $(BUILD_DIR))/ui-bench.json
	@node bench/ui/vitest_medians.mjs $(BUILD_DIR)/ui-bench.json
	@KEVRANO_DESKTOP=$(abspath $(BUILD_DIR)/kevrano-desktop) xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
		node bench/ui/canvas_pagination.mjs
	@KEVRANO_DESKTOP=$(abspath $(BUILD_DIR)/kevrano-desktop) xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
		node bench/ui/print_memory.mjs
	@bank=$$(mktemp -d) && $(BUILD_DIR)/kevrano_bench_bank_home $$bank/home 100000 200 && \
		KEVRANO_DESKTOP=$(abspath $(BUILD_DIR)/kevrano-desktop) xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
		node bench/ui/automatic_backup_window.mjs $$bank/home 3; status=$$?; rm -rf $$bank; exit $$status

# The real kevrano-host killed by strace at each file-changing system call and at random
# moments, each kill followed by a clean start and the data root's checks; not part of `make test`.
crash: build
	@KEVRANO_DEPS_DIR="$(DEPS_DIR)" scripts/bootstrap --crash
	@$(BUILD_DIR)/kevrano_crash

# ASan + UBSan over every C++ test (not the window's end-to-end run), in its own build folder;
# it builds the test programs and what they start, not the window or the tools.
sanitize: bootstrap
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DKEVRANO_SQLITE_DIR="$(SQLITE_DIR)" -DKEVRANO_SANITIZE=ON \
		-DKEVRANO_BUILD_UI=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target kevrano_test_programs
	@ASAN_OPTIONS=abort_on_error=0:detect_leaks=1:strict_string_checks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -E '^e2e_'

# Fuzz targets (clang-16, libFuzzer, ASan, UBSan); not part of `make test`. CI builds them
# (`make fuzz-build`) without running them, so a target that no longer links is seen at once.
fuzz-build:
	@KEVRANO_DEPS_DIR="$(DEPS_DIR)" scripts/bootstrap --fuzz
	@CXX=clang++-16 CC=clang-16 cmake -S fuzz -B build-fuzz -G Ninja -DKEVRANO_SQLITE_DIR="$(SQLITE_DIR)" >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	@build-fuzz/kevrano_fuzz_seeds build-fuzz/seeds

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
