#!/usr/bin/env python3
"""Checks the include lines of src/ against the floors of the program.

- A folder never includes one on a higher floor.
- No two folders include each other, directly or round a longer circle.
- A subsystem's header is included from another folder only when it is a
  door: its opening comment has a line "// Door for: ..." naming the folders
  that may include it ("every folder" for all). The lower floors (util,
  runtime, dispatch, shell, app_config) are doors as a whole.

Exits 1 and lists each fault; prints nothing else when all is well.
"""

import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

# Floors from the bottom: helpers, the run time and the compiled-in
# configuration, the window shell, the dispatcher, the subsystems, start-up.
FLOORS = {
    "util": 0,
    "runtime": 1,
    "app_config": 1,
    "shell": 2,
    "dispatch": 3,
    "app": 5,
}
SUBSYSTEM_FLOOR = 4
OPEN_FLOORS = {"util", "runtime", "app_config", "shell", "dispatch"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
DOOR = re.compile(r"^//\s*Door for:\s*(.+)$", re.M)


def folder_of(path: pathlib.Path) -> str:
    parts = path.relative_to(SRC).parts
    return parts[0] if len(parts) > 1 else "app"  # main.cpp is start-up's


def opening_comment(text: str) -> str:
    lines = []
    for line in text.splitlines():
        if line.startswith("#pragma"):
            continue
        if not line.startswith("//"):
            break
        lines.append(line)
    return "\n".join(lines)


def door_readers(header: pathlib.Path):
    """The folders a door names, "*" for every folder, None for no door."""
    match = DOOR.search(opening_comment(header.read_text(errors="replace")))
    if not match:
        return None
    named = match.group(1).strip().rstrip(".")
    if named.startswith("every"):
        return {"*"}
    return {word for word in re.split(r"[\s,]+(?:and\s+)?", named) if word}


def main() -> int:
    faults = []
    edges = {}
    for source in sorted(SRC.rglob("*.[ch]pp")):
        here = folder_of(source)
        for included in INCLUDE.findall(source.read_text(errors="replace")):
            target = SRC / included
            if not target.exists() or "/" not in included:
                continue
            there = included.split("/")[0]
            if there == here:
                continue
            where = f"{source.relative_to(SRC.parent)}: {included}"
            edges.setdefault(here, {}).setdefault(there, where)
            here_floor = FLOORS.get(here, SUBSYSTEM_FLOOR)
            there_floor = FLOORS.get(there, SUBSYSTEM_FLOOR)
            if there_floor > here_floor:
                faults.append(f"{where}: {here} (floor {here_floor}) includes the higher floor {there}")
            if there not in OPEN_FLOORS:
                readers = door_readers(target)
                if readers is None:
                    faults.append(f"{where}: a private file of {there}")
                elif "*" not in readers and here not in readers:
                    faults.append(f"{where}: the door is for {', '.join(sorted(readers))}, not {here}")

    # Circles: a depth-first walk that reports each back edge's loop once.
    seen_loops = set()
    state = {}

    def walk(node, trail):
        state[node] = "open"
        trail.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == "open":
                loop = trail[trail.index(nxt):] + [nxt]
                key = frozenset(loop)
                if key not in seen_loops:
                    seen_loops.add(key)
                    steps = [edges[a][b] for a, b in zip(loop, loop[1:])]
                    faults.append("circle " + " -> ".join(loop) + "\n    " + "\n    ".join(steps))
            elif nxt not in state:
                walk(nxt, trail)
        trail.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            walk(node, [])

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
