#!/usr/bin/env bash
# The peers that bench/workspace_export.mjs sets the PDF export's size beside:
# two converters from Debian's packages. For the benchmark's machine only; CI
# does not run benchmarks and does not install them.
set -euo pipefail
missing=()
command -v wkhtmltopdf >/dev/null || missing+=(wkhtmltopdf)
command -v weasyprint >/dev/null || missing+=(weasyprint)
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
if [ "$(id -u)" != 0 ]; then
    echo "export peers: ${missing[*]} missing; install them as root: apt-get install -y ${missing[*]}" >&2
    exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
