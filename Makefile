# make run: install what is missing, build, start the app.  make test: the same, then every test.
BUILD ?= build
# The unit and C++ integration tests again under AddressSanitizer and UBSan; the fuzz targets.
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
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

test: build sanitize-build fuzz-build
	@cd $(BUILD) && ctest --output-on-failure -j 1
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j 1 -L '^(unit|integration)$$'
	@cd $(FUZZ_BUILD) && ctest --output-on-failure -j 1

fuzz: fuzz-build
	@cd $(FUZZ_BUILD) && ZOLT_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j 1

bench: build
	@scripts/bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
