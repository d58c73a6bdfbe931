#!/usr/bin/env bash
# Makes a target root: a folder that holds, for one Debian architecture, the
# C library, the C++ runtime and the packages asked for, with what they
# depend on and nothing else, and a dpkg database of its own. Programs of the
# architecture run in it with qemu-user (`qemu-<cpu> -L ROOT PROGRAM`, for the
# build machine's own architecture too), and a compiler for the architecture
# builds against it (`--sysroot=ROOT`). Run `scripts/make-target-root.sh
# --help` for the options.
#
# How a root is made, and why:
#
# - The merged /usr layout of Debian 12 and of device images: /bin, /sbin,
#   /lib (and /lib64, /lib32, /libx32 where a package puts files there, as
#   amd64's loader is /lib64/ld-linux-x86-64.so.2) are links into /usr, and
#   every link that names an absolute path is made relative. The target's
#   loader looks in /lib/<triplet> before /usr/lib/<triplet>, and qemu-user
#   takes the build machine's file for any path the root lacks: with a /lib
#   of its own, or a link that leaves the root, a program run in the root
#   loads the build machine's copy of a library the root has under /usr.
# - apt-get resolves against the root's own var/lib/dpkg/status, for ARCH
#   alone, so nothing installed on the build machine satisfies a dependency.
#   Its sources are the root's etc/apt/sources.list.d/debian.sources (the
#   build machine's Debian sources, or --sources) and, with --repo, a local
#   repository of the .deb files given.
# - Debian's packages are unpacked (dpkg-deb --fsys-tarfile | tar, keeping the
#   root's links) and registered as installed in the root's database, without
#   their maintainer scripts: for a foreign architecture those would have to
#   run inside the root through the kernel's binfmt registration, which this
#   does not rely on. The packages of the local repository are installed with
#   `dpkg --root=ROOT -i`, which checks their Depends against the root's
#   database again.
# - Nothing is installed on the build machine and nothing of the root is run.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/make-target-root.sh [OPTIONS] ARCH ROOT [PACKAGE…]

Makes ROOT afresh: a target root of the Debian architecture ARCH (amd64,
arm64, armhf, …) with the base packages, the PACKAGEs and what they depend
on. ROOT must be missing, empty, or a root that this script made (which is
then removed first); any other folder is left alone.

  --repo DIR     the .deb files in DIR form a local repository beside
                 Debian's (the project's packages, say); a later --add or
                 --simulate uses the same one unless given another
  --cache DIR    keep apt's package lists and the downloaded .deb files in
                 DIR, shared by the roots made with it (one run at a time),
                 instead of inside ROOT
  --sources FILE a deb822 sources file for Debian's packages (default: the
                 build machine's /etc/apt/sources.list.d/debian.sources, or
                 Debian 12 from deb.debian.org)
  --update       fetch Debian's package lists again (they are fetched once
                 per cache, and again when the sources change)
  --base "LIST"  the base packages (default: "libc6-dev libstdc++-12-dev",
                 the least that compiling against the root needs; "" for
                 none)
  --add          install the PACKAGEs into the existing ROOT, made before by
                 this script for ARCH, instead of making it afresh
  --simulate     print apt-get's plan (apt-get -s) for installing the
                 PACKAGEs into the existing ROOT, and change nothing
  -h, --help     this text

Root privileges: none for making a root. Run as root, the files in ROOT
belong to the owners the packages give them; run as another user, they
belong to that user and lose their set-user-ID bits (dpkg runs with
--force-not-root), which is enough for building against the root and
running programs in it. Installing the tools this needs on the build
machine (apt, dpkg-dev, and qemu-user to run programs in the root) needs
root, once: `sudo apt-get install dpkg-dev qemu-user`.

Then, for example:
  qemu-aarch64 -L ROOT ROOT/usr/bin/some-program
  aarch64-linux-gnu-g++ --sysroot=ROOT main.cpp -lconnector
EOF
}

die() {
  echo "make-target-root: $*" >&2
  exit 1
}

mode=make repo="" cache="" sources="" update=0 base="libc6-dev libstdc++-12-dev"
while [ $# -gt 0 ]; do
  case "$1" in
    --repo) [ $# -ge 2 ] || die "--repo needs a folder"; repo=$2; shift 2 ;;
    --cache) [ $# -ge 2 ] || die "--cache needs a folder"; cache=$2; shift 2 ;;
    --sources) [ $# -ge 2 ] || die "--sources needs a file"; sources=$2; shift 2 ;;
    --base) [ $# -ge 2 ] || die "--base needs a list"; base=$2; shift 2 ;;
    --update) update=1; shift ;;
    --add) mode=add; shift ;;
    --simulate) mode=simulate; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { usage >&2; exit 2; }
arch=$1 root=$2
shift 2
[ "$mode" = make ] || [ $# -gt 0 ] || die "--add and --simulate need a PACKAGE"
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null) && [ -n "$multiarch" ] ||
  die "'$arch' is no Debian architecture that dpkg knows"
