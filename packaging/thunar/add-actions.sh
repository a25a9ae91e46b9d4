#!/bin/sh
# Adds Pictrail's "Convert to FORMAT with Pictrail" actions to the Thunar custom actions of the
# user who runs it. Run it once; a second run finds them there and changes nothing. Thunar reads
# the file when it starts: quit it with "thunar -q" afterwards.
set -eu

actions="$(dirname "$0")/pictrail-actions.xml"
uca="${XDG_CONFIG_HOME:-$HOME/.config}/Thunar/uca.xml"

if [ ! -r "$actions" ]; then
    echo "add-actions.sh: $actions is missing" >&2
    exit 1
fi
mkdir -p "$(dirname "$uca")"
if [ ! -e "$uca" ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n</actions>\n' >"$uca"
fi
if grep -q '<unique-id>com\.vantorel\.Pictrail\.' "$uca"; then
    echo "Pictrail's actions are already in $uca"
    exit 0
fi
if ! grep -q '</actions>' "$uca"; then
    echo "add-actions.sh: $uca has no </actions>; left unchanged" >&2
    exit 1
fi

# The actions go in front of the last </actions>; everything else stays as it was.
new="$uca.pictrail-new"
awk -v actions="$actions" '
    NR == FNR { if (index($0, "</actions>")) last = FNR; next }
    FNR == last {
        at = index($0, "</actions>")
        if (at > 1) print substr($0, 1, at - 1)
        while ((getline line < actions) > 0) print line
        print substr($0, at)
        next
    }
    { print }
' "$uca" "$uca" >"$new"
# Written through the old file, so a linked uca.xml stays linked and keeps its permissions.
cat "$new" >"$uca"
rm -f "$new"
echo "Added Pictrail's actions to $uca; restart Thunar (thunar -q) to see them"
