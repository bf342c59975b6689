# Entry points. `make test` is what CI runs; see README.md.
MAKEFLAGS += --no-print-directory
JOBS        ?= $(shell nproc)
CTEST_ARGS  ?=
FUZZ_SECONDS ?= 60
FUZZ_SEED ?=
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-sanitize test-tsan fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

# The headless client signing in to the chat-server fixture on loopback.
run: build
	@bash scripts/run-demo.sh build

test: build
	@cd build && ctest --output-on-failure -j $(JOBS) --timeout 300 $(CTEST_ARGS)

test-sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=address,undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/support/ubsan.supp \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp \
	  ORV_SANITIZED=1 ctest --output-on-failure -j $(JOBS) --timeout 600 -LE 'slow|browser' $(CTEST_ARGS)

test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan.supp" ORV_SANITIZED=1 ctest --output-on-failure -j $(JOBS) --timeout 600 -LE 'gui|slow|browser' $(CTEST_ARGS)

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_FUZZ=ON \
	  -DORV_SANITIZE=address,undefined -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_SEED)

bench: build
	@bash scripts/run-bench.sh build

clean:
	rm -rf build build-asan build-tsan build-fuzz