for tool in apt-get dpkg-deb dpkg-scanpackages tar realpath; do
  command -v "$tool" >/dev/null || die "$tool is missing: install it (as root: apt-get install apt dpkg-dev tar coreutils)"
done
native=$(dpkg --print-architecture)

# ROOT as an absolute path, without a trailing slash; never the build
# machine's own root.
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
root=$(realpath -m -s "$root")
[ "$root" != / ] || die "ROOT may not be /"
state="$root/var/lib/target-root"
made_here() { [ -f "$state/arch" ]; }

if [ "$mode" = make ]; then
  if [ -e "$root" ] && [ -n "$(ls -A "$root" 2>/dev/null)" ]; then
    made_here || die "$root exists and is no root made by this script: remove it yourself, or name another folder"
    rm -rf "$root"
  fi
else
  made_here || die "$root is no root made by this script (make it first, without --add)"
  [ "$(cat "$state/arch")" = "$arch" ] || die "$root is a root of $(cat "$state/arch"), not of $arch"
fi

# --- the apt state: the root's sources, the lists and the .deb files.
if [ -n "$cache" ]; then
  case "$cache" in /*) ;; *) cache="$PWD/$cache" ;; esac
  lists="$cache/lists" archives="$cache/archives" pkgcache="$cache"
else
  lists="$root/var/lib/apt/lists" archives="$root/var/cache/apt/archives" pkgcache="$root/var/cache/apt"
fi

if [ "$mode" = make ]; then
  mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib" "$root/etc/apt/sources.list.d" \
    "$root/etc/apt/preferences.d" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" \
    "$root/var/lib/apt" "$root/var/cache/apt" "$root/var/log/apt" "$root/tmp" "$state"
  for d in bin sbin lib; do ln -s "usr/$d" "$root/$d"; done
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  # The root's dpkg takes packages of its architecture, which may be foreign
  # to the dpkg that runs it.
  [ "$arch" = "$native" ] || dpkg --root="$root" --add-architecture "$arch" ||
    die "dpkg --root=$root --add-architecture $arch failed"
  if [ -z "$sources" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sources=/etc/apt/sources.list.d/debian.sources
  fi
  if [ -n "$sources" ]; then
    cp "$sources" "$root/etc/apt/sources.list.d/debian.sources" || die "cannot read the sources file $sources"
  else
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  : >"$root/etc/apt/sources.list"
  echo "$arch" >"$state/arch"
  # What this root uses again on --add and --simulate.
  printf '%s\n' "$cache" >"$state/cache"
elif [ -z "$cache" ] && [ -s "$state/cache" ]; then
  cache=$(cat "$state/cache")
  lists="$cache/lists" archives="$cache/archives" pkgcache="$cache"
elif [ -n "$sources" ]; then
  cp "$sources" "$root/etc/apt/sources.list.d/debian.sources" || die "cannot read the sources file $sources"
fi
mkdir -p "$lists/partial" "$archives/partial"
: >"$state/empty"

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q
  -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
  -o "Dir::Etc::sourcelist=$root/etc/apt/sources.list" -o "Dir::Etc::sourceparts=$root/etc/apt/sources.list.d"
  -o "Dir::Etc::preferencesparts=$root/etc/apt/preferences.d" -o Dir::Etc::preferences=/dev/null
  -o "Dir::State::lists=$lists" -o "Dir::Cache=$pkgcache" -o "Dir::Cache::archives=$archives"
  -o "Dir::State::status=$root/var/lib/dpkg/status"
  -o "Dir::State::extended_states=$root/var/lib/apt/extended_states"
  -o "Dir::Log=$root/var/log/apt" -o APT::Install-Recommends=false -o Debug::NoLocking=true
  "${sandbox[@]}")

# Debian's lists of ARCH: fetched once per cache, and again when the sources
# change.
stamp="$lists/debian-sources-$arch.sha256"
want=$(sha256sum <"$root/etc/apt/sources.list.d/debian.sources" | cut -d' ' -f1)
if [ "$update" -eq 1 ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "--- package lists for $arch (into $lists)"
  "${apt[@]}" -o "Dir::Etc::sourcelist=$state/empty" -o "Dir::State::status=$state/empty" \
    -o APT::Get::List-Cleanup=false update -qq >"$state/update.log" 2>&1 ||
    { cat "$state/update.log" >&2; die "apt-get update for $arch failed"; }
  echo "$want" >"$stamp"
fi

# The local repository: links to the given .deb files and their index, kept
# in the root, so that DIR itself is only read.
if [ -n "$repo" ]; then
  [ -d "$repo" ] || die "--repo $repo: no such folder"
  repo=$(realpath "$repo")
  rm -rf "$state/repo"
  mkdir -p "$state/repo"
  shopt -s nullglob
  debs=("$repo"/*.deb)
  shopt -u nullglob
  [ ${#debs[@]} -gt 0 ] || die "--repo $repo holds no .deb file"
  ln -s "${debs[@]}" "$state/repo/"
  (cd "$state/repo" && dpkg-scanpackages --multiversion . >Packages 2>"$state/scan.log") ||
    { cat "$state/scan.log" >&2; die "dpkg-scanpackages in $repo failed"; }
  echo "deb [trusted=yes] file:$state/repo ./" >"$root/etc/apt/sources.list"
  "${apt[@]}" -o "Dir::State::status=$state/empty" -o Dir::Etc::sourceparts=- \
    -o APT::Get::List-Cleanup=false update -qq >"$state/update-local.log" 2>&1 ||
    { cat "$state/update-local.log" >&2; die "apt-get update of the local repository $repo failed"; }
fi

if [ "$mode" = make ]; then
  # Word splitting of the list is intended.
  # shellcheck disable=SC2206
  wanted=($base "$@")
else
  wanted=("$@")
fi
[ ${#wanted[@]} -gt 0 ] || exit 0

plan=$("${apt[@]}" -s install "${wanted[@]}" 2>&1) ||
  { echo "$plan" >&2; die "apt-get cannot install ${wanted[*]} into $root"; }
if [ "$mode" = simulate ]; then
  echo "$plan"
  exit 0
fi
"${apt[@]}" -y -qq --download-only install "${wanted[@]}" >"$state/fetch.log" 2>&1 ||
  { cat "$state/fetch.log" >&2; die "downloading what ${wanted[*]} need failed"; }

# Each package of the plan, as the .deb file that holds it: Debian's among
# the downloaded files, the others in the local repository.
debian=() local_debs=()
while read -r line; do
  # Inst NAME [OLD] (VERSION SOURCE [ARCH]) [...]
  name=$(awk '{ print $2 }' <<<"$line")
  name=${name%%:*}
  version=$(sed -E 's/^Inst [^ ]+ (\[[^]]*\] )?\(([^ ]+) .*/\2/' <<<"$line")
  version=${version#*:}
  parch=$(sed -E 's/^Inst [^ ]+ (\[[^]]*\] )?\([^)]* \[([^]]+)\]\).*/\2/' <<<"$line")
  file="$state/repo/${name}_${version}_$parch.deb"
  if [ -n "$repo" ] && [ -e "$file" ]; then
    local_debs+=("$file")
    continue
  fi
  for file in "$archives/${name}_"*"${version}_$parch.deb"; do
    [ -f "$file" ] && debian+=("$file") && continue 2
  done
  die "apt-get would install $name $version ($parch), but no .deb of it was downloaded"
done < <(grep '^Inst ' <<<"$plan")

# merge_usr: a top-level library or program folder that a package made is
# moved into /usr and replaced by a link to it.
merge_usr() {
  local d
  for d in bin sbin lib lib32 lib64 libx32; do
    [ -d "$root/$d" ] && [ ! -L "$root/$d" ] || continue
    mkdir -p "$root/usr/$d"
    tar -C "$root/$d" -cf - . | tar -C "$root/usr/$d" --keep-directory-symlink -xf -
    rm -rf "${root:?}/$d"
    ln -s "usr/$d" "$root/$d"
  done
}
# relative_links: every link of the packages' files that names an absolute
# path names it relative to the link's own folder, so that it stays inside
# the root. (The links of the local repository, in the root's state folder,
# name the .deb files given.)
relative_links() {
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$root$target")" "$link"
  done < <(find "$root" -path "$state" -prune -o -type l -lname '/*' -print0)
}

owner=()
[ "$(id -u)" -eq 0 ] || owner=(--no-same-owner)
for deb in ${debian[@]+"${debian[@]}"}; do
  dpkg-deb --fsys-tarfile "$deb" | tar -C "$root" --keep-directory-symlink "${owner[@]}" -xf - ||
    die "unpacking $deb into $root failed"
  name=$(dpkg-deb -f "$deb" Package):$(dpkg-deb -f "$deb" Architecture)
  dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); print (p == "" ? "/." : p) }' \
    >"$root/var/lib/dpkg/info/${name%:all}.list"
  {
    echo "Package: $(dpkg-deb -f "$deb" Package)"
    echo "Status: install ok installed"
    dpkg-deb -f "$deb" | grep -v -E '^(Package|Status):'
    echo
  } >>"$root/var/lib/dpkg/status"
done
merge_usr
relative_links
if [ ${#local_debs[@]} -gt 0 ]; then
  force=(--force-bad-path)
  [ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
  echo "--- dpkg --root=$root -i ${local_debs[*]##*/}"
  dpkg --root="$root" "${force[@]}" --log=/dev/null -i "${local_debs[@]}" >"$state/dpkg.log" 2>&1 ||
    { cat "$state/dpkg.log" >&2; die "dpkg could not install ${local_debs[*]##*/} into $root"; }
  merge_usr
  relative_links
fi
echo "$root ($arch): installed $((${#debian[@]} + ${#local_debs[@]})) packages" \
     "(${#debian[@]} of Debian's, ${#local_debs[@]} of the local repository)"
