#!/usr/bin/env python3
"""The core's folders in their order: a header or source file may include only its own folder and the ones
before it, so the folders never form a loop. Also no core file includes a layer above the core."""
import pathlib
import re
import sys

ORDER = ["base", "sync", "logs", "settings", "kube"]
LAYERS_ABOVE = ("kit/", "app/", "logview/", "shell/")

core = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src" / "core")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for path in sorted(core.rglob("*")):
    if path.suffix not in (".hpp", ".cpp"):
        continue
    rel = path.relative_to(core)
    if len(rel.parts) != 2 or rel.parts[0] not in ORDER:
        faults.append(f"{rel}: not in one of the folders {', '.join(ORDER)}")
        continue
    rank = ORDER.index(rel.parts[0])
    for target in include.findall(path.read_text(encoding="utf-8")):
        if target.startswith(LAYERS_ABOVE):
            faults.append(f"{rel}: includes {target}, a layer above the core")
            continue
        parts = target.split("/")
        if parts[0] != "core":
            continue
        if len(parts) != 3 or parts[1] not in ORDER:
            faults.append(f"{rel}: includes {target}, which is in no folder of the core")
        elif ORDER.index(parts[1]) > rank:
            faults.append(f"{rel}: includes {target}, from a folder after its own")

for fault in faults:
    print(fault)
print(f"{len(faults)} include faults in {core}")
sys.exit(1 if faults else 0)
