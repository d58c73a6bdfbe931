#!/usr/bin/env bash
# The first step of scripts/test.sh: installs, as root (or through sudo), what
# the later steps install on this machine each for itself: the packages of
# scripts/packages.txt, the cross compilers, the emulator and the libraries of
# both device architectures (scripts/ci/cross.sh), and the packaging tools
# (scripts/package.sh); apt-get is skipped for what is present. The later
# steps run two at a time, and a library of a device architecture brings the
# same version of the build machine's own copy: installed while another step
# builds, it would replace headers and libraries under that build.
. "$(dirname "$0")/lib.sh"
bash scripts/install-deps.sh || ci_fail "installing the packages of scripts/packages.txt"
wanted=(build-essential dpkg-dev debhelper lintian)
for arch in arm64 armhf; do
  mapfile -t -O "${#wanted[@]}" wanted < <(ci_cross_packages "$arch")
done
bash scripts/install-deps.sh "${wanted[@]}" || ci_fail "installing ${wanted[*]}"
