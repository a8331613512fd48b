# I13RW: INT 13h reads, writes, verifies and format on drive 00h, a 1.44 MB
# diskette (80 cylinders, 2 heads, 18 sectors), one R line each (probe.inc),
# and after each read C NAME CRC: the CRC-32 of the bytes read (AL sectors
# at ES:BX, wherever they lie, copied down by INT 15h 87h). The writes go
# to the last sectors: first the last one from a pattern (byte i is
# i * 3 + 1), read back, then two from the 64 KiB read, read back.
        .include "probe.inc"
        .set    PATTERN_OFFSET, 0x6000  # in the buffer segment, where no read lands
main:
        push    cs
        pop     es
        mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET
        mov     es, ax
        mov     di, PATTERN_OFFSET
        mov     cx, 512
        mov     al, 1
1:      stosb
        add     al, 3
        loop    1b
        push    cs
        pop     es
        mov     word ptr [after_case], offset read_crc
        mov     si, offset cases
        jmp     each_case

# After a read (02h): C NAME CRC for the case at SI.
read_crc:
        cmp     byte ptr [si + 1], 0x02
        je      1f
        ret
1:
        movzx   ecx, byte ptr [si]
        shl     ecx, 9
        movzx   eax, word ptr [in_es]
        shl     eax, 4
        movzx   ebx, word ptr [si + 2]
        add     eax, ebx
        mov     [source], eax
        mov     [bytes], ecx
        call    crc_start
copy_piece:
        mov     eax, [source]
        mov     [gdt + 16 + 2], ax
        shr     eax, 16
        mov     [gdt + 16 + 4], al
        mov     [gdt + 16 + 7], ah
        mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET * 2
        movzx   eax, ax
        shl     eax, 4
        mov     [gdt + 24 + 2], ax
        shr     eax, 16
        mov     [gdt + 24 + 4], al
        mov     [gdt + 24 + 7], ah
        mov     ecx, [bytes]
        cmp     ecx, 0x8000
        jbe     1f
        mov     ecx, 0x8000
1:      push    ecx
        push    si
        shr     cx, 1
        mov     si, offset gdt
        mov     ah, 0x87
        int     0x15
        pop     si
        pop     ecx
        push    es
        mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET * 2
        mov     es, ax
        xor     di, di
        call    crc_bytes
        pop     es
        add     [source], ecx
        sub     [bytes], ecx
        jnz     copy_piece
        push    si
        mov     si, offset c_text
        call    put_text
        pop     si
        add     si, 10
        call    put_text
        call    crc_value
        call    put_hex32
        jmp     put_line_end

c_text:         .asciz "C "
        .p2align 2
source:         .long 0
bytes:          .long 0
        .p2align 3
gdt:    .fill 16, 1, 0
        .word 0xFFFF
        .byte 0, 0, 0, 0x93, 0, 0
        .word 0xFFFF
        .byte 0, 0, 0, 0x93, 0, 0
        .fill 16, 1, 0

cases:
        CASE 0x0212, 0x0000, 0x0001, 0x0000, 0, "read-track"
        CASE 0x0204, 0x0000, 0x0001, 0x0000, 1, "read-64k"
        CASE 0x0201, 0x0010, 0x0010, 0x0100, 0xFFFF, "read-ffff"
        CASE 0x0201, 0x2000, 0x4F12, 0x0100, 0, "read-last"
        CASE 0x0202, 0x2000, 0x4F12, 0x0100, 0, "past-end"
        CASE 0x0201, 0x2000, 0x0013, 0x0000, 0, "past-track"
        CASE 0x0201, 0x2000, 0x0001, 0x0200, 0, "past-head"
        CASE 0x0201, 0x2000, 0x5001, 0x0000, 0, "past-cylinder"
        CASE 0x0200, 0x2000, 0x0001, 0x0000, 0, "zero-count"
        CASE 0x0201, 0x2000, 0x0000, 0x0000, 0, "sector-zero"
        CASE 0x0412, 0x2000, 0x0001, 0x0000, 0, "verify"
        CASE 0x0402, 0x2000, 0x4F12, 0x0100, 0, "verify-past-end"
        CASE 0x0301, PATTERN_OFFSET, 0x4F12, 0x0100, 0, "write-last"
        CASE 0x0201, 0x4000, 0x4F12, 0x0100, 0, "read-back-last"
        CASE 0x0302, 0x0000, 0x4F10, 0x0100, 1, "write-64k"
        CASE 0x0202, 0x4000, 0x4F10, 0x0100, 0, "read-back-64k"
        CASE 0x0512, PATTERN_OFFSET, 0x0000, 0x0000, 0, "format"
        .word END_OF_CASES
