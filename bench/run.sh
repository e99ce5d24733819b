#!/usr/bin/env bash
# Measures tarvolex as a whole process, side by side with its yardsticks, on large generated
# dictionaries, and runs the micro-benchmarks.
#
#   bench/run.sh            the table below for a SIZE_MB and a GROWTH times larger corpus, then
#                           the micro-benchmarks
#   bench/run.sh --table    the table only
#   bench/run.sh --micro    the micro-benchmarks only
#   bench/run.sh --stress   one conversion of a STRESS_MB corpus with the rule file: its time and
#                           peak memory next to those of a small one (memory must not grow)
#   bench/run.sh --long-line  one line of LINE_MB with no rules through a Qt 6 build, which holds
#                           texts past Qt 5's limit of 1 GiB: its time, peak memory and bytes,
#                           and what the Qt 5 build and a regular expression rule say instead
#   bench/run.sh --card     the peak memory of converting one card of many headwords on one
#                           thread and on worker threads: 2,000 and 20,000 headwords sharing a
#                           body of CARD_KB, and of TILDE_CARD_KB with "~" in each body line
#   bench/run.sh --check    the tool and the Perl conversion on small inputs with every bundled
#                           rule file and with each rule of bench/regexp-cases.txt alone, in
#                           each rule set: their outputs must be the same bytes
#
# The table gives, for every command, the median of RUNS runs, the rate, its time as a multiple
# of the line-copy floor (sed appending a CR to every line) and of the Perl conversion with the
# same rules, and its peak resident memory. The tool's output is compared byte for byte with the
# Perl conversion's, with the rule file and with no rules; a difference stops the run. tool-html
# converts with the HTML preset, examples/html.cfg, beside it. With DICTIONARY set to a real
# dictionary (such as the Wiktionary's en-ru, UTF-16 in dictzip), the table ends with the tool's
# rows on it, with no rules and with each preset, its size and rate counted as it is stored.
#
# Environment: SIZE_MB (200), GROWTH (4), RUNS (5), STRESS_MB (2048), LINE_MB (3072), CARD_KB
# (128), TILDE_CARD_KB (16), RULES (the bundled rule file), DICTIONARY (none), BUILD_DIR
# (build-bench; corpora and outputs go there too; the Qt 6 build goes to BUILD_DIR-qt6). A quick
# try:
#   SIZE_MB=20 RUNS=1 bench/run.sh --table
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:---all}
case $mode in
  --all|--table|--micro|--stress|--long-line|--card|--check) ;;
  *) echo "usage: bench/run.sh [--table|--micro|--stress|--long-line|--card|--check]"; exit 1 ;;
esac
sizeMb=${SIZE_MB:-200}
growth=${GROWTH:-4}
runs=${RUNS:-5}
stressMb=${STRESS_MB:-2048}
lineMb=${LINE_MB:-3072}
cardKb=${CARD_KB:-128}
tildeCardKb=${TILDE_CARD_KB:-16}
rules=${RULES:-examples/tarvolex.cfg}
dictionary=${DICTIONARY:-}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh libbenchmark-dev hyperfine time perl util-linux
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVOLEX_BENCH=ON -DTARVOLEX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarvolex tarvolex_bench
tool=$build/tarvolex
reference=bench/tarvolex-ref.pl
emptyRules=$build/empty.cfg
echo '{}' >"$emptyRules"

# The corpus of `size` MiB, made again only when the generator has changed since.
corpus() {
  local size=$1 path=$build/corpus-$1.dsl
  if [ ! -s "$path" ] || [ bench/make-corpus.pl -nt "$path" ]; then
    echo "Generating $path" >&2
    perl bench/make-corpus.pl "$size" "$path"
  fi
  echo "$path"
}

