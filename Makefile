# One command each: `make` builds, `make test` builds and runs every test,
# `make check` the quick ones, `make demo` runs the receiver on a simulated
# broadcast.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CTEST_ARGS ?=

.PHONY: all build test check demo bench asan-test tsan-test fuzz clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600 $(CTEST_ARGS)

# The quick tests: everything but the real programs on terminals and the soak.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600 -LE 'e2e|soak'

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DQUARNEL_SANITIZE=address,undefined -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

# The tests labelled "threads" built with ThreadSanitizer.
tsan-test:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DQUARNEL_SANITIZE=thread -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug" CTEST_ARGS="-L threads"

# Each libFuzzer target for FUZZ_SECONDS (built with clang, the tree under
# ASan and UBSan). New inputs gather in $(FUZZ_BUILD)/corpus, crashes in
# $(FUZZ_BUILD)/crashes; the seeds and regressions in fuzz/ are read only.
FUZZ_SECONDS ?= 180
FUZZ_BUILD   ?= build-fuzz
FUZZ_TARGETS := record key_decoder names receive
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQUARNEL_FUZZ=ON -DQUARNEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -max_len=65536 \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/crashes/$$t- $(abspath $(FUZZ_BUILD))/corpus/$$t \
	    $(abspath fuzz/corpus/$$t) $(abspath fuzz/regressions/$$t) \
	    || exit 1; \
	done

demo: build
	tools/demo.sh $(BUILD)

# Every benchmark runs; the target fails if any of them failed.
bench: build
	@status=0; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; "$$b" || { echo "$$b failed"; status=1; }; done; exit $$status

clean:
	rm -rf build build-asan build-tsan build-fuzz demo
