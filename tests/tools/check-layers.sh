#!/bin/sh
# Who may use whom, checked over the source tree given as the argument (the
# top of the repository by default).  Prints every breach as file:line and
# fails when there is one.
#
# 1. The directories are layers, and a source includes ("...") headers of
#    its own layer and of those below it only:
#      util                      the bottom: generic helpers
#      table, cluster, widgets   on util; cluster also on table
#      map                       the headless map, on table, cluster, util
#      picture                   pictures of the map (images, legends, PNG
#                                files), on map and below and the shade
#                                colours (widgets/shades.h)
#      cli                       the command-line tools, on picture and
#                                below, and the shade colours
#      app                       the viewer, on everything but cli
#    The headless layers, and the shade colours that picture and cli take
#    from widgets, include no X header (<X11/...>).  Nothing of the program
#    includes tests/.
# 2. The test support (tests/support/: temporary directories, file reading,
#    program runs) knows nothing of the program: it includes its own headers
#    only.  Of tests/, the benchmarks (bench/) include it alone.
# 3. The description file is parsed (as_parse for its domains, ptl_parse
#    for its cluster set) by the cluster layer, by the loader map/model.cpp,
#    which every program goes through to read one, and by tests; nowhere
#    else, so that the viewer and the tools cannot read it differently.
cd "${1:-.}" || exit 2
status=0
breach() {
  echo "$1"
  status=1
}

# The headers a layer's sources may include: directories, or single files.
allowed() {
  case $1 in
    util) echo "util" ;;
    table) echo "util table" ;;
    cluster) echo "util table cluster" ;;
    widgets) echo "util widgets" ;;
    map) echo "util table cluster map" ;;
    picture) echo "util table cluster map picture widgets/shades.h" ;;
    cli) echo "util table cluster map picture cli widgets/shades.h" ;;
    app) echo "util table cluster widgets map picture app" ;;
  esac
}

sources() {  # the C and C++ files under the directories given
  find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort
}

includes() {  # each #include "..." of the file as line:path
  awk '{ if (match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/)) {
           s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"$/, "", s);
           print NR ":" s } }' "$1"
}

for layer in util table cluster widgets map picture cli app; do
  [ -d "$layer" ] || continue
  ok=$(allowed "$layer")
  for f in $(sources "$layer"); do
    for inc in $(includes "$f"); do
      line=${inc%%:*}
      path=${inc#*:}
      case $path in
        */*) ;;
        *) continue ;;  # beside the file (or generated into its build directory)
      esac
      top=${path%%/*}
      fine=
      for a in $ok; do
        if [ "$a" = "$top" ] || [ "$a" = "$path" ]; then
          fine=1
          break
        fi
      done
      [ -n "$fine" ] || breach "$f:$line: includes \"$path\", but $layer may include only: $ok"
    done
  done
done

# The test support includes only itself; the benchmarks take nothing else
# of tests/.
for f in $(sources tests/support bench 2>/dev/null); do
  for inc in $(includes "$f"); do
    path=${inc#*:}
    case $f:$path in
      */*:tests/support/*) ;;
      tests/support/*:*/*) breach "$f:${inc%%:*}: includes \"$path\", but tests/support may include only itself" ;;
      bench/*:tests/*) breach "$f:${inc%%:*}: includes \"$path\", but of tests/ bench may include only tests/support" ;;
    esac
  done
done

# No X header in the headless layers.
for f in $(sources util table cluster map picture cli tests/support 2>/dev/null) widgets/shades.h widgets/shades.cpp; do
  [ -f "$f" ] || continue
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*<X11/' "$f" |
    while IFS=: read -r line rest; do
      echo "$f:$line: includes an X header in headless code: $rest"
    done | grep . && status=1
done

# The parse calls, comments left out, in every source outside cluster/ and
# tests/ (and the build trees) but the loader.
for f in $(find . -path './.*' -prune -o -path './build*' -prune -o -path ./tests -prune \
             -o -path ./cluster -prune \
             -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print | sort); do
  [ "$f" = ./map/model.cpp ] && continue
  awk -v f="${f#./}" '
    { s = $0; sub(/\/\/.*/, "", s) }
    s ~ /(^|[^A-Za-z0-9_])(as_parse|ptl_parse)[ \t]*\(/ {
      print f ":" NR ": parses the description file itself; only map/model.cpp (and cluster/, tests) may: " $0
      bad = 1
    }
    END { exit bad }' "$f" || status=1
done

[ $status -eq 0 ] && echo "layers, test support and description parsing: no breach"
exit $status
