# The two commands of the README: `make run` and `make test`. Both install what is missing.
BUILD ?= build
# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer, built by clang so
# that the question reader's fuzzer is built there too.
SANITIZE_BUILD ?= $(BUILD)-sanitize
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all deps test-deps configure configure-sanitize build run test fuzz bench install package format clean

all: build

deps:
	@sh scripts/install-deps

test-deps:
	@sh scripts/install-deps --test

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/shell/kvizor

configure-sanitize:
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKVIZOR_SANITIZE=ON

test: test-deps configure configure-sanitize
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# As long as asked: `make fuzz FUZZ_SECONDS=3600`.
fuzz: test-deps configure-sanitize
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzz_question
	mkdir -p $(SANITIZE_BUILD)/tests/fuzz-corpus
	cd $(SANITIZE_BUILD)/tests && ./fuzz_question -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	    -rss_limit_mb=2048 fuzz-corpus $(CURDIR)/tests/fuzz/corpus

# Figures, not pass or fail: the file layer, then start-up against the toolkit's floor.
bench: configure
	@sh scripts/install-deps --bench
	cmake $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kvizor bench_qafiles floor
	cd $(BUILD) && ./bench/bench_qafiles
	/usr/bin/python3 bench/startup.py --kvizor $(BUILD)/shell/kvizor --floor $(BUILD)/bench/floor

# PREFIX and DESTDIR as usual: `make install PREFIX=/usr DESTDIR=/tmp/root`.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
