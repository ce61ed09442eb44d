# The two commands of the README: `make run` builds the show optimised and
# starts it; `make test` builds with the sanitizers and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts bin/qelv4, bin/xm2wav and their manual pages;
# DESTDIR, as usual, stages the whole tree under another root.
PREFIX ?= /usr/local

.PHONY: run build test tsan bench fuzz picture clean install uninstall

run: build
	./build/release/qelv4

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The files the last install wrote, where it wrote them (DESTDIR included,
# which CMake's own manifest leaves out): what uninstall removes.
INSTALLED = build/release/installed_files.txt

install: build
	cmake --install build/release --prefix "$(PREFIX)"
	sed 's|^|$(if $(DESTDIR),$(abspath $(DESTDIR)))|' build/release/install_manifest.txt > $(INSTALLED)

# Removes exactly what the last install wrote, whatever DESTDIR and PREFIX
# are now; folders stay.
uninstall:
	@test -f $(INSTALLED) || { echo "make uninstall: nothing installed from build/release" >&2; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- "$$f"; done < $(INSTALLED)
	rm -f $(INSTALLED)

test:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -L tsan

bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	for b in build/bench/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# Runs every fuzz target for FUZZ_SECONDS each (default 60); see fuzz/run.sh.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	for f in build/fuzz/fuzz/*/fuzz_*; do [ -x "$$f" ] && sh fuzz/run.sh "$$f" $(FUZZ_SECONDS) || exit 1; done

# The README's picture: the show ten seconds in (the QELV4 logo whole), drawn by
# the show itself.
picture: build
	./build/release/qelv4 --png 10 docs/qelv4.png

clean:
	rm -rf build
