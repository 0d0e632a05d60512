# make run   : install missing packages, build the application alone, open a scratch copy of the sample
#              network in it (build/sample/)
# make test  : install missing packages, build every test with AddressSanitizer and
#              UndefinedBehaviorSanitizer (in a build folder of its own), run them all
# make bench : build the benchmarks (Release, not instrumented) and run them
# make build : build everything, tests included, without instrumentation (for working on the code)
BUILD       ?= build
TEST_BUILD  ?= $(BUILD)-asan
BENCH_BUILD ?= $(BUILD)-bench
JOBS        ?= $(shell nproc)
SAMPLE      ?= examples/sample/sample.dat
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON $(CMAKE_FLAGS)

configure: deps
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the application and the libraries it links: no test program stands before the first window.
# The sample opens from a fresh scratch copy in the build folder: runs write their outputs (and
# paths.dat) beside the network, never into the source tree.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvane
	@if [ -f "$(SAMPLE)" ]; then \
	  rm -rf $(BUILD)/sample && mkdir -p $(BUILD)/sample && cp -R "$(dir $(SAMPLE))." $(BUILD)/sample/ && \
	  $(BUILD)/app/corvane $(BUILD)/sample/$(notdir $(SAMPLE)); \
	else $(BUILD)/app/corvane; fi

test: deps
	@$(MAKE) --no-print-directory $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
	      -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_GUI=ON -DCORVANE_SANITIZE=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD)
