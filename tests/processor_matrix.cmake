# The processor matrix (32-bit build under qemu-i386): the tests that depend on the processor run
# again on each emulated processor below, chosen with qemu-i386's -cpu, whose -FEATURE switches take
# an instruction set away. Each run checks that the routine table's selection picked the level named
# for the processor (RUZERIZ_EXPECTED_LEVEL, RUZERIZ_EXPECTED_MMX: tests/support/processor.h), in
# the test programs' own copy of the library and inside the built module, and that the pinned
# results hold there: the digests of every table routine, the half conversions, the geometry
# families the processor runs, and captures through the shared object and the DLL that are the
# default processor's byte for byte. Every test program skips the variants and processor profiles
# that the emulated processor cannot run. Tests are named cpu.LABEL.PROGRAM and labelled
# "processor-matrix" and "cpu-LABEL": `ctest --preset x86 -L processor-matrix` runs the matrix alone.
#
# label          | qemu-i386 -cpu                      | level                | MMX paths
set(processor_matrix
  "pentium-pro    | pentium2,-mmx                       | generic              | 0"
  "pentium2       | pentium2                            | generic              | 1"
  "pentium3       | pentium3                            | sse                  | 1"
  "k6-2-like      | athlon,-3dnowext,-mmxext,-sse,-sse2 | 3dnow                | 1"
  "athlon-no-sse  | athlon,-sse,-sse2                   | 3dnow+ext            | 1"
  "athlon         | athlon                              | 3dnow+ext+sse-arrays | 1"
  "core2duo       | core2duo,-lm,-syscall               | sse2                 | 1")
# What the models are, and what they cannot show (qemu 7.2's TCG, Debian 12):
# - The DLL itself needs only an i586, but the 32-bit Linux programs that run it (the host, the
#   tests, the C library) are i686 code: qemu's "pentium" and "486" models fault at the first CMOV,
#   so the plain x87 level runs on a Pentium II without MMX, which is a Pentium Pro.
#   The no-CPUID path (a 486) and the system reporting 3DNow! without CPUID's bits are left to the
#   processor profiles of the platform stand-in (tests/runtime/routine_table_test.cpp).
# - TCG executes MMX instructions whatever CPUID says, and SSE2 ones wherever SSE is present: the
#   Pentium Pro and Pentium III runs cannot show a stray MMX or SSE2 instruction by a fault.
#   They show the selection (CPUID reports neither, so nothing that needs them is installed) and
#   that no SSE instruction runs without SSE (TCG faults on those). The instruction check of the
#   Windows module (tests/effect/check_instructions.py) keeps MMX and SSE inside the variants, the
#   SSE variants are compiled for SSE alone, and the SSE level installs none of SSE2's routines
#   (routine_table_test.cpp, EverySetHoldsItsFamilysVariantInEverySlot).
# - TCG faults on 3DNow! instructions without CPUID's bit, but the 3DNow! routines are portable code
#   that models the instructions' results (runtime/math_policy.h): the 3DNow! rows show the
#   selection of the 3DNow! groups and their results, not the instructions.
# - RCPSS and RSQRTSS give exact results under TCG; nothing pins them (tests/support/
#   sse_estimate_bounds.h), so the SSE rows hold on any host.
# - No level needs a maker's CPUID: the selection reads no vendor string. qemu's Intel models
#   (pentium2, pentium3, core2duo) and AMD ones (athlon) both run. A K6-2 (i586) cannot run the
#   build, so its selection, 3DNow! without the extended group and without SSE, runs on an athlon
#   with those features taken away. qemu's athlon reports SSE2 as well (an Athlon 64, not an
#   Athlon XP): 3DNow! still wins.
# - core2duo asks for long mode and SYSCALL, which TCG does not give a 32-bit process and warns
#   of; taking them away changes nothing here.

