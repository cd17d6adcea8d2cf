#!/usr/bin/env bash
# Builds the Debian package build/kelvra_<version>_<arch>.deb with CMake's
# install rules and CPack (dependencies computed by dpkg-shlibdeps).
#   bash scripts/package.sh          build the package
#   bash scripts/package.sh --test   build it, then check it: its file list,
#                                    lintian, and the programs of an
#                                    unpacked copy (never installed here)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
cmake --build "$build" -j"$(nproc)" --target kelvra kelvra-ncsim kelvra-server package_data
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls -t "$build"/kelvra_*.deb | head -n 1)
echo "built $deb"
[ "${1:-}" = --test ] || exit 0
exec bash scripts/check-package.sh "$deb"
