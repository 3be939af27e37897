#!/usr/bin/env python3
"""Every record the program writes names the file and line of its log statement: a record written through a
logger's own methods (`log->info(...)`) has no source location, so the program's code logs through spdlog's
SPDLOG_LOGGER_* macros only."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
call = re.compile(r"->\s*(trace|debug|info|warn|error|critical)\s*\(\s*\"")
faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".hpp", ".cpp"):
        continue
    text = path.read_text(encoding="utf-8")
    for m in call.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        faults.append(f"{path.relative_to(src)}:{line}: logs through ->{m.group(1)}(), which drops the source location")
for f in faults:
    print(f)
sys.exit(1 if faults else 0)
