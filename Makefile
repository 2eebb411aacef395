# The project's front door. Every target runs scripts/setup first (idempotent: installs what is missing),
# then builds only what is stale.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CTEST_JOBS ?= 2

CXX_SOURCES = $(shell git ls-files -co --exclude-standard -- 'shell/*.cpp' 'shell/*.hpp' 'server/*.cpp' 'server/*.hpp' 2>/dev/null)
WEB_INPUTS = $(shell find web -path web/node_modules -prune -o -path web/dist -prune -o -type f -print 2>/dev/null)

.PHONY: setup build run test bench lint format dev web clean compile bundle install

setup:
	@scripts/setup

build: setup
	@$(MAKE) --no-print-directory compile

# Building without the setup step, for when the machine is known to be ready.
compile: web/dist/index.html $(BUILD)/build.ninja
	cmake --build $(BUILD)

web: setup
	@$(MAKE) --no-print-directory web/dist/index.html

web/dist/index.html: $(WEB_INPUTS)
	cd web && npm run build
	@touch $@

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

run: build
	scripts/run

# The relocatable folder: the program, its backend folder and interpreter link; copy it anywhere.
bundle: build
	@echo "bundle: $(BUILD)/bundle/vantlock (copy the folder anywhere and run ./vantlock there)"

# For the current user by default: PREFIX/lib/vantlock, PREFIX/bin/vantlock and a menu entry.
PREFIX ?= $(HOME)/.local
install: bundle
	scripts/install $(BUILD)/bundle/vantlock $(PREFIX)

test: build
	cd web && npm run lint && npm test
	ctest --test-dir $(BUILD) --output-on-failure -j$(CTEST_JOBS)
	cd web && VANTLOCK_API_ENGINE=$(abspath $(BUILD))/server/vantlock-api npm run e2e

bench: build
	bench/run

# clang-tidy reads a compilation database of single files, without unity batches or GCC's precompiled
# headers, so lint configures a folder of its own (configure only: nothing is compiled there).
lint: setup
	cmake -S . -B build-lint -G Ninja -DVANTLOCK_UNITY=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
	clang-format --dry-run --Werror $(CXX_SOURCES)
	printf "%s\n" $(filter %.cpp,$(CXX_SOURCES)) | xargs -P "$$(nproc)" -n 8 clang-tidy -p build-lint --quiet
	cd web && npm run lint

format: setup
	clang-format -i $(CXX_SOURCES)
	cd web && npm run format

dev: setup
	cd web && npm run dev

clean:
	rm -rf $(BUILD) web/dist
