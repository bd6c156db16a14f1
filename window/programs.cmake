# The programs, one row each: name, module (its source file in variants/), keypad
# variant, window layout. Whatever lists the programs is made from these rows:
# the executables and their C++ table (programs.cpp.in), the benchmark's probes,
# the desktop entries installed, and, for the scripts, share/pavenor/programs.txt
# in the build folder. The first row is the program that the soak and the
# install test drive.
set(PAVENOR_PROGRAMS
    "scooter Unit1_2 2 2"
    "pavenor_2_corrige Unit1_2_corrige 2 2"
    "pavenor_1 Unit1 1 1")

# A program's desktop entry and AppStream id: this prefix, then its name.
set(PAVENOR_DESKTOP_PREFIX io.github.pavenor.)

# pavenor_program_fields(ROW): sets program, module, variant and layout from a row.
macro(pavenor_program_fields row)
    string(REPLACE " " ";" _pavenor_fields "${row}")
    list(GET _pavenor_fields 0 program)
    list(GET _pavenor_fields 1 module)
    list(GET _pavenor_fields 2 variant)
    list(GET _pavenor_fields 3 layout)
endmacro()
