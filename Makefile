# The two ways in:  make demo  (build and open the viewer on an example)
#                   make check (build and run every test under a private Xvfb)
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

.PHONY: all deps build build-asan demo check clean install fuzz

all: build

deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# The headless modules again, with AddressSanitizer and UBSan.
build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DMEMSHADE_SANITIZE=ON -DMEMSHADE_HEADLESS_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j$(JOBS)

demo: build
	@if [ -z "$$DISPLAY" ]; then echo "make demo needs an X display (DISPLAY is not set)"; exit 1; fi
	$(BUILD)/memshade examples/blobs.cls examples/blobs.tab

check: build build-asan
	sh tools/with-xvfb sh -c '\
	  ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS); s1=$$?; \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS); s2=$$?; \
	  [ $$s1 -eq 0 ] && [ $$s2 -eq 0 ]'
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) sh tests/fuzz/run $(FUZZ_SMOKE_SECONDS)

# The viewer, the tools, their man pages and the app-defaults file; DESTDIR
# stages them.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Every fuzz target for FUZZ_SECONDS, built with clang in $(FUZZ_BUILD).
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) sh tests/fuzz/run $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
