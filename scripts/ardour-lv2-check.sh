#!/usr/bin/env bash
# Developer check: Ardour 7 (Debian's), run headless with its Lua session tool on a JACK server
# with the dummy driver, finds MORVA.lv2 in ~/.lv2 of a home of its own, loads it on a MIDI track
# of a new session and saves the session, which stores MORVA's own state document through LV2's
# state interface. Usage: scripts/ardour-lv2-check.sh [BUILD-DIR] (default build/ci)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
morva_install_packages ardour jackd2

BUILD="${1:-$MORVA_ROOT/build/ci}"
BUNDLE="$BUILD/MORVA_artefacts/Release/LV2/MORVA.lv2"
[ -f "$BUNDLE/manifest.ttl" ] || { echo "no LV2 bundle at $BUNDLE (build MORVA_LV2 first)"; exit 1; }
URI="$(sed -n 's/^<\([^>]*\)>.*/\1/p' "$BUNDLE/manifest.ttl" | head -1)"
[ -n "$URI" ] || URI="$(grep -o '<https\?://[^>]*>' "$BUNDLE/manifest.ttl" | head -1 | tr -d '<>')"

WORK="$(mktemp -d)"
JACK_PID=""
cleanup() { [ -n "$JACK_PID" ] && kill "$JACK_PID" 2>/dev/null || true; [ -n "${MORVA_KEEP:-}" ] || rm -rf "$WORK"; }
trap cleanup EXIT
export HOME="$WORK/home"
mkdir -p "$HOME/.lv2"
cp -r "$BUNDLE" "$HOME/.lv2/"
unset LV2_PATH

# A JACK server of our own, with no sound card.
export JACK_DEFAULT_SERVER="morva-ardour-check-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$WORK/jack.log" 2>&1 &
JACK_PID=$!
sleep 2

cat >"$WORK/check.lua" <<LUA
AudioEngine:set_backend ("JACK", "", "")
local s = create_session ("$WORK/session", "session", 48000)
assert (s, "no session")
local found = false
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  if p.type == ARDOUR.PluginType.LV2 and p.unique_id == "$URI" then
    found = true
    print ("ardour sees: " .. p.name .. " (" .. p.unique_id .. ")")
  end
end
assert (found, "Ardour does not list $URI")
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
    ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil,
    1, "MORVA", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "$URI", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour cannot instantiate $URI")
assert (track:add_processor_by_index (plugin, 0, nil, true), "Ardour cannot insert MORVA")
print ("ardour loads: " .. plugin:display_name () .. " on track " .. track:name ())
Session:save_state ("", false, false, false, false, false)
LUA
status=0
timeout 300 ardour7-lua "$WORK/check.lua" >"$WORK/ardour.log" 2>&1 || status=$?
grep -E "^ardour (sees|loads)|assert|error" "$WORK/ardour.log" || true
[ "$status" -eq 0 ] || { echo "Ardour ended with status $status"; tail -30 "$WORK/ardour.log"; exit 1; }
grep -q "^ardour loads:" "$WORK/ardour.log" || { echo "Ardour did not load MORVA.lv2"; tail -30 "$WORK/ardour.log"; exit 1; }
grep -rqs "StateString" "$WORK/session" || { echo "the saved session holds no MORVA state"; exit 1; }
echo "Ardour 7 sees and loads MORVA.lv2, and saves its state with the session"
