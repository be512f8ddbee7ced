# The two ways in:  make demo  (build and open the viewer on an example)
#                   make check (build and run every test under a private Xvfb)
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan demo check clean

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
