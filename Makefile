# make test: install what is missing, build with sanitizers, run every test
#            (debug information: lines only; DEBUG_INFO=full to step
#            through with a debugger).
# make run:  release build, then start the program with its defaults.
# make bench: release build of the benchmarks, then run them.
JOBS ?= $(shell nproc)
DEBUG_INFO ?= lines
GEN := -G Ninja

.PHONY: all deps test run bench clean

all: test

deps:
	@scripts/install-deps

test: deps
	@cmake -S . -B build/debug $(GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMBRA_SANITIZE=ON -DLUMBRA_PACKAGES= \
	  -DLUMBRA_DEBUG_INFO=$(DEBUG_INFO) >/dev/null
	@cmake --build build/debug -j $(JOBS)
	@cd build/debug && ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DLUMBRA_TESTS=OFF -DLUMBRA_PACKAGES= >/dev/null
	@cmake --build build/release -j $(JOBS) --target lumbra
	@./build/release/src/Lumbra

bench:
	@scripts/install-deps --bench
	@cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DLUMBRA_TESTS=OFF -DLUMBRA_BENCH=ON -DLUMBRA_PACKAGES= >/dev/null
	@cmake --build build/bench -j $(JOBS) --target bench_all

clean:
	rm -rf build
