#!/usr/bin/env bash
# The receiver on a simulated broadcast (`make demo` runs `tools/demo.sh build`).
#
# Prepares ./demo: the default Comm.DAT and filedat.DAT, the directories they
# name, drive C: mapped there. The broadcast sender creates a pty for COM1 and
# sends a varied set of sample files down it (some of unaccepted types, some
# broken). With a terminal, Quarnel runs full screen until Esc while files
# keep arriving; without one it runs headless for one round of the samples.
# Afterwards: what was filed where, and where the logs are.
set -u

build=${1:-build}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
demo="$PWD/demo"
quarnel="$build/receiver/Quarnel"
qrsend="$build/tools/qrsend"
qrprep="$build/tools/qrprep"

missing=0
for program in "$quarnel" "$qrsend" "$qrprep"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is not built"
    missing=1
  fi
done
if [ "$missing" = 1 ]; then
  [ -x "$quarnel" ] || echo "demo: the receiver program (receiver/quarnel_main.cpp) is not in this tree yet;" \
    "the sender alone works: $qrsend --help"
  exit 1
fi

# ./demo is the demo's own: it is made afresh each time, but only if the demo made it.
if [ -e "$demo" ] && [ ! -e "$demo/.quarnel-demo" ]; then
  echo "demo: $demo exists and was not made by the demo; move it away first"
  exit 1
fi
rm -rf "$demo"
mkdir -p "$demo/samples" || exit 1
touch "$demo/.quarnel-demo"

export QUARNEL_DRIVE_C="$demo"
(cd "$demo" && "$qrprep" >/dev/null) || { echo "demo: cannot prepare $demo"; exit 1; }

# Sample files: TYPE, second code, 16-character name, size, fault.
samples="$demo/samples"
text_file() {  # name, lines
  for i in $(seq 1 "$2"); do
    printf 'Item %04d of %s: the quick brown fox jumps over the lazy dog.\r\n' "$i" "$1"
  done >"$samples/$1"
}
binary_file() {  # name, bytes
  head -c "$2" /dev/urandom >"$samples/$1"
}
text_file digest1.txt 40
binary_file mailbag1.bin 6000
binary_file fidozip.bin 8000
text_file rimepkt1.txt 60
binary_file weather.bin 5000
text_file digest2.txt 30
text_file stats.txt 15
binary_file mailbag2.bin 4000
binary_file adverts.bin 3000
text_file lowercase.txt 25
binary_file fidopkt.bin 2500
text_file rimepkt2.txt 20
list="$demo/samples.lst"
{
  printf 'NEWS\tNONE\tDAILYNEWSDIGEST1\t%s\t\n' "$samples/digest1.txt"
  printf 'MAIL\tNONE\tMAILBAG-0001.BAG\t%s\t\n' "$samples/mailbag1.bin"
  printf 'FIDO\tZIPB\tABCDFILENAME.ZIP\t%s\t\n' "$samples/fidozip.bin"
  printf 'RIME\tTEXT\t0042RIMEPKT1.ZIP\t%s\t\n' "$samples/rimepkt1.txt"
  printf 'WTHR\tNONE\tWEATHERMAP-0001\t%s\t\n' "$samples/weather.bin"
  printf 'NEWS\tNONE\tDAILYNEWSDIGEST2\t%s\tother-name\n' "$samples/digest2.txt"
  printf 'STAT\tNONE\tSTATISTICS-0001\t%s\t\n' "$samples/stats.txt"
  printf 'MAIL\tNONE\tMAILBAG-0002.BAG\t%s\ttruncated-body\n' "$samples/mailbag2.bin"
  printf 'JUNK\tNONE\tADVERTS-00000001\t%s\t\n' "$samples/adverts.bin"
  printf 'news\tZIPB\tLOWERCASETYPE.GZ\t%s\t\n' "$samples/lowercase.txt"
  printf 'FIDO\tNONE\tFIDONETPKT01.PKT\t%s\twrong-kind\n' "$samples/fidopkt.bin"
  printf 'RIME\tNONE\t0043RIMEPKT2.ZIP\t%s\tother-length\n' "$samples/rimepkt2.txt"
} >"$list"
sample_count=12

