#!/usr/bin/env python3
# Checks where the Windows module uses instructions that not every processor of its routine table
# has: the P6 ones (CMOV, FCMOV, FCOMI) and the MMX, 3DNow! and SSE ones may appear only in the
# objects of the variants that the selection installs on a processor that has them. The outside
# libraries' objects are held to the same baseline; each LIBRARY named must have objects in the map,
# so that the check is known to have covered them.
# Usage: check_instructions.py DLL MAP [LIBRARY...]
import bisect
import re
import subprocess
import sys

# Objects whose functions run only on a processor that the selection found to have the
# instructions.
# halve_packed_mmx.cpp.obj holds the MMX 2:1 reduction, which the halving resolvers install only
# after IsMmxEnabled found MMX.
VARIANT_OBJECTS = ("routines_sse.cpp.obj", "routines_sse2.cpp.obj", "sse_estimates.cpp.obj",
                   "half_float_sse.cpp.obj", "halve_packed_mmx.cpp.obj")
# Single instructions elsewhere, each behind its own test of the processor: the MMX detection
# clears the state it found, and the floating-point guard keeps MXCSR only while the table holds
# SSE routines.
GUARDED = {"routine_table.cpp.obj": ("emms",), "float_environment.cpp.obj": ("ldmxcsr", "stmxcsr")}

P6_ONLY = re.compile(r"^(cmov[a-z]+|fcmov[a-z]+|fu?comip?)$")
VECTOR_REGISTER = re.compile(r"%x?mm\d")
VECTOR_MNEMONIC = re.compile(r"^(emms|femms|pf[a-z0-9]+|pi2f[dw]|pavgusb|pmulhrw|prefetchw?|ldmxcsr|stmxcsr)$")


def functions(map_path):
    """(address, object, symbol) of every function the linker placed, sorted by address."""
    placed = []
    for line in open(map_path, encoding="latin-1"):
        match = re.match(r"^ 0001:[0-9a-f]+ +(\S+) +([0-9a-f]+) +(\S+)", line)
        if match:
            placed.append((int(match.group(2), 16), match.group(3), match.group(1)))
    return sorted(placed)


def main():
    dll, map_path = sys.argv[1:3]
    libraries = sys.argv[3:]
    placed = functions(map_path)
    starts = [address for address, _, _ in placed]
    listing = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", dll], check=True,
                             capture_output=True, text=True).stdout
    faults = {}
    counts = {"P6": 0, "vector": 0}
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if not match:
            continue
        mnemonic, operands = match.group(2), match.group(3)
        if P6_ONLY.match(mnemonic):
            kind = "P6"
        elif VECTOR_MNEMONIC.match(mnemonic) or VECTOR_REGISTER.search(operands):
            kind = "vector"
        else:
            continue
        counts[kind] += 1
        index = bisect.bisect_right(starts, int(match.group(1), 16)) - 1
        obj, symbol = (placed[index][1].split(":")[-1], placed[index][2]) if index >= 0 else ("?", "?")
        if obj not in VARIANT_OBJECTS and mnemonic not in GUARDED.get(obj, ()):
            faults.setdefault((obj, symbol), []).append(f"{mnemonic} {operands}".strip())
    if not starts or "calll" not in listing:
        sys.exit(f"{dll}: cannot locate its functions")
    # Objects of a library are listed as "library:object".
    covered = {library: {obj for _, obj, _ in placed if obj.startswith(library + ":")} for library in libraries}
    missing = [library for library, objects in covered.items() if not objects]
    if missing:
        sys.exit(f"{dll}: the map places no function of {', '.join(missing)}")
    if faults:
        for (obj, symbol), instructions in sorted(faults.items()):
            print(f"{obj} {symbol}: {', '.join(sorted(set(instructions))[:5])}")
        sys.exit(f"{dll}: {sum(map(len, faults.values()))} instructions beyond the i586 baseline outside the "
                 "variants the selection installs")
    print(f"{dll}: {counts['P6']} P6 and {counts['vector']} MMX/3DNow!/SSE instructions, all inside the "
          "selection's variants; none in "
          + (", ".join(f"{library} ({len(objects)} objects)" for library, objects in covered.items()) or "no library"))


if __name__ == "__main__":
    main()
