# CELLS.COM: a trivial program that only writes the screen: 20,000 cells
# straight into text page 0 at B800h (ten times its 2,000 cells), one word
# store each, about 200,000 instructions in all, then exits. The DOS benchmark
# times it beside the capture: the time it takes is what any program pays for
# that much work on the screen, in that shell, at that moment.
        .intel_syntax noprefix
        .code16
        .text
        .globl _start
_start:
        push    es
        mov     ax, 0xb800
        mov     es, ax
        mov     dx, 10                  # screens
1:      xor     di, di
        mov     cx, 2000                # cells of an 80 x 25 page
        mov     ax, 0x0741              # "A", light grey on black
2:      mov     es:[di], ax             # no string instructions: a plain loop
        add     di, 2
        loop    2b
        dec     dx
        jnz     1b
        pop     es
        mov     ax, 0x4c00
        int     0x21