# The commands of the table, by name; each reads $input and writes $build/out-<name>.
declare -A commands
allCommandNames=(sed-floor tool-empty perl-empty tool-rules perl-rules tool-html)
commandNames=("${allCommandNames[@]}")
setCommands() {
  local input=$1
  commands[sed-floor]="LC_ALL=C sed 's/\$/\\r/' '$input' >'$build/out-sed-floor'"
  commands[tool-empty]="'$tool' '$input' '$build/out-tool-empty' '$emptyRules' >/dev/null"
  commands[perl-empty]="perl '$reference' '$input' '$build/out-perl-empty' '$emptyRules' >/dev/null"
  commands[tool-rules]="'$tool' '$input' '$build/out-tool-rules' '$rules' >/dev/null"
  commands[perl-rules]="perl '$reference' --first-match '$input' '$build/out-perl-rules' '$rules' >/dev/null"
  commands[tool-html]="'$tool' '$input' '$build/out-tool-html' examples/html.cfg >/dev/null"
}

# Peak resident memory of one run of a shell command, in KiB; the run must succeed.
peakKib() {
  local log=$build/time.log
  if ! /usr/bin/time -v -o "$log" bash -c "$1"; then
    echo "FAILED: $1" >&2
    exit 1
  fi
  sed -n 's/^\tMaximum resident set size (kbytes): //p' "$log"
}

sameOutput() {
  if ! cmp "$build/out-$1" "$build/out-$2"; then
    echo "MISMATCH: $1 and $2 wrote different bytes ($build/out-$1, $build/out-$2)" >&2
    exit 1
  fi
}

declare -A medians peaks
# Median seconds of each command, measured in turn, run after run.
timeCommands() {
  local name
  if command -v hyperfine >/dev/null; then
    local names=() list=()
    for name in "${commandNames[@]}"; do
      names+=(--command-name "$name")
      list+=("${commands[$name]}")
    done
    hyperfine --style basic --runs "$runs" --export-json "$build/times.json" "${names[@]}" "${list[@]}" >&2
    while read -r name median; do
      medians[$name]=$median
    done < <(perl -MJSON::PP -0777 -ne 'print "$_->{command} $_->{median}\n" for @{decode_json($_)->{results}}' \
               "$build/times.json")
  else
    declare -A samples
    local run seconds
    for ((run = 1; run <= runs; ++run)); do
      for name in "${commandNames[@]}"; do
        /usr/bin/time -f %e -o "$build/time.log" bash -c "${commands[$name]}"
        samples[$name]+="$(cat "$build/time.log") "
      done
    done
    for name in "${commandNames[@]}"; do
      medians[$name]=$(printf '%s\n' ${samples[$name]} | sort -g |
                       awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    done
  fi
}

table=()
measureCorpus() {
  local input=$1 name bytes
  bytes=$(stat -c %s "$input")
  setCommands "$input"
  echo "== $input: checking outputs and peak memory" >&2
  for name in "${commandNames[@]}"; do
    peaks[$name]=$(peakKib "${commands[$name]}")
  done
  if [[ " ${commandNames[*]} " == *" perl-empty "* ]]; then
    sameOutput tool-empty perl-empty
    sameOutput tool-rules perl-rules
  fi
  echo "== $input: timing, $runs run(s) each" >&2
  timeCommands
  for name in "${commandNames[@]}"; do
    local perlName=${name/tool-/perl-}
    table+=("$(awk -v mib="$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }')" -v b="$bytes" \
      -v name="$name" -v t="${medians[$name]}" -v floor="${medians[sed-floor]}" \
      -v perl="${medians[$perlName]:-}" -v isTool="$([ "$perlName" != "$name" ] && echo 1)" \
      -v kib="${peaks[$name]}" 'BEGIN {
        ratio = isTool && perl != "" ? sprintf("%.2f", t / perl) : "-"
        xfloor = floor != "" ? sprintf("%.2f", t / floor) : "-"
        printf "| %6d | %-10s | %9.2f | %8.1f | %8s | %7s | %8.1f |\n",
               mib, name, t, b / 1048576 / t, xfloor, ratio, kib / 1024 }')")
  done
  rm -f "$build"/out-*
}

printTable() {
  echo
  echo "Rules: $rules; tool-* is tarvolex, perl-* is $reference, sed-floor is LC_ALL=C sed 's/\$/\\r/'."
  echo "Median of $runs run(s); x floor and x Perl are time ratios (lower is faster)."
  echo
  echo "| MiB    | command    | median s  | MiB/s    | x floor  | x Perl  | peak MiB |"
  echo "|--------|------------|-----------|----------|----------|---------|----------|"
  printf '%s\n' "${table[@]}"
}

runTable() {
  measureCorpus "$(corpus "$sizeMb")"
  measureCorpus "$(corpus $((sizeMb * growth)))"
  if [ -n "$dictionary" ]; then
    # The Perl conversion reads no dictzip nor UTF-16, and the floor would copy compressed bytes.
    commandNames=(tool-empty tool-rules tool-html)
    unset 'medians[sed-floor]' 'medians[perl-empty]' 'medians[perl-rules]'
    measureCorpus "$dictionary"
    commandNames=("${allCommandNames[@]}")
  fi
  printTable
}

runMicro() {
  "$build/bench/tarvolex_bench"
}

runStress() {
  local small large
  small=$(corpus 20)
  large=$(corpus "$stressMb")
  echo "== Stress: $large with $rules" >&2
  local smallKib largeKib start end
  smallKib=$(peakKib "'$tool' '$small' '$build/out-stress' '$rules' >/dev/null")
  start=$(date +%s.%N)
  largeKib=$(peakKib "'$tool' '$large' '$build/out-stress' '$rules' >/dev/null")
  end=$(date +%s.%N)
  rm -f "$build/out-stress"
  awk -v s="$smallKib" -v l="$largeKib" -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
      -v mib="$stressMb" 'BEGIN {
    printf "\n20 MiB corpus: peak %.1f MiB\n%d MiB corpus: peak %.1f MiB, %.1f s, %.1f MiB/s\n", s / 1024, mib, l / 1024, t, mib / t }'
  if [ "$largeKib" -gt $((smallKib + 8192)) ]; then
    echo "MEMORY GROWS: the large corpus took $(((largeKib - smallKib) / 1024)) MiB more at its peak" >&2
    exit 1
  fi
}

