#!/usr/bin/env python3
"""The framework's folders depend on each other one way only, and its processor half needs no GUI code.

Reads the includes of every file under client/hw and fails on an include of a folder above the file's own
(processor < face < displays < editor) or of a GUI module from processor/. With --processor-lib and
--objects it also fails when the processor library, which links no JUCE module, has an undefined symbol that
one of the GUI modules of the plug-in's shared code defines, beyond what the --baseline objects (the processor's
base-class header alone) already ask for.
"""
import argparse
import pathlib
import re
import subprocess
import sys

RANK = {"processor": 0, "face": 1, "displays": 2, "editor": 3}
GUI_MODULES = ("juce_gui_basics", "juce_gui_extra", "juce_graphics", "juce_opengl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def include_faults(root: pathlib.Path):
    faults = []
    for path in sorted((root / "client/hw").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(root / "client/hw").parts[0]
        if folder not in RANK:
            faults.append(f"{path.relative_to(root)}: outside the framework's folders")
            continue
        for _, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            parts = target.split("/")
            if target.startswith("client/hw/"):
                other = parts[2] if len(parts) > 3 else ""
                if other not in RANK:
                    faults.append(f"{path.relative_to(root)}: includes {target}, which is in no folder")
                elif RANK[other] > RANK[folder]:
                    faults.append(f"{path.relative_to(root)}: includes {target}, a folder above {folder}/")
            elif folder == "processor" and (parts[0] in GUI_MODULES or parts[0] in ("notices", "update")):
                faults.append(f"{path.relative_to(root)}: includes {target}, which processor/ may not use")
    return faults


def symbols(path, undefined):
    args = ["nm", "--undefined-only" if undefined else "--defined-only", str(path)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if undefined and len(fields) == 2 and fields[0] == "U":
            names.add(fields[1])
        # Strong definitions only: inline and template code that every object may carry is not the module's own.
        elif not undefined and len(fields) == 3 and fields[1] in "TDBR":
            names.add(fields[2])
    return names


def gui_faults(library: pathlib.Path, objects: pathlib.Path, baseline: pathlib.Path):
    gui_objects = [o for o in objects.read_text().split() if any(m in pathlib.Path(o).name for m in GUI_MODULES)]
    if not gui_objects:
        return [f"{objects}: lists no object of a GUI module, so nothing was compared"]
    gui = set()
    for o in gui_objects:
        gui |= symbols(o, undefined=False)
    needed = symbols(library, undefined=True) & gui
    if baseline:
        for o in baseline.read_text().split():
            needed -= symbols(o, undefined=True)
    return [f"{library.name} needs GUI code: {name}" for name in sorted(needed)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=pathlib.Path)
    parser.add_argument("--processor-lib", type=pathlib.Path)
    parser.add_argument("--objects", type=pathlib.Path)
    parser.add_argument("--baseline", type=pathlib.Path)
    args = parser.parse_args()

    faults = include_faults(args.root)
    if args.processor_lib:
        faults += gui_faults(args.processor_lib, args.objects, args.baseline)
    for fault in faults:
        print(fault)
    print(f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