set(matrix_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
# Left to the suite's one run: the slowest tests whose results cannot depend on the emulated
# processor. The dense sample of float-to-half conversions calls the generic and 3DNow! routines
# directly (portable code), the reciprocal-square-root table and the trigonometry are x87 code, the
# SSE estimates' bounds are the emulator's exact results on every SSE model, and the digests under
# the platform's processor profiles are those of the profiles' selections: the matrix keeps the
# digests of this processor's own ("native").
set(matrix_runtime_filter "--gtest_filter=-HalfFloat.FloatsToHalfAgreeWithTheRuleOverADenseSample:Normalize.ApproxReciprocalSqrtStaysWithinItsBoundOnEverySegment:Normalize.SseEstimatesStayWithinTheirBoundsRawAndRefined:Trigonometry.*:Levels/FloatingPointIndependence.*/generic:Levels/FloatingPointIndependence.*/k6_2:Levels/FloatingPointIndependence.*/athlon*:Levels/FloatingPointIndependence.*/sse*")
set(level_word_offset ${PROJECT_SOURCE_DIR}/tests/effect/level_word_offset.sh)
set(capture_directory ${CMAKE_CURRENT_BINARY_DIR}/processor-captures)

# The default processor's captures, which every model's must equal.
add_test(NAME cpu.reference_captures
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/effect/processor_captures.sh reference ${capture_directory}
          ${matrix_emulator} $<TARGET_FILE:turnvale-host> $<TARGET_FILE:ruzeriz>)
set_tests_properties(cpu.reference_captures PROPERTIES FIXTURES_SETUP processor_captures LABELS processor-matrix)

foreach(row IN LISTS processor_matrix)
  string(REPLACE "|" ";" fields "${row}")
  list(TRANSFORM fields STRIP)
  list(GET fields 0 label)
  list(GET fields 1 model)
  list(GET fields 2 level)
  list(GET fields 3 mmx)
  set(on_model ${matrix_emulator} -cpu ${model})
  set(expected RUZERIZ_EXPECTED_LEVEL=${level} RUZERIZ_EXPECTED_MMX=${mmx})

  add_test(NAME cpu.${label}.runtime_routines
    COMMAND ${on_model} $<TARGET_FILE:runtime_routines_test> ${matrix_runtime_filter})
  add_test(NAME cpu.${label}.runtime_geometry COMMAND ${on_model} $<TARGET_FILE:runtime_geometry_test>)
  add_test(NAME cpu.${label}.mmx_halving COMMAND ${on_model} $<TARGET_FILE:pixelconv_test> --gtest_filter=HalvePacked.*)
  # The effect's tests through each module, with the offset of the module's level word.
  add_test(NAME cpu.${label}.effect_shared_object
    COMMAND sh -c "RUZERIZ_MODULE_LEVEL_OFFSET=$(sh ${level_word_offset} \"$1\") && export RUZERIZ_MODULE_LEVEL_OFFSET && shift && exec \"$@\""
            -- $<TARGET_FILE:ruzeriz> ${on_model} $<TARGET_FILE:effect_test>)
  add_test(NAME cpu.${label}.effect_windows_dll
    COMMAND sh -c "RUZERIZ_MODULE_LEVEL_OFFSET=$(sh ${level_word_offset} \"$1\") && export RUZERIZ_MODULE_LEVEL_OFFSET && shift && exec \"$@\""
            -- ${RUZERIZ_WINDOWS_MODULE} ${on_model} $<TARGET_FILE:effect_test>)
  set_tests_properties(cpu.${label}.effect_windows_dll PROPERTIES ENVIRONMENT "RUZERIZ_TEST_MODULE=${RUZERIZ_WINDOWS_MODULE}")
  add_test(NAME cpu.${label}.captures
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/effect/processor_captures.sh check ${capture_directory} ${matrix_emulator}
            ${model} $<TARGET_FILE:turnvale-host> $<TARGET_FILE:ruzeriz> ${RUZERIZ_WINDOWS_MODULE})
  set_tests_properties(cpu.${label}.captures PROPERTIES FIXTURES_REQUIRED processor_captures)

  foreach(program runtime_routines runtime_geometry mmx_halving effect_shared_object effect_windows_dll captures)
    set_property(TEST cpu.${label}.${program} APPEND PROPERTY ENVIRONMENT ${expected})
    set_tests_properties(cpu.${label}.${program} PROPERTIES LABELS "processor-matrix;cpu-${label}" TIMEOUT 300)
  endforeach()
endforeach()
