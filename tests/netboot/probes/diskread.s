# DISKREAD [H]: reads the whole of drive 00h through INT 13h, a track at a
# time (the geometry of its 08h), each read made on a stack patterned with
# 5Ah, interrupts off until the call, and writes
#   READ CRC SECTORS   the CRC-32 of every sector, in order, and their count
#   STACK BYTES        the most of the caller's stack one read took
#   FAILED AH C H      instead, at a read that failed
# With H, INT 15h is hooked first so that function 87h halts the PC, as some
# boot disks do on purpose, and unhooked at the end.
        .include "probe.inc"
        .set    PATTERN, 0x5A
        .set    STACK_BYTES, 512
main:
        mov     si, 0x81
1:      lodsb
        cmp     al, ' '
        je      1b
        and     al, 0xDF
        cmp     al, 'H'
        jne     2f
        mov     byte ptr [hooked], 1
        xor     ax, ax
        mov     es, ax
        cli
        mov     eax, es:[0x15 * 4]
        mov     [old15], eax
        mov     word ptr es:[0x15 * 4], offset hook15
        mov     es:[0x15 * 4 + 2], cs
        sti
2:      push    cs
        pop     es
        mov     ah, 0x08
        xor     dl, dl
        int     0x13
        mov     al, cl
        and     al, 0x3F
        mov     [sectors], al
        inc     dh
        mov     [heads], dh
        movzx   ax, ch
        shr     cl, 6
        mov     ah, cl
        inc     ax
        mov     [cylinders], ax
        push    cs
        pop     es
        call    crc_start
        mov     word ptr [cylinder], 0
next_cylinder:
        mov     byte ptr [head], 0
next_head:
        mov     di, offset pattern_stack
        mov     cx, STACK_BYTES
        mov     al, PATTERN
        rep stosb
        mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET
        mov     es, ax
        mov     al, [sectors]
        mov     ah, 0x02
        mov     cx, [cylinder]
        xchg    ch, cl
        shl     cl, 6
        or      cl, 1
        mov     dh, [head]
        xor     dl, dl
        xor     bx, bx
        cli
        mov     [own_sp], sp
        mov     sp, offset pattern_top
        int     0x13
        mov     sp, [own_sp]
        sti
        jc      failed
        push    cs
        pop     es
        # The deepest byte of the pattern that changed.
        mov     di, offset pattern_stack
        mov     cx, STACK_BYTES
1:      cmp     byte ptr [di], PATTERN
        jne     2f
        inc     di
        loop    1b
2:      cmp     cx, [deepest]
        jbe     3f
        mov     [deepest], cx
3:      mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET
        mov     es, ax
        xor     di, di
        movzx   cx, byte ptr [sectors]
        shl     cx, 9
        call    crc_bytes
        push    cs
        pop     es
        movzx   ax, byte ptr [sectors]
        add     [count], ax
        inc     byte ptr [head]
        mov     al, [head]
        cmp     al, [heads]
        jb      next_head
        inc     word ptr [cylinder]
        mov     ax, [cylinder]
        cmp     ax, [cylinders]
        jb      next_cylinder
        mov     si, offset read_text
        call    put_text
        call    crc_value
        call    put_hex32
        mov     ax, [count]
        call    put_hex16
        call    put_line_end
        mov     si, offset stack_text
        call    put_text
        mov     ax, [deepest]
        call    put_hex16
        call    put_line_end
        jmp     done
failed:
        mov     bx, [cylinder]
        mov     dl, [head]
        call    put_failed
done:
        cmp     byte ptr [hooked], 0
        je      exit
        xor     ax, ax
        mov     es, ax
        cli
        mov     eax, [old15]
        mov     es:[0x15 * 4], eax
        sti
        jmp     exit

# INT 15h: 87h halts the PC; every other function goes on to the handler
# that was there.
hook15:
        cmp     ah, 0x87
        jne     1f
        cli
2:      hlt
        jmp     2b
1:      jmp     dword ptr cs:[old15]

read_text:      .asciz "READ"
stack_text:     .asciz "STACK"
hooked:         .byte 0
sectors:        .byte 0
heads:          .byte 0
head:           .byte 0
        .p2align 2
old15:          .long 0
cylinders:      .word 0
cylinder:       .word 0
count:          .word 0
deepest:        .word 0
own_sp:         .word 0
        .p2align 4
pattern_stack:  .fill STACK_BYTES, 1, 0
pattern_top:
