# Shared steps of the hand-run figure scripts (sourced, not run):
#   bench_setup NAME TARGET   Release build of TARGET in build-NAME/bench-release and a work folder
#                             removed at the end ($root, $build, $work)
#   start_serve               the program in --serve mode ($VELSOR_BIN, else $build/velsor), or
#                             exit 0 with a note when there is none ($base, $token)
#   median_call NAME JSON-BODY RUNS   the median wall time of one POST /ipc/NAME, in ms
#                             (the last reply in $work/reply)

bench_setup() {
    root=$(cd "$(dirname "$0")/../.." && pwd)
    build="$root/build-$1/bench-release"
    cmake -S "$root" -B "$build" -DVELSOR_BUILD_INTERFACE=OFF -DVELSOR_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target "$2" -j4 >/dev/null
    work=$(mktemp -d "/tmp/velsor-$1-bench-XXXXXX")
    server_pid=""
    trap bench_cleanup EXIT INT TERM
}

bench_cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}

start_serve() {
    bin="${VELSOR_BIN:-$build/velsor}"
    if [ ! -x "$bin" ]; then
        echo "== serve mode: skipped (no program at $bin; set VELSOR_BIN)"
        exit 0
    fi
    echo "== through --serve ($bin)"
    mkdir -p "$work/appdata"
    LOCALAPPDATA="$work/appdata" GSETTINGS_BACKEND=memory "$bin" --serve >"$work/serve.out" 2>"$work/serve.err" &
    server_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$work/serve.out" ] && break
        sleep 0.1
    done
    line=$(head -n 1 "$work/serve.out")
    case "$line" in
        "Serving http://"*) ;;
        *) echo "serve mode did not start: $line"; cat "$work/serve.err"; exit 1 ;;
    esac
    base=$(echo "$line" | sed -E 's|^Serving (http://[^/]+)/\?token=.*$|\1|')
    token=$(echo "$line" | sed -E 's|^.*\?token=||')
}

median_call() {
    for _ in $(seq 1 "$3"); do
        curl -s -o "$work/reply" -w '%{time_total}\n' -H "Authorization: Bearer $token" \
            -H 'Content-Type: application/json' --data-binary "$2" "$base/ipc/$1"
    done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] * 1000 }'
}