runLongLine() {
  local qt6Build=$build-qt6 input=$build/long-line.dsl output=$build/out-long-line
  cmake -S . -B "$qt6Build" -DCMAKE_BUILD_TYPE=Release -DTARVOLEX_QT=6 -DTARVOLEX_TESTS=OFF >/dev/null
  cmake --build "$qt6Build" -j"$(nproc)" --target tarvolex
  local bytes=$((lineMb * 1024 * 1024))
  longLine() { head -c "$bytes" /dev/zero | tr '\0' a; }
  { printf '#NAME "long"\nheadword\n\t'; longLine; printf '\nnext\n'; } >"$input"
  echo "== One line of $lineMb MiB, no rules, Qt 6 build" >&2
  local start end kib
  start=$(date +%s.%N)
  kib=$(peakKib "'$qt6Build/tarvolex' '$input' '$output' '$emptyRules' >/dev/null")
  end=$(date +%s.%N)
  if ! { printf 'headword  \t'; longLine; printf '\r\nnext  \r\n'; } | cmp - "$output"; then
    echo "WRONG OUTPUT: $output" >&2
    exit 1
  fi
  rm -f "$output"
  awk -v k="$kib" -v mib="$lineMb" -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 'BEGIN {
    printf "\nQt 6: %d MiB line converted, the bytes checked: %.1f s, peak %.1f MiB (%.2f x the line)\n",
      mib, t, k / 1024, k / 1024 / mib }'
  echo "Qt 5: $("$tool" "$input" "$output" "$emptyRules")"
  echo '{"dsl_translation_line_replace": [["a+", "b", "regexp"]]}' >"$build/long-line.cfg"
  echo "Qt 6, a regular expression rule: $("$qt6Build/tarvolex" "$input" "$output" "$build/long-line.cfg")"
  rm -f "$input" "$output"
}

