# Tidemark: top-level commands. `make run` and `make test` work on a fresh Debian machine as root.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test test-cpp test-pages test-smoke bench sanitize format clean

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
	@bash scripts/sanitize.sh $(SANITIZE_BUILD) $(JOBS)

format:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD)
