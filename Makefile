# make            configure and build everything into build/
# make test       build and run the whole suite
# make test-stress / make test-asan   the suite with a collection at every call / under ASan+UBSan
# make bench      the benchmarks
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all test test-stress test-asan bench demo clean

all: build/CMakeCache.txt
	cmake --build build -j $(JOBS)

# The first configuration installs what the build needs when it is missing (.ci/deps).
build/CMakeCache.txt:
	./.ci/deps
	cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build-stress/CMakeCache.txt:
	./.ci/deps
	cmake -S . -B build-stress $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_STRESS=ON

build-asan/CMakeCache.txt:
	./.ci/deps
	cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON

test: all
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-stress: build-stress/CMakeCache.txt
	cmake --build build-stress -j $(JOBS)
	ctest --test-dir build-stress --output-on-failure -j $(JOBS)

test-asan: build-asan/CMakeCache.txt
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench: all
	build/bench/zk_bench

# Builds zidova, copies the demo site repository into a fresh folder and runs the publisher there.
demo: all
	./examples/demo.sh

clean:
	rm -rf build build-stress build-asan
