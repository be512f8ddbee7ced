#!/bin/sh
# compare-e1071.sh [BUILD]: memshade-cluster against the fuzzy c-means of R's
# e1071 package (Debian r-cran-e1071, not a project dependency: install it
# for this comparison only) on 100 000 generated records of 4 columns in 5
# clusters, for seeds 1 to 6.  Prints, per seed, the whole tool run (reading
# and writing included) and cmeans' own time (the data already in memory),
# their ratio, and both objectives.
set -e
build=${1:-build}
tool=$(cd "$build" && pwd)/memshade-cluster
command -v Rscript >/dev/null || { echo "compare-e1071: Rscript not found (apt-get install r-cran-e1071)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Five blobs, each value a sum of twelve uniform numbers around its centre.
awk 'BEGIN {
  srand(2024); print "a b c d"
  for (j = 0; j < 100000; j++) {
    g = j % 5; line = ""
    for (a = 0; a < 4; a++) {
      s = 0; for (i = 0; i < 12; i++) s += rand()
      line = line (a ? " " : "") sprintf("%.6f", 3 * ((g * (a + 2)) % 5) + s - 6)
    }
    print line
  }
}' > "$dir/data.tab"
cat > "$dir/e1071.R" <<'R'
suppressMessages(library(e1071))
x <- as.matrix(read.table(commandArgs(TRUE)[1], header = TRUE))
for (s in 1:6) {
  set.seed(s)
  t <- system.time(r <- cmeans(x, 5, iter.max = 500, m = 2))[["elapsed"]]
  cat(sprintf("%d %.3f %.4f\n", s, t, r$withinerror * nrow(x)))
}
R
Rscript "$dir/e1071.R" "$dir/data.tab" > "$dir/r.txt"
printf '%-5s %12s %12s %7s %18s %18s\n' seed "e1071 (s)" "tool (s)" ratio "e1071 objective" "tool objective"
while read -r s rt robj; do
  start=$(date +%s.%N)
  "$tool" -c 5 --seed "$s" "$dir/data.tab" -o "$dir/out.cls" > "$dir/log" 2>&1
  end=$(date +%s.%N)
  obj=$(sed -n 's/.*objective \([0-9.]*\).*/\1/p' "$dir/log")
  awk -v s="$s" -v rt="$rt" -v a="$start" -v b="$end" -v ro="$robj" -v o="$obj" \
    'BEGIN { t = b - a; printf "%-5s %12.3f %12.3f %6.1fx %18.4f %18s\n", s, rt, t, rt / t, ro, o }'
done < "$dir/r.txt"
