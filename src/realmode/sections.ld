/* What every real-mode program's linker script ends with (INCLUDE
   sections.ld inside SECTIONS). */
/DISCARD/ : {
    *(.comment)
    *(.note*)
    *(.eh_frame*)
}
/* Nothing runs before the program: a static initialiser with code would be
   left out silently. */
.init_array : { *(.init_array* .ctors*) }
ASSERT(SIZEOF(.init_array) == 0, "static initialisers with code are not run")
