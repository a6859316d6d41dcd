/* Added to the linker's own script for the shipped 32-bit installer (it
   is inserted, so the default layout stays as it is).

   The unwind tables that the runtime's own objects bring with them (today
   strnlen's, from the compiler's C library) are dropped: the program is
   built without C++ exceptions and without the runtime's start-up code,
   which alone would hand the tables to an unwinder, and nothing else reads
   them. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame*) }
}
INSERT BEFORE .text;
