# make            configure and build everything into build/
# make test       build and run the whole suite
# make test-stress / make test-asan   the suite with a collection at every call / under ASan+UBSan
# make bench      the benchmarks
# make bench-peers  the same work here, in Chicken (csc -O3) and in OCaml, side by side
# make preview    serve the demo site (built into build/演示 first when it is not there) on 127.0.0.1
# make fuzz       the fuzz targets (clang, build-fuzz/), FUZZ_SECONDS each with FUZZ_JOBS processes
JOBS ?= $(shell nproc)
# ZK_TEST_TIME_SCALE=N (on the command line or in the environment) stretches every time limit of
# the tests N times, for a slow or busy machine; a build tree keeps the last factor given.
ifdef ZK_TEST_TIME_SCALE
TIME_SCALE = cmake -S . -B $(1) -DZK_TEST_TIME_SCALE=$(ZK_TEST_TIME_SCALE) >/dev/null
endif
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all test test-stress test-asan bench bench-peers demo preview clean fuzz fuzz-merge program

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
	$(call TIME_SCALE,build)
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-stress: build-stress/CMakeCache.txt
	cmake --build build-stress -j $(JOBS)
	$(call TIME_SCALE,build-stress)
	ctest --test-dir build-stress --output-on-failure -j $(JOBS)

test-asan: build-asan/CMakeCache.txt
	cmake --build build-asan -j $(JOBS)
	$(call TIME_SCALE,build-asan)
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The fuzzers need clang and its fuzzer runtime; the suite replays their kept corpora without them.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 5
FUZZ_TARGETS ?=
build-fuzz/CMakeCache.txt:
	./.ci/deps
	command -v clang++ >/dev/null || apt-get install -y -qq clang
	ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || apt-get install -y -qq libclang-rt-14-dev
	cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZK_FUZZ=ON

fuzz: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# Minimises each kept corpus together with what the runs found (tests/fuzz/<target>/).
fuzz-merge: build-fuzz/CMakeCache.txt
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh --merge build-fuzz $(FUZZ_TARGETS)

# An application of one's own: one .cpp written with the kit (ZK_PROGRAM), built against the runtime
# and library of BUILD, with the kit's checks, into BUILD/programs/.
BUILD ?= build
program: $(BUILD)/CMakeCache.txt
	@test -f "$(SRC)" || { echo "make program SRC=path/file.cpp [BUILD=build|build-stress|build-asan]" >&2; exit 2; }
	cmake -S . -B $(BUILD) -DZK_PROGRAM_SOURCE="$(abspath $(SRC))" >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target zk_program

bench: all
	build/bench/zk_bench

# Installs the peers when missing (Debian packages, as root), then runs bench/peers/run.py.
PEER_RUNS ?= 5
bench-peers: all
	@if ! command -v csc >/dev/null || ! command -v ocamlopt >/dev/null; then \
	  if [ "$$(id -u)" != 0 ]; then echo "missing: chicken-bin ocaml-nox (install them as root)" >&2; exit 1; fi; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chicken-bin ocaml-nox; \
	fi
	python3 bench/peers/run.py build $(PEER_RUNS)

# Builds zidova, copies the demo site repository into a fresh folder and runs the publisher there.
demo: all
	./examples/demo.sh

# The demo site in the site preview server, under its deployment config, on 127.0.0.1:$(PORT)
# (0: a free port).
PORT ?= 8000
PREVIEW_REPO := build/演示/仓库
preview: all
	@[ -f $(PREVIEW_REPO)/dist/网站/index.html ] || DEMO_DIR="$(CURDIR)/build/演示" ./examples/demo.sh
	build/服务器 --config $(PREVIEW_REPO)/网站/入口/发布配置.jsonc $(PORT)

clean:
	rm -rf build build-stress build-asan build-fuzz
