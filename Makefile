# make run   : install missing packages, build the application alone, open a copy of the sample network
#              in it (build/sample-run, copied from examples/sample when missing)
# make test  : install missing packages, build every test with AddressSanitizer and
#              UndefinedBehaviorSanitizer (in a build folder of its own), run them all
# make bench : build the benchmarks (Release, not instrumented) and run them
# make build : build everything, tests included, without instrumentation (for working on the code)
# make tsan  : build the tests of every program whose threads meet (the engine's parallel loops and
#              threads, the session's, the demand sheet's, the task worker, the animation's thread,
#              the GUI thread) with ThreadSanitizer, in a build folder of its own, and run them with
#              the loops' ranges side by side; not part of make test
BUILD       ?= build
TEST_BUILD  ?= $(BUILD)-asan
BENCH_BUILD ?= $(BUILD)-bench
TSAN_BUILD  ?= $(BUILD)-tsan
JOBS        ?= $(shell nproc)
SAMPLE_RUN  ?= $(BUILD)/sample-run
SAMPLE      ?= $(SAMPLE_RUN)/sample.dat
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test tsan bench clean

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

# The sample opens from a copy in the build folder, made when missing and kept afterwards: runs
# write their outputs (into its folder "output", as its dtaParam.dat says, made by the first run)
# and saves their edits there, never into the source tree, and they are still there at the next
# `make run`. Remove $(SAMPLE_RUN) for a fresh copy.
$(SAMPLE_RUN)/sample.dat:
	mkdir -p $(SAMPLE_RUN)
	cp -R examples/sample/. $(SAMPLE_RUN)/

# Only the application and the libraries it links: no test program stands before the first window.
run: configure $(SAMPLE_RUN)/sample.dat
	cmake --build $(BUILD) -j $(JOBS) --target corvane
	$(BUILD)/app/corvane $(wildcard $(SAMPLE))

test: deps
	@$(MAKE) --no-print-directory $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The programs whose threads meet: the engine's parallel loops and threads (platform's file reads
# in ranges, the kernels of core, the drawing passes of network, the demand file's scan in parts in
# dtainput, path generation, path times, the assignment matrices and the SPSA evaluations of
# estimation), the session's (the SPSA copies made side by side, the save's plan of the speed file
# beside the plan of the other positional files), the demand sheet's reader thread and its scan of
# the demand files in parts at its OK (dialogs), the task worker, the animation's thread and the
# GUI thread (app). The network and toll readers (netfiles, tollod) have no parallel loop of their
# own and are left out (the SPSA copies are made from the network in memory, not read); test_paths
# checks the path generation the toll tests call.
TSAN_TESTS  ?= test_platform test_core test_network test_dtainput test_paths test_supply \
               test_estimation test_session test_app test_dialogs

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE_THREAD=ON $(CMAKE_FLAGS)

tsan: deps
	@$(MAKE) --no-print-directory $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -R '^($(subst $(eval) ,|,$(TSAN_TESTS)))$$'

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
	      -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_GUI=ON -DCORVANE_SANITIZE=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(TSAN_BUILD)
