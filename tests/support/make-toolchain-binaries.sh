#!/bin/sh
# Builds real Mach-O fixtures with the LLVM toolchain: thin arm64 and x86_64 executables and
# dynamic libraries (ad-hoc signed by the linker), their Universal combinations, and one arm64
# executable the linker leaves without any signature.
# Usage: make-toolchain-binaries.sh OUTDIR
set -eu
out=$1
work=$out/.work
rm -rf "$work"
mkdir -p "$work" "$out"

cat > "$work/main.c" <<'SRC'
static volatile int counter;
int main(void) { for (int i = 0; i < 3; ++i) counter += i; return counter == 3 ? 0 : 1; }
SRC
cat > "$work/lib.c" <<'SRC'
int parvela_fixture_sum(int a, int b) { return a + b; }
SRC

build() { # arch target version
    clang-14 -target "$2" -O1 -c "$work/main.c" -o "$work/main-$1.o"
    clang-14 -target "$2" -O1 -c "$work/lib.c" -o "$work/lib-$1.o"
    ld64.lld-14 -arch "$1" -platform_version macos "$3" "$3" -adhoc_codesign -e _main \
        -o "$out/$1" "$work/main-$1.o"
    ld64.lld-14 -arch "$1" -platform_version macos "$3" "$3" -adhoc_codesign -dylib \
        -install_name "@rpath/libfixture.dylib" -o "$out/$1.dylib" "$work/lib-$1.o"
}
build arm64 arm64-apple-macos11 11.0
ld64.lld-14 -arch arm64 -platform_version macos 11.0 11.0 -no_adhoc_codesign -e _main \
    -o "$out/arm64-unsigned" "$work/main-arm64.o"
build x86_64 x86_64-apple-macos10.15 10.15
llvm-lipo-14 -create "$out/x86_64" "$out/arm64" -output "$out/universal"
llvm-lipo-14 -create "$out/x86_64.dylib" "$out/arm64.dylib" -output "$out/universal.dylib"
rm -rf "$work"
