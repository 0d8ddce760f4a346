# Tidemark: top-level commands. `make run` and `make test` work on a fresh Debian machine as root.
BUILD ?= build
JOBS ?= $(shell nproc)
# Line tables only (-g1): backtraces still name files and lines, and the build takes a quarter
# less time than with full debug information.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
	"-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# A compiler cache, when the machine has one, speeds up rebuilds; it is never required.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
endif

.PHONY: all deps configure build run test test-cpp test-pages test-smoke bench sanitize tsan format clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/tidemark

test: build
	@bash scripts/test.sh $(BUILD)

bench: build
	@bash bench/run.sh $(BUILD)

# The C++ suites built with -fsanitize=address,undefined in their own folder, then run (not part
# of `make test`).
SANITIZE_BUILD ?= build-sanitize
sanitize: deps
	@bash scripts/sanitize.sh $(SANITIZE_BUILD) $(JOBS) address

# The same suites built with -fsanitize=thread in their own folder, then run (not part of CI: the
# run is long).
TSAN_BUILD ?= build-tsan
tsan: deps
	@bash scripts/sanitize.sh $(TSAN_BUILD) $(JOBS) thread

format:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD)