# One card of many headwords makes an entry line of the whole body for each: memory must hold the
# card, not its output, on one thread (taskset -c 0 leaves the tool one processor, so that it
# converts on one thread of its own) as on worker threads.
runCard() {
  local headwords tilde input bodyKb oneKib workersKib outMb
  local rows=()
  for tilde in 0 1; do
    bodyKb=$([ "$tilde" = 1 ] && echo "$tildeCardKb" || echo "$cardKb")
    for headwords in 2000 20000; do
      input=$build/card-$headwords-$tilde.dsl
      perl bench/make-card.pl "$headwords" "$bodyKb" "$tilde" "$input"
      echo "== $input: $headwords headwords, a body of $bodyKb KB$([ "$tilde" = 1 ] && echo ' with ~')" >&2
      oneKib=$(peakKib "taskset -c 0 '$tool' '$input' '$build/out-card-one' '$rules' >/dev/null")
      workersKib=$(peakKib "'$tool' '$input' '$build/out-card-workers' '$rules' >/dev/null")
      sameOutput card-one card-workers
      outMb=$(awk -v b="$(stat -c %s "$build/out-card-one")" 'BEGIN { printf "%.0f", b / 1048576 }')
      rows+=("$(awk -v h="$headwords" -v t="$([ "$tilde" = 1 ] && echo yes || echo no)" \
        -v kb="$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.0f", b / 1024 }')" -v out="$outMb" \
        -v one="$oneKib" -v w="$workersKib" 'BEGIN {
          printf "| %9d | %3s | %9d | %9d | %14.1f | %10.1f | %6.2f |\n", h, t, kb, out, one / 1024, w / 1024, w / one }')")
      rm -f "$build"/out-card-* "$input"
    done
  done
  echo
  echo "Rules: $rules; peak memory from /usr/bin/time -v; one thread: taskset -c 0."
  echo
  echo "| headwords | ~   | source KB | output MB | one thread MiB | workers MiB | ratio  |"
  echo "|-----------|-----|-----------|-----------|----------------|-------------|--------|"
  printf '%s\n' "${rows[@]}"
}

# Both conversions of `input` with `ruleFile`; true when they wrote the same bytes.
convertBoth() {
  local input=$1 ruleFile=$2
  "$tool" "$input" "$build/out-check-tool" "$ruleFile" >/dev/null &&
    perl "$reference" "$input" "$build/out-check-perl" "$ruleFile" >/dev/null &&
    cmp -s "$build/out-check-tool" "$build/out-check-perl"
}

runCheck() {
  local input=$build/check.dsl failures=0 ruleFile rule key
  # The sample, some generated entries and lines at the edges of the line reading: a byte order
  # mark, a translation line before the first headword, NUL bytes, a lone CR, directives, a
  # last line without a line end.
  { printf '\xEF\xBB\xBF\t[m1]before any headword[/m]\r\n'
    cat examples/sample.dsl
    head -c 300000 "$(corpus 2)"
    printf 'x\r\n\tab\0cd [b]q[/b]\r\n\0z\n\tyy\n#c\n\r\n\r\r\n  sp  aces  \n\tlast' ; } >"$input"
  for ruleFile in "$emptyRules" examples/*.cfg; do
    if ! convertBoth "$input" "$ruleFile"; then
      echo "MISMATCH with $ruleFile" >&2
      failures=$((failures + 1))
    fi
  done
  while IFS= read -r rule; do
    for key in word_part_replace dsl_translation_line_replace translation_part_replace; do
      printf '{"%s": [%s]}' "$key" "$rule" >"$build/check.cfg"
      if ! convertBoth "$input" "$build/check.cfg"; then
        echo "MISMATCH with $rule in \"$key\"" >&2
        failures=$((failures + 1))
      fi
    done
  done <bench/regexp-cases.txt
  rm -f "$build"/out-check-*
  if [ "$failures" -ne 0 ]; then
    echo "$failures MISMATCH(ES)" >&2
    exit 1
  fi
  echo "The tool and $reference wrote the same bytes in every case."
}

case $mode in
  --check) runCheck ;;
  --all) runTable; runMicro ;;
  --table) runTable ;;
  --micro) runMicro ;;
  --stress) runStress ;;
  --long-line) runLongLine ;;
  --card) runCard ;;
esac
