#!/usr/bin/env bash
# Builds the `coverage` preset (Debug, gcov's counters, build/coverage), runs every test of it,
# and prints the share of lines and branches that the tests run, per folder of the library, the
# host's stand-ins, the bridge's native code and the tool, as the table in CONTRIBUTING.md. The
# report per file goes to build/coverage/coverage.html, for finding the branches no test takes.
#   scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qel_install_dependencies build tests bridge coverage
qel_check_dotnet

dir=build/coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "${QEL_JOBS:-4}"
# Counts of an earlier run would add to this one's. The preset leaves out two tests that cannot
# pass here: the installed-tree test builds a program without gcov's runtime, and a save under a
# file size limit leaves no room for gcov's own counts at the end of the process.
find "$dir" -name '*.gcda' -delete
ctest --preset coverage -j "${QEL_JOBS:-4}" >"$dir/ctest.log" || {
    tail -n 30 "$dir/ctest.log" >&2
    echo "Some tests failed (build/coverage/ctest.log); the figures count what ran." >&2
}
filter='^(Interfaces|Libraries|Source|Suite|Bridge|tools)/'
gcovr --root . --object-directory "$dir" --filter "$filter" --exclude-unreachable-branches \
    --exclude-throw-branches --json-summary "$dir/coverage.json" \
    --html-details "$dir/coverage.html" >/dev/null
python3 - "$dir/coverage.json" <<'PYTHON'
import collections
import json
import os
import sys

folders = collections.defaultdict(lambda: [0, 0, 0, 0])
for entry in json.load(open(sys.argv[1]))["files"]:
    folder = folders[os.path.dirname(entry["filename"])]
    folder[0] += entry["line_covered"]
    folder[1] += entry["line_total"]
    folder[2] += entry["branch_covered"]
    folder[3] += entry["branch_total"]


def share(covered, total):
    return f"{100 * covered / total:.0f} %" if total else "-"


print("| Folder | Lines | Branches |")
print("|---|---|---|")
for name, (lines, line_total, branches, branch_total) in sorted(folders.items()):
    print(f"| `{name}/` | {share(lines, line_total)} of {line_total} "
          f"| {share(branches, branch_total)} of {branch_total} |")
PYTHON
