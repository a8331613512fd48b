# LOWMEM PARAGRAPHS STATUSFILE PROGRAM [ARGUMENTS]: takes free memory until only
# PARAGRAPHS (16-byte units, decimal) are left in the largest block, then runs
# PROGRAM like RUN does. DOS places the program's environment copy and the
# program itself in those paragraphs, so a value a little above the program's
# own need (about 1,220 paragraphs) leaves it almost nothing besides.
        .include "common.inc"
main:
        call    setup
        call    next_word
        jz      usage_exit
        call    parse_decimal
        mov     [keep], ax
        call    take_status_and_program
        mov     ah, 0x48                # FFFFh always fails: BX = largest block
        mov     bx, 0xffff
        int     0x21
        sub     bx, [keep]
        jbe     1f                      # already that little
        dec     bx                      # the arena header of the block left free
        mov     ah, 0x48
        int     0x21
1:      call    run_program
        jmp     write_status
keep:   .word 0
program_end:
        .set    stack_top, program_end + STACK_BYTES
