#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install build --prefix <tmp>/usr`, and
# checks what a user's system would get: the program, its tool links, the menu entry, the
# file-manager actions, the icons and the metainfo. Then the installed program, started from
# there under Xvfb, converts a picture with /auto once Start is clicked, and no longer does so
# once its tool links are gone. Last, uninstalling leaves no file behind.
#
#     install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

work=$(mktemp -d)
manifest="$build/install_manifest.txt"
# An install writes the build's manifest; keep the user's own install's manifest intact.
if [ -f "$manifest" ]; then
    cp -p "$manifest" "$work/manifest.saved"
fi
cleanup() {
    if [ -f "$work/manifest.saved" ]; then
        cp -p "$work/manifest.saved" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The targets every file manager's menu offers: all the formats a conversion writes, as the one
# table of them lists them.
# Each of its rows starts with "{Id, "NAME"".
mapfile -t formats < <(grep -oE '^ *\{[A-Za-z]+, *"[A-Z0-9]+"' "$source/convert/formats/TargetFormat.cpp" |
    cut -d'"' -f2)
[ "${#formats[@]}" -gt 0 ] || { echo "FAIL: no target formats read from TargetFormat.cpp" >&2; exit 1; }
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix="$work/root/usr"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# --- the tree ---
app=com.vantorel.Pictrail
expected_files=(
    bin/pictrail
    share/applications/$app.desktop
    share/metainfo/$app.metainfo.xml
    share/icons/hicolor/scalable/apps/$app.svg
    share/kio/servicemenus/$app.convert.desktop
    share/pictrail/thunar/pictrail-actions.xml
    share/pictrail/thunar/add-actions.sh
)
for format in "${formats[@]}"; do
    lower=$(echo "$format" | tr '[:upper:]' '[:lower:]')
    expected_files+=("share/nemo/actions/pictrail-convert-$lower.nemo_action")
    expected_files+=("share/pictrail/nautilus/Convert with Pictrail/$format")
done
for size in 48 128 256; do
    expected_files+=("share/icons/hicolor/${size}x$size/apps/$app.png")
done
# The command-line program is installed beside the window's once the build has it, with its
# manual page and its completions for bash, zsh and fish.
if [ -x "$build/bin/pictrail-cli" ]; then
    expected_files+=(bin/pictrail-cli share/man/man1/pictrail-cli.1
        share/bash-completion/completions/pictrail-cli
        share/zsh/vendor-completions/_pictrail-cli
        share/fish/vendor_completions.d/pictrail-cli.fish)
fi
# The fast engine's worker goes beside the programs that start it.
if [ -x "$build/bin/pictrail-worker" ]; then
    expected_files+=(bin/pictrail-worker)
fi
for file in "${expected_files[@]}"; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/pictrail share/pictrail/thunar/add-actions.sh \
    "share/pictrail/nautilus/Convert with Pictrail/PNG"; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done
# Nothing else: every installed file or link is one of the expected ones or a tool link.
while IFS= read -r -d '' path; do
    relative=${path#"$prefix"/}
    case " ${expected_files[*]} " in
    *" $relative "*) ;;
    *) [[ $relative == lib/pictrail/vendor/* ]] || fail "unexpected $relative" ;;
    esac
done < <(find "$prefix" \( -type f -o -type l \) -print0)

vendor="$prefix/lib/pictrail/vendor"
for tool in magick cjpeg gs avifenc cjxl djxl jpegtran; do
    link="$vendor/$tool"
    if [ ! -L "$link" ]; then
        fail "lib/pictrail/vendor/$tool is not a link"
        continue
    fi
    target=$(readlink "$link")
    [[ $target == /* ]] || fail "lib/pictrail/vendor/$tool points at a relative path: $target"
    [ -x "$target" ] || fail "lib/pictrail/vendor/$tool points at no program: $target"
done

# The icons have the sizes their folders say.
for size in 48 128 256; do
    got=$("$vendor/magick" "$prefix/share/icons/hicolor/${size}x$size/apps/$app.png" \
        -format '%m %wx%h' info:)
    [ "$got" = "PNG ${size}x$size" ] || fail "the $size px icon is $got"
done

# The menu entry starts the installed program's name and names the window's class.
grep -qx 'Exec=pictrail --add %F' "$prefix/share/applications/$app.desktop" ||
    fail "the desktop entry does not run pictrail --add %F"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$app.desktop")
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"

# --- the manual page and the completions say what the program's --help says ---
# The installed command line finds its worker: a file converts on the fast engine.
if [ -x "$prefix/bin/pictrail-cli" ] && [ -x "$prefix/bin/pictrail-worker" ]; then
    "$prefix/lib/pictrail/vendor/magick" -size 16x8 gradient:red-blue "$work/fast.png"
    fast=$(XDG_CACHE_HOME="$work/cache" "$prefix/bin/pictrail-cli" --engine fast --json -f webp \
        -o "$work/fast" "$work/fast.png")
    grep -q '"engine":"fast"' <<<"$fast" || fail "the installed fast engine did not convert: $fast"
fi
if [ -x "$prefix/bin/pictrail-cli" ]; then
    help=$("$prefix/bin/pictrail-cli" --help)
    # Every long option of the help, and the values of --format and --metadata as it lists them.
    options=$(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)
    help_formats=$(sed -n 's/.*--format <FMT> *//p' <<<"$help" | grep -oE '\b[A-Z]{3,4}\b' | sort)
    policies=$(grep -oE "'(keep|no-location|strip)'" <<<"$help" | tr -d "'" | sort -u)
    [ "$(wc -l <<<"$help_formats")" = 7 ] || fail "the help lists these formats: $help_formats"
    man_page="$prefix/share/man/man1/pictrail-cli.1"
    if [ -f "$man_page" ]; then
        grep -q '^\.SH SYNOPSIS' "$man_page" || fail "the manual page has no synopsis"
        for option in $options; do
            grep -qF -- "${option//-/\\-}" "$man_page" || fail "the manual page lacks $option"
        done
        if command -v man >/dev/null; then
            man -l "$man_page" 2>/dev/null | grep -q 'EXAMPLES' || fail "the manual page does not render"
        fi
    fi
    completion="$prefix/share/bash-completion/completions/pictrail-cli"
    # What bash offers after the given words, one a line, sorted.
    offered() {
        bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            _pictrail_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort -u
    }
    [ "$(offered pictrail-cli --format '')" = "$help_formats" ] ||
        fail "bash completes --format with: $(offered pictrail-cli --format '' | tr '\n' ' ')"
    [ "$(offered pictrail-cli -f w)" = WEBP ] || fail "bash completes -f w with: $(offered pictrail-cli -f w)"
    [ "$(offered pictrail-cli --metadata '')" = "$policies" ] ||
        fail "bash completes --metadata with: $(offered pictrail-cli --metadata '' | tr '\n' ' ')"
    [ "$(offered pictrail-cli --)" = "$options" ] ||
        fail "bash offers other options than the help: $(diff <(offered pictrail-cli --) - <<<"$options" | tr '\n' ' ')"
    for file in share/zsh/vendor-completions/_pictrail-cli share/fish/vendor_completions.d/pictrail-cli.fish; do
        for option in $options; do
            grep -qE -- "(${option}|-l ${option#--})\b" "$prefix/$file" || fail "$file lacks $option"
        done
        for value in $help_formats $policies; do
            grep -qw -- "$value" "$prefix/$file" || fail "$file does not offer $value"
        done
    done
    if command -v zsh >/dev/null; then
        zsh -n "$prefix/share/zsh/vendor-completions/_pictrail-cli" || fail "the zsh completion does not parse"
    fi
    if command -v fish >/dev/null; then
        fish -n "$prefix/share/fish/vendor_completions.d/pictrail-cli.fish" ||
            fail "the fish completion does not parse"
    fi
fi

# --- every action runs pictrail /auto FORMAT on the selection ---
for format in "${formats[@]}"; do
    lower=$(echo "$format" | tr '[:upper:]' '[:lower:]')
    grep -qx "Exec=pictrail /auto $format %F" "$prefix/share/kio/servicemenus/$app.convert.desktop" ||
        fail "the Dolphin menu has no $format action"
    grep -q "^Actions=.*\b$lower;" "$prefix/share/kio/servicemenus/$app.convert.desktop" ||
        fail "the Dolphin menu does not list its $format action"
    grep -qx "Exec=pictrail /auto $format %F" \
        "$prefix/share/nemo/actions/pictrail-convert-$lower.nemo_action" ||
        fail "the Nemo $format action runs something else"
done
# Nautilus runs a script with the selected names as its arguments: they reach the program as
# they are, one argument each, whatever characters they hold.
mkdir -p "$work/stub"
printf '#!/bin/sh\nfor arg in "$@"; do printf "%%s\\n" "$arg"; done >"%s"\n' "$work/stub.args" \
    >"$work/stub/pictrail"
chmod +x "$work/stub/pictrail"
PATH="$work/stub:$PATH" "$prefix/share/pictrail/nautilus/Convert with Pictrail/GIF" \
    'a b.jpg' '-rf' '$(x);y' 'folder/'
printf '%s\n' /auto GIF 'a b.jpg' '-rf' '$(x);y' 'folder/' >"$work/stub.expected"
cmp -s "$work/stub.args" "$work/stub.expected" ||
    fail "the Nautilus script passed: $(tr '\n' '|' <"$work/stub.args")"

# --- Thunar's per-user set-up adds one action per target once and keeps the user's own ---
config="$work/config"
mkdir -p "$config/Thunar"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n<action>\n\t<name>Mine</name>\n</action>\n</actions>\n' \
    >"$config/Thunar/uca.xml"
for run in 1 2; do
    XDG_CONFIG_HOME="$config" sh "$prefix/share/pictrail/thunar/add-actions.sh" >/dev/null
done
[ "$(grep -c '<action>' "$config/Thunar/uca.xml")" = $((${#formats[@]} + 1)) ] ||
    fail "uca.xml does not hold one action per target and the user's own"
grep -q '<name>Mine</name>' "$config/Thunar/uca.xml" || fail "uca.xml lost the user's action"
[ "$(tail -n 1 "$config/Thunar/uca.xml")" = '</actions>' ] || fail "uca.xml does not end in </actions>"
for format in "${formats[@]}"; do
    grep -q "pictrail /auto $format %F" "$config/Thunar/uca.xml" || fail "uca.xml has no $format action"
done
# A user who set up an older Pictrail, with fewer targets, gets the missing ones and no doubles.
awk '/<action>/ { block = $0 "\n"; held = 1; next }
     held { block = block $0 "\n" }
     held && /<\/action>/ { held = 0; if (block !~ /convert-avif/) printf "%s", block; next }
     !held { print }' "$config/Thunar/uca.xml" >"$config/Thunar/older.xml"
mv "$config/Thunar/older.xml" "$config/Thunar/uca.xml"
grep -q 'pictrail /auto AVIF %F' "$config/Thunar/uca.xml" && fail "the older uca.xml still has AVIF"
XDG_CONFIG_HOME="$config" sh "$prefix/share/pictrail/thunar/add-actions.sh" >/dev/null
[ "$(grep -c '<action>' "$config/Thunar/uca.xml")" = $((${#formats[@]} + 1)) ] ||
    fail "after an older set-up, uca.xml does not hold one action per target and the user's own"
grep -q 'pictrail /auto AVIF %F' "$config/Thunar/uca.xml" || fail "the older uca.xml got no AVIF"

# --- the installed program converts with its installed tools ---
pictures="$work/pictures"
mkdir -p "$pictures"
"$vendor/magick" -size 8x6 xc:red "$pictures/red.jpg"

# Starts the installed program with /auto PNG under Xvfb, clicks Start and waits until it has
# closed its window. The Start button's centre is at (360, 436) in the fixed 429 x 483 window:
# the summary line under the list, which counts the listed files before a run, takes 17 pixels.
cat >"$work/auto.sh" <<'SCRIPT'
set -u
"$PICTRAIL" /auto PNG "$PICTURE" &
pid=$!
window=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --class "^$WM_CLASS\$" |
    head -n 1)
if [ -z "$window" ]; then
    echo "no visible window of class $WM_CLASS" >&2
    kill "$pid"
    exit 1
fi
sleep 0.5
xdotool mousemove --window "$window" 360 415 click 1
# A run that did not convert everything keeps the window open with its reasons; its Start
# button then closes it. Without tools the run fails at once, so a few seconds are plenty. The
# summary line stays, now with the run's counts, so the button stands where it stood.
if [ -n "${CLOSE_AFTER_FAILURE:-}" ]; then
    sleep 5
    kill -0 "$pid" 2>/dev/null && xdotool mousemove --window "$window" 360 415 click 1
fi
for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not close after its run" >&2
    kill "$pid"
    exit 1
fi
wait "$pid"
SCRIPT
run_auto() {
    env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
        XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 \
        QT_QPA_PLATFORM=xcb PICTRAIL="$prefix/bin/pictrail" PICTURE="$pictures/red.jpg" \
        WM_CLASS="$wm_class" CLOSE_AFTER_FAILURE="${1:-}" \
        xvfb-run -a -s '-screen 0 1024x768x24' bash "$work/auto.sh"
}
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"

if run_auto; then
    if [ -f "$pictures/red.png" ]; then
        got=$("$vendor/magick" "$pictures/red.png" -format '%m %wx%h' info:)
        [ "$got" = "PNG 8x6" ] || fail "the installed program wrote $got"
    else
        fail "the installed program wrote no red.png: $(ls "$pictures")"
    fi
else
    fail "the installed program's /auto run did not finish"
fi

# Without the links nothing converts: the program used the installed tools, nothing else.
rm -f "$pictures/red.png"
mv "$vendor" "$vendor.away"
run_auto close-after-failure || fail "the /auto run without tool links did not finish"
[ ! -e "$pictures/red.png" ] || fail "a conversion without tool links wrote red.png"
mv "$vendor.away" "$vendor"

# --- uninstalling leaves no file, no link and no folder of Pictrail's behind ---
cmake -DPICTRAIL_MANIFEST="$manifest" -P "$source/packaging/Uninstall.cmake" >"$work/uninstall.log"
left=$(find "$work/root" \( -type f -o -type l -o -path '*pictrail*' \) -print)
[ -z "$left" ] || fail "left after uninstalling: $left"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install, conversion from the installed program and uninstall: all checks passed"
