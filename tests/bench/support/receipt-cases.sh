# shellcheck shell=bash
# Sourced by a benchmark of many receipts, with its cases in CASES ("<files> <bytes each>" each) and
# a scratch folder in $files: QUILVO_BENCH_CASES ("<files>:<bytes> …") replaces the cases, and each
# case gets a folder $files/<files> of that many random files beleg-<n>.pdf.
[ -z "${QUILVO_BENCH_CASES:-}" ] || read -ra CASES <<<"$QUILVO_BENCH_CASES"
CASES=("${CASES[@]/:/ }")
for c in "${CASES[@]}"; do
  read -r count size <<<"$c"
  mkdir -p "$files/$count"
  for n in $(seq "$count"); do head -c "$size" /dev/urandom > "$files/$count/beleg-$n.pdf"; done
done

# median, lowest and highest of the arguments
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; print m, a[1], a[NR]}'; }