manifest="$demo/manifest.tsv"
stats="$demo/QUARNEL/quarnel.sta"
sender_pid=
stop_sender() {
  if [ -n "$sender_pid" ]; then
    kill "$sender_pid" 2>/dev/null
    wait "$sender_pid" 2>/dev/null
    sender_pid=
  fi
}
trap 'stop_sender; exit 130' INT TERM

if [ -t 0 ] && [ -t 1 ]; then
  mode=terminal
  # At the line's 19200 baud, with a pause between files, until Esc.
  "$qrsend" -o "pty:$demo/com1" --list "$list" --baud 19200 --repeat 0 --gap 1500 --noise 20-200 \
    --ready-file "$stats" --start-delay 500 --seed 1 --manifest "$manifest" 2>"$demo/sender.log" &
  sender_pid=$!
else
  mode=headless
  # One round of the samples, unpaced, then filler bytes that let the
  # receiver finish the files that arrived together.
  "$qrsend" -o "pty:$demo/com1" --list "$list" --noise 20-200 --tail 200 --tail-gap 10 \
    --ready-file "$stats" --start-delay 500 --seed 1 --manifest "$manifest" 2>"$demo/sender.log" &
  sender_pid=$!
fi
for _ in $(seq 1 100); do
  [ -L "$demo/com1" ] && break
  sleep 0.05
done
if [ ! -L "$demo/com1" ]; then
  echo "demo: the sender did not make its line:"
  cat "$demo/sender.log"
  stop_sender
  exit 1
fi

status=0
if [ "$mode" = terminal ]; then
  echo "Quarnel takes the screen now; files arrive every few seconds. Press Esc to end it."
  sleep 2
  (cd "$demo" && QUARNEL_COM1="$demo/com1" "$quarnel")
  status=$?
else
  echo "No terminal: Quarnel runs headless for $sample_count files."
  (cd "$demo" && exec env QUARNEL_COM1="$demo/com1" "$quarnel" >"$demo/quarnel.out" 2>&1) &
  quarnel_pid=$!
  # Done when the sender has sent everything and the receiver has been quiet
  # for two seconds, or after a minute at most.
  quiet=0
  last=
  for _ in $(seq 1 600); do
    kill -0 "$quarnel_pid" 2>/dev/null || break
    now=$(cat "$demo/quarnel.out" "$stats" 2>/dev/null | wc -c)
    if grep -q '^end' "$manifest" 2>/dev/null && [ "$now" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 20 ] && break
    else
      quiet=0
    fi
    last=$now
    sleep 0.1
  done
  kill -TERM "$quarnel_pid" 2>/dev/null
  wait "$quarnel_pid"
  status=$?
  echo "What Quarnel reported while it ran:"
  sed 's/^/  /' "$demo/quarnel.out"
fi
# The receiver has let go of its line, so the sender ends by itself.
for _ in $(seq 1 30); do
  kill -0 "$sender_pid" 2>/dev/null || break
  sleep 0.1
done
stop_sender

echo
echo "Quarnel ended with status $status."
sent=$(grep -c '^file' "$manifest" 2>/dev/null)
broken=$(grep '^file' "$manifest" 2>/dev/null | awk -F'\t' '$9 != "none"' | wc -l)
echo "The sender sent $sent files ($broken of them broken on purpose); its manifest is $manifest."
echo
echo "Files filed (under $demo):"
filed=0
while IFS= read -r file; do
  printf '  %-32s %8s bytes\n' "${file#"$demo"/}" "$(stat -c %s "$file")"
  filed=$((filed + 1))
done < <(find "$demo/QUARNEL" -type f ! -name quarnel.sta ! -name ferrors.dat | sort)
[ "$filed" = 0 ] && echo "  (none)"
echo
echo "Logs:"
echo "  statistics file:    $stats"
echo "  failed-files list:  $demo/QUARNEL/ferrors.dat"
if [ -s "$demo/QUARNEL/ferrors.dat" ]; then
  echo
  echo "Files lost to broken footprints (failed-files list):"
  sed 's/^/  /; s/\r$//' "$demo/QUARNEL/ferrors.dat" | tail -n 12
fi
echo
echo "Files of types not in filedat.DAT (WTHR, JUNK) are dumped: they show only on the screen."
exit 0
