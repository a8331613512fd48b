# SCREEN FILE: writes the 4,000 bytes of text page 0 (80 x 25 cells of
# character and attribute at B800:0000) to FILE, followed by two words of the
# BIOS data area: page 0's cursor position (0040:0050, column then row) and
# the cursor shape (0040:0060, last then first scan line). Exit status 1 when
# the file cannot be written.
        .include "common.inc"
        .set    VIDEO_SEGMENT, 0xb800
        .set    PAGE_BYTES, 4000
        .set    BIOS_DATA_SEGMENT, 0x40
        .set    CURSOR_POSITION, 0x50
        .set    CURSOR_SHAPE, 0x60
main:
        call    setup
        call    next_word
        jz      usage_exit
        mov     ah, 0x3c
        xor     cx, cx
        int     0x21
        jc      usage_exit
        mov     bx, ax
        mov     ax, VIDEO_SEGMENT
        mov     ds, ax
        xor     dx, dx
        mov     cx, PAGE_BYTES
        mov     ah, 0x40
        int     0x21
        push    cs
        pop     ds
        jc      usage_exit
        cmp     ax, PAGE_BYTES
        jne     usage_exit
        mov     ax, BIOS_DATA_SEGMENT
        mov     ds, ax
        mov     ax, [CURSOR_POSITION]
        mov     dx, [CURSOR_SHAPE]
        push    cs
        pop     ds
        mov     [cursor], ax
        mov     [cursor + 2], dx
        mov     dx, offset cursor
        mov     cx, 4
        mov     ah, 0x40
        int     0x21
        jc      usage_exit
        mov     ah, 0x3e
        int     0x21
        mov     ax, 0x4c00
        int     0x21
cursor: .word   0, 0
program_end:
        .set    stack_top, program_end + STACK_BYTES
