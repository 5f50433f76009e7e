# One command each: `make` builds, `make test` builds and runs every test,
# `make demo` runs the receiver on a simulated broadcast.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all build test demo bench asan-test tsan-test clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DQUARNEL_SANITIZE=address,undefined -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

# Tests labelled "threads" built with ThreadSanitizer.
tsan-test:
	cmake -S . -B build-tsan -G Ninja -DQUARNEL_SANITIZE=thread -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads --timeout 600

demo: build
	@if [ -x tools/demo.sh ]; then tools/demo.sh $(BUILD); else echo "the demo is not built yet"; exit 1; fi

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-tsan
