#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files a distribution reads, checked with the ecosystem's own tools: the desktop entry, the
# AppStream metadata, the MIME type, the manual pages; and that every place naming the release
# names the same version.
#   test_metadata.sh SOURCE_DIR VERSION CONTACT   (CONTACT as "Name <address>")
set -uo pipefail
src=$1
version=$2
contact=$3
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}
need() {
  command -v "$1" >/dev/null || { echo "missing $1 (scripts/install-deps.sh installs it)" >&2; exit 1; }
}
for t in desktop-file-validate appstreamcli xmllint man update-mime-database; do need "$t"; done

# desktop-file-validate prints hints even for a valid entry; only errors and warnings count.
out=$(desktop-file-validate "$src/data/quarzel.desktop" 2>&1) || bad "desktop-file-validate: $out"
grep -E ': (error|warning):' <<<"$out" && bad "desktop entry: $out"

metainfo=$src/data/org.example.quarzel.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || bad "appstreamcli validate: $out"
# The metadata names the menu entry that is installed, and the type it opens.
grep -q '<launchable type="desktop-id">quarzel.desktop</launchable>' "$metainfo" || bad "launchable"
if ! grep -q '^MimeType=application/x-quarzel-container;$' "$src/data/quarzel.desktop" ||
  ! grep -q '<mediatype>application/x-quarzel-container</mediatype>' "$metainfo"; then
  bad "the desktop entry and the metadata name different media types"
fi
# Every launch passes its files after "--", so that a file named "-password:x" or "@list" in the
# folder a file manager shows is a file, not an option (the launcher actions pass none).
grep -q '^Exec=' "$src/data/quarzel.desktop" || bad "the desktop entry has no Exec line"
if grep '^Exec=' "$src/data/quarzel.desktop" | grep '%[fFuU]' | grep -qv -- ' -- %[fF]$'; then
  bad "a desktop Exec line passes files before --"
fi

mime=$src/data/quarzel-mime.xml
out=$(xmllint --noout "$mime" "$metainfo" 2>&1) || bad "xmllint: $out"
# update-mime-database reads the file as the desktop will and reports what it cannot use.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
mkdir -p "$db/mime/packages" && cp "$mime" "$db/mime/packages/quarzel.xml"
out=$(update-mime-database "$db/mime" 2>&1 | grep -v -e "is not in the search path" -e "^set by the XDG" \
  -e "environment variables" -e "be able to find it" -e "directories currently searched" -e '^- /' -e '^$')
[ -z "$out" ] || bad "update-mime-database: $out"
grep -q 'application/x-quarzel-container' "$db/mime/magic" 2>/dev/null || bad "no magic in the MIME database"

for page in "$src/man/quarzel.1" "$src/man/quarzel-cli.1"; do
  # As lintian runs it: every warning of man and groff counts.
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || bad "man --warnings $page: $out"
  grep -q "^\.TH .* \"Quarzel $version\"" "$page" || bad "$page does not name version $version"
done

# One version everywhere: the build, NEWS, the AppStream release and the Debian changelog.
grep -q "^\* Quarzel $version " "$src/NEWS" || bad "NEWS has no entry for $version"
grep -q "<release version=\"$version\"" "$metainfo" || bad "metainfo has no release $version"
if [ -f "$src/debian/changelog" ]; then
  head -n 1 "$src/debian/changelog" | grep -q "^quarzel ($version-" || bad "debian/changelog is not at $version"
fi
# One contact everywhere: the build's (CMakeLists.txt) in every file that names a maintainer or a
# contact, and no other address in them.
address=${contact#*<}
address=${address%>}
contact_places=("$metainfo")
grep -qF "<update_contact>$address</update_contact>" "$metainfo" || bad "metainfo: update_contact is not $address"
if [ -d "$src/debian" ]; then
  contact_places+=("$src/debian/control" "$src/debian/changelog" "$src/debian/copyright" "$src/debian/upstream/metadata")
  grep -qxF "Maintainer: $contact" "$src/debian/control" || bad "debian/control: Maintainer is not $contact"
  grep -qxF "Upstream-Contact: $contact" "$src/debian/copyright" || bad "debian/copyright: Upstream-Contact is not $contact"
  grep -qxF "Contact: $contact" "$src/debian/upstream/metadata" || bad "debian/upstream/metadata: Contact is not $contact"
  grep '^ -- ' "$src/debian/changelog" | grep -vqF " -- $contact  " && bad "debian/changelog: an entry is signed by another than $contact"
fi
for f in "${contact_places[@]}"; do
  others=$(grep -oE '[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]+' "$f" | grep -vxF "$address" | sort -u)
  [ -z "$others" ] || bad "$f names another address than $address: $others (change the contact in CMakeLists.txt and in every file this test lists)"
done
[ "$fail" -eq 0 ] && echo "metadata checks passed"
exit "$fail"
