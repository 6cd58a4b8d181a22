#!/usr/bin/env bash
# Installs the build into a temporary prefix, validates the desktop entry and metainfo, runs the
# installed programs, then runs the installed uninstaller on its list (with entries added that
# reach outside the prefix) and checks that the prefix ends empty and nothing outside was touched.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$(realpath -m "$work/prefix")
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop-file-validate "$prefix/share/applications/clipwright.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.clipwright.Clipwright.metainfo.xml" >/dev/null
grep -q '^Exec=clipwright %F$' "$prefix/share/applications/clipwright.desktop" || fail "Exec line"
for size in 16 22 24 32 48 64 128 256; do
  [ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/clipwright.png")" = "${size}x${size}" ] \
    || fail "icon of $size px"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/clipwright.svg" ] || fail "scalable icon"
grep -q '^\.TH CLIPWRIGHT-CLI 1 ' "$prefix/share/man/man1/clipwright-cli.1" || fail "manual page"
[ -s "$prefix/share/clipwright/help/index.html" ] && [ -s "$prefix/share/clipwright/help/main-window.png" ] || fail "user guide"
[ "$("$prefix/bin/clipwright" --version)" = "clipwright 2.0" ] || fail "program --version"
[ "$("$prefix/bin/clipwright-cli" --version)" = "clipwright-cli 2.0" ] || fail "clipwright-cli --version"

list="$prefix/share/clipwright/Uninstall.txt"
[ "$(head -n1 "$list")" = "Reelforge Uninstall" ] || fail "list marker"
# Every installed file and folder is listed.
while IFS= read -r path; do
  [ "$path" = "$prefix" ] && continue
  if [ -d "$path" ]; then entry="<DIR>$path"; else entry="$path"; fi
  grep -qxF -- "$entry" "$list" || fail "not listed: $entry"
done < <(find "$prefix" -mindepth 1)

# A staged install (DESTDIR, as packages do) lists the final paths, not the staging folder.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null 2>"$work/stage.log"
staged="$work/stage/usr/share/clipwright/Uninstall.txt"
grep -qxF /usr/bin/clipwright "$staged" && grep -qxF "<DIR>/usr/share/clipwright" "$staged" \
  && grep -qxF /usr/share/clipwright/Uninstall.txt "$staged" || fail "staged list"
! grep -qF "$work/stage" "$staged" || fail "the staging folder is in the list"
! grep -q "Warning" "$work/stage.log" || fail "staged install warned: $(cat "$work/stage.log")"

# The user's own copy of the desktop entry is part of the program's entry in the menu.
export XDG_DATA_HOME="$work/data-home"
mkdir -p "$XDG_DATA_HOME/applications"
cp "$prefix/share/applications/clipwright.desktop" "$XDG_DATA_HOME/applications/"
echo keep > "$XDG_DATA_HOME/applications/other.desktop"
export CLIPWRIGHT_DISMISS_MESSAGES=1 XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
count_files() { find "$prefix" -mindepth 1 | wc -l; }
before=$(count_files)

# Under its installed name it asks first; the unanswered question counts as No.
"$prefix/bin/clipwright-uninstall" || fail "declined run"
[ "$(count_files)" = "$before" ] || fail "a declined question removed files"
# A list without the marker is refused with a failure status.
cp "$list" "$work/list.saved"
sed -i '1s/.*/Not A List/' "$list"
ln -s "$prefix/bin/clipwright-uninstall" "$work/remove-now"
if "$work/remove-now" 2>/dev/null; then fail "a list without the marker was accepted"; fi
[ "$(count_files)" = "$before" ] || fail "a refused list removed files"
cp "$work/list.saved" "$list"

# Entries that reach outside: another folder, a relative path, ".." steps and a link to a folder
# outside the prefix.
mkdir -p "$work/outside/folder"
echo keep > "$work/outside/victim"
echo keep > "$work/outside/folder/inner"
ln -s "$work/outside" "$prefix/share/clipwright/link"
{
  echo "$work/outside/victim"
  echo "/etc/passwd"
  echo "../../x"
  echo "$prefix/../outside/victim"
  echo "$prefix/share/clipwright/link/victim"
  echo "<DIR>$prefix/share/clipwright/link/folder"
  echo "<SDIR>$work/outside/folder"
  echo "$prefix/share/clipwright/link"
} > "$work/extra"
# The link and the extra lines go before the folders, as an edited list would have them.
{ grep -v '^<DIR>' "$list"; cat "$work/extra"; grep '^<DIR>' "$list"; } > "$work/list.new"
cp "$work/list.new" "$list"

# Under another name it removes without asking.
"$work/remove-now" 2>/dev/null || fail "uninstall run"
leftover=$(find "$prefix" -mindepth 1)
[ -z "$leftover" ] || fail "left in the prefix: $leftover"
[ -d "$prefix" ] || fail "the prefix itself was removed"
[ -f "$work/outside/victim" ] && [ -f "$work/outside/folder/inner" ] || fail "a file outside was removed"
[ -f /etc/passwd ] || fail "/etc/passwd"
[ ! -e "$XDG_DATA_HOME/applications/clipwright.desktop" ] || fail "user desktop entry left"
[ -f "$XDG_DATA_HOME/applications/other.desktop" ] || fail "another user entry removed"
echo "install round trip passed"
