# I13CTL: the INT 13h functions on drive 00h but reads and writes, one R
# line each (probe.inc): reset, status after a refused and after a good
# call, parameters, seek, alternate reset, drive type, change
# line, the media types, the EDD functions 41h-48h and an unknown one. After
# 08h and 18h: T NAME and the 11 bytes at the ES:DI returned, then T 1E and
# the 11 bytes at INT 1Eh's vector.
        .include "probe.inc"
main:
        mov     word ptr [after_case], offset tables
        mov     si, offset cases
        jmp     each_case

# After 08h and 18h: the T lines.
tables:
        mov     al, [si + 1]
        cmp     al, 0x08
        je      1f
        cmp     al, 0x18
        jne     2f
1:      mov     ax, [out_es]
        xor     ax, [in_es]
        mov     bx, [out_edi]
        add     si, 10
        call    put_table
        xor     ax, ax
        mov     es, ax
        les     bx, es:[0x1E * 4]
        mov     ax, es
        push    cs
        pop     es
        mov     si, offset vector_name
        call    put_table
2:      ret

# T NAME (at SI) and the 11 bytes at AX:BX.
put_table:
        push    ax
        push    si
        mov     si, offset t_text
        call    put_text
        pop     si
        call    put_text
        pop     ax
        push    ds
        mov     ds, ax
        mov     si, bx
        mov     bx, 11
1:      lodsb
        push    bx
        call    put_hex8
        pop     bx
        dec     bx
        jnz     1b
        pop     ds
        jmp     put_line_end

t_text:         .asciz "T "
vector_name:    .asciz "1E"

cases:
        CASE 0x0000, 0x1111, 0x2222, 0x0000, 0, "reset"
        CASE 0x0200, 0x1111, 0x0001, 0x0000, 0, "refused"
        CASE 0x0100, 0x1111, 0x2222, 0x0000, 0, "status-refused"
        CASE 0x0100, 0x1111, 0x2222, 0x0000, 0, "status-again"
        CASE 0x0000, 0x1111, 0x2222, 0x0000, 0, "reset-again"
        CASE 0x0100, 0x1111, 0x2222, 0x0000, 0, "status-good"
        CASE 0x0800, 0x1111, 0x2222, 0x0000, 0, "parameters"
        CASE 0x0C00, 0x1111, 0x0001, 0x0000, 0, "seek"
        CASE 0x0D00, 0x1111, 0x2222, 0x0000, 0, "alternate-reset"
        CASE 0x15FF, 0x1111, 0x2222, 0x0000, 0, "drive-type"
        CASE 0x1600, 0x1111, 0x2222, 0x0000, 0, "change-line"
        CASE 0x1704, 0x1111, 0x2222, 0x0000, 0, "format-type"
        CASE 0x1800, 0x1111, 0x4F12, 0x0000, 0, "media-type"
        CASE 0x4100, 0x55AA, 0x2222, 0x0000, 0, "edd-41"
        CASE 0x4200, 0x1111, 0x2222, 0x0000, 0, "edd-42"
        CASE 0x4300, 0x1111, 0x2222, 0x0000, 0, "edd-43"
        CASE 0x4400, 0x1111, 0x2222, 0x0000, 0, "edd-44"
        CASE 0x4500, 0x1111, 0x2222, 0x0000, 0, "edd-45"
        CASE 0x4600, 0x1111, 0x2222, 0x0000, 0, "edd-46"
        CASE 0x4700, 0x1111, 0x2222, 0x0000, 0, "edd-47"
        CASE 0x4800, 0x1111, 0x2222, 0x0000, 0, "edd-48"
        CASE 0x2000, 0x1111, 0x2222, 0x0000, 0, "unknown"
        .word END_OF_CASES
