# One command each, on Debian 12 or a close relative:
#   make demo     sets up what the build lacks, builds, and runs the receiver
#                 on a simulated broadcast
#   make test     sets up what the tests lack, builds, and runs every test
#   make          builds the programs (and the tests where their packages are)
#   make check    the quick tests
#   make install PREFIX=/usr/local, make package (a .deb in $(BUILD)/)
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CTEST_ARGS ?=
PREFIX     ?= /usr/local

# Configures $(BUILD), again where it exists so that packages installed since
# are found. A new build uses Ninja where it is installed, Make otherwise.
CONFIGURE = if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) $(CMAKE_ARGS); \
            else cmake -S . -B $(BUILD) -G "$$(command -v ninja >/dev/null && echo Ninja || echo 'Unix Makefiles')" $(CMAKE_ARGS); fi
# What an install and the package hold.
INSTALLED = Quarnel QRCFG qrsend qrprep quarnel_install_files

.PHONY: all build test check demo bench asan-test tsan-test fuzz install package clean

all: build

build:
	@[ -f $(BUILD)/CMakeCache.txt ] || { $(CONFIGURE); }
	cmake --build $(BUILD) -j $(JOBS)

test:
	tools/install-deps build test
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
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
	tools/install-deps build fuzz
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

demo:
	tools/install-deps build
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	tools/demo.sh $(BUILD)

# Every benchmark runs; the target fails if any of them failed.
bench: build
	@status=0; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; "$$b" || { echo "$$b failed"; status=1; }; done; exit $$status

# The programs, manual pages, systemd unit, logrotate snippet and README
# under PREFIX (DESTDIR is honoured).
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || { $(CONFIGURE); }
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, built with CPack into $(BUILD)/.
package:
	tools/install-deps build package
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cd $(BUILD) && cpack

clean:
	rm -rf build build-asan build-tsan build-fuzz demo
