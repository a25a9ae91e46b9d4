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
if ! grep -q '</actions>' "$uca"; then
    echo "add-actions.sh: $uca has no </actions>; left unchanged" >&2
    exit 1
fi

# Only the actions the file does not hold yet (by their unique ids): a user who set up an older
# Pictrail, with fewer targets, gets the new ones, and nobody gets one twice.
missing="$uca.pictrail-missing"
awk -v uca="$uca" '
    BEGIN { while ((getline line < uca) > 0) have = have line "\n" }
    /<action>/ { block = ""; id = ""; held = 1 }
    held { block = block $0 "\n" }
    /<unique-id>/ { id = $0; sub(/.*<unique-id>/, "", id); sub(/<\/unique-id>.*/, "", id) }
    held && /<\/action>/ {
        held = 0
        if (!index(have, "<unique-id>" id "</unique-id>")) printf "%s", block
    }
' "$actions" >"$missing"
if [ ! -s "$missing" ]; then
    rm -f "$missing"
    echo "Pictrail's actions are already in $uca"
    exit 0
fi

# The actions go in front of the last </actions>; everything else stays as it was.
new="$uca.pictrail-new"
awk -v missing="$missing" '
    NR == FNR { if (index($0, "</actions>")) last = FNR; next }
    FNR == last {
        at = index($0, "</actions>")
        if (at > 1) print substr($0, 1, at - 1)
        while ((getline line < missing) > 0) print line
        print substr($0, at)
        next
    }
    { print }
' "$uca" "$uca" >"$new"
# Written through the old file, so a linked uca.xml stays linked and keeps its permissions.
cat "$new" >"$uca"
rm -f "$new" "$missing"
echo "Added Pictrail's actions to $uca; restart Thunar (thunar -q) to see them"
