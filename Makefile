# make run: install what is missing, build, start the app.  make test: the same, then every test.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run

test: build
	@cd $(BUILD) && ctest --output-on-failure -j 1

bench: build
	@scripts/bench

clean:
	rm -rf $(BUILD)
