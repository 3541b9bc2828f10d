# The two commands of the README: `make example` and `make test`.
BUILD ?= build
SAN_BUILD ?= build-san
# Compile jobs: bounded, so that a shared machine is not swamped; make JOBS=8 build for more.
JOBS ?= 4

.PHONY: example test test-sanitize build configure deps deps-test clean

# What a fresh Debian machine lacks is installed first (as root; otherwise it is named).
deps:
	bash .ci/deps.sh build

deps-test:
	bash .ci/deps.sh test

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the three programs it runs, not the tests.
example: configure
	cmake --build $(BUILD) -j $(JOBS) --target kestrum kestrum-maxsat ipamir_example
	cd $(BUILD) && ./kestrum ../examples/example.txt 1 && cat solution.res
	@# Exit status 30: cost 3 is found and the lower bound proves it least (10: found, not proven).
	cd $(BUILD) && ./kestrum-maxsat ../examples/example.wcnf --flips 1000; test $$? -eq 30
	cd $(BUILD) && ./ipamir_example

test: deps-test build
	ctest --test-dir $(BUILD) --output-on-failure -j 2

test-sanitize: deps-test
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKESTRUM_SANITIZE=ON -DKESTRUM_PYTHON=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j 2

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-notests
