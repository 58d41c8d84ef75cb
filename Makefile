# make run: install what is missing, build, start the app.  make test: the same, then every test.
BUILD ?= build
# The unit and C++ integration tests again under AddressSanitizer and UBSan; the fuzz targets.
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# ctest's slots in make test: an app test or a page test file takes two (tests/CMakeLists.txt), so
# an 8-core machine runs four of them at once, a 2-core machine one.
TEST_JOBS ?= $(shell n=$$(nproc); echo $$((n < 8 ? n : 8)))
# Seconds for each fuzz target in make fuzz (make test gives each a few).
FUZZ_SECONDS ?= 300

.PHONY: deps configure build sanitize-build fuzz-build run test fuzz bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# Every target: the program, the tests, the benchmarks and the probes.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Unoptimised: with the sanitizers, -O2 triples the compile time for no gain in what they find.
sanitize-build: deps
	@cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DZOLT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target unit_tests integration_tests

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-16 -DZOLT_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Only the program: devd, the substitute daemon it starts beside it, runs from source.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zolt-tray
	@BUILD=$(BUILD) scripts/run

# The main tree's tests run while the sanitizer and fuzz trees build (on half the jobs, their output
# shown if they fail); those trees' tests follow. Every phase runs, and make fails if any failed.
test: build
	@status=0; \
	$(MAKE) --no-print-directory -j 2 sanitize-build fuzz-build JOBS=$$(( ($(JOBS) + 1) / 2 )) \
	  >$(BUILD)/test-trees.log 2>&1 & trees=$$!; \
	(cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)) || status=1; \
	if wait $$trees; then \
	  (cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(TEST_JOBS) -L '^(unit|integration)$$') || status=1; \
	  (cd $(FUZZ_BUILD) && ctest --output-on-failure -j 1) || status=1; \
	else \
	  cat $(BUILD)/test-trees.log; echo "make test: the sanitizer or fuzz tree did not build"; status=1; \
	fi; \
	exit $$status

fuzz: fuzz-build
	@cd $(FUZZ_BUILD) && ZOLT_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j 1

bench: build
	@scripts/bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
