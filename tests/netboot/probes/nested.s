# NESTED: an INT 13h call for drive 00h that arrives while the handler of
# drive 00h runs, as from a timer hook of a TSR or a disk cache. The probe
# reads the first 64 KiB of drive 00h again and again; its INT 08h hook,
# when the stack it interrupted is not the probe's (the handler's own, on
# the handler's segment), reads sector 1 of drive 00h itself, one call at a
# time, until WANTED such calls were made or SECONDS passed. The timer runs
# at 1 kHz meanwhile (18.2 Hz again at the end), so that the calls come at
# every point of the handler where it lets interrupts in. Writes
#   NESTED CALLS GOOD SS SP BASE  the hook's calls and how many brought
#                 sector 1's bytes with AH 0 and CF clear, the stack
#                 segment and the lowest SP they interrupted, and the
#                 segment at the top of base memory (0040:0013 in paragraphs)
#   OUTER READS GOOD              the probe's reads and how many brought
#                                 the first 64 KiB as read before the hook
#   FAILED AH C H                 instead, when a reference read failed
        .include "probe.inc"
        .set    WANTED, 3000
        .set    SECONDS, 20
        .set    TICKS_PER_SECOND, 1000
        .set    PIT_DIVISOR, 1193                  # 1 kHz
        .set    REFERENCE_SEGMENT_OFFSET, 0x2000   # behind the probe's buffer
        .set    SECTORS_64K, 0x12
        .set    TIMER_VECTOR, 0x08 * 4
        .set    BIOS_TICKS, 0x46C
        .set    BIOS_BASE_KIB, 0x413
main:
        mov     [probe_ss], ss
        xor     ax, ax
        mov     es, ax
        mov     ax, es:[BIOS_BASE_KIB]
        shl     ax, 6
        mov     [base], ax
        # The references, read before the hook: sector 1, the first 64 KiB.
        push    cs
        pop     es
        mov     bx, offset first_sector
        mov     ax, 0x0201
        call    read_first
        jc      failed
        mov     ax, cs
        add     ax, REFERENCE_SEGMENT_OFFSET
        mov     es, ax
        xor     bx, bx
        mov     ax, 0x0200 + SECTORS_64K
        call    read_first
        jc      failed
        xor     ax, ax
        mov     es, ax
        cli
        mov     eax, es:[TIMER_VECTOR]
        mov     [old08], eax
        mov     word ptr es:[TIMER_VECTOR], offset hook08
        mov     es:[TIMER_VECTOR + 2], cs
        mov     eax, es:[BIOS_TICKS]
        mov     [started], eax
        mov     byte ptr [armed], 1
        mov     al, 0x36
        out     0x43, al
        mov     ax, PIT_DIVISOR
        out     0x40, al
        mov     al, ah
        out     0x40, al
        sti
again:
        mov     ax, cs
        add     ax, BUFFER_SEGMENT_OFFSET
        mov     es, ax
        xor     bx, bx
        mov     ax, 0x0200 + SECTORS_64K
        call    read_first
        jc      1f
        test    ah, ah
        jnz     1f
        push    ds
        mov     ax, cs
        add     ax, REFERENCE_SEGMENT_OFFSET
        mov     ds, ax
        xor     si, si
        xor     di, di
        mov     cx, 0x12 * 128      # dwords
        cld
        repe cmpsd
        pop     ds
        jne     1f
        inc     word ptr [good_reads]
1:      inc     word ptr [reads]
        cmp     word ptr [calls], WANTED
        jae     stop
        xor     ax, ax
        mov     es, ax
        mov     eax, es:[BIOS_TICKS]
        sub     eax, [started]
        cmp     eax, SECONDS * TICKS_PER_SECOND
        jb      again
stop:
        xor     ax, ax
        mov     es, ax
        cli
        mov     al, 0x36
        out     0x43, al
        xor     al, al
        out     0x40, al
        out     0x40, al
        mov     byte ptr [armed], 0
        mov     eax, [old08]
        mov     es:[TIMER_VECTOR], eax
        sti
        push    cs
        pop     es
        mov     si, offset nested_text
        call    put_text
        mov     ax, [calls]
        call    put_hex16
        mov     ax, [good_calls]
        call    put_hex16
        mov     ax, [seen_ss]
        call    put_hex16
        mov     ax, [lowest_sp]
        call    put_hex16
        mov     ax, [base]
        call    put_hex16
        call    put_line_end
        mov     si, offset outer_text
        call    put_text
        mov     ax, [reads]
        call    put_hex16
        mov     ax, [good_reads]
        call    put_hex16
        call    put_line_end
        jmp     exit
failed:
        xor     bx, bx
        xor     dl, dl
        call    put_failed
        jmp     exit

# read_first: AL sectors from the first of drive 00h to ES:BX (AH 02h).
read_first:
        mov     cx, 0x0001
        xor     dx, dx
        int     0x13
        ret

# INT 08h: the BIOS's tick first (its end of interrupt), then, armed and on
# a stack not the probe's, one read of sector 1, disarmed while it runs.
hook08:
        pushf
        call    dword ptr cs:[old08]
        cmp     byte ptr cs:[armed], 0
        je      9f
        push    ax
        mov     ax, ss
        cmp     ax, cs:[probe_ss]
        pop     ax
        je      9f
        mov     byte ptr cs:[armed], 0
        pushad
        push    ds
        push    es
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     [seen_ss], ss
        mov     ax, sp
        add     ax, 36 + 6          # SP as interrupted: above the pushes and the interrupt's frame
        cmp     ax, [lowest_sp]
        jae     1f
        mov     [lowest_sp], ax
1:      inc     word ptr [calls]
        cld
        mov     di, offset nested_sector
        mov     cx, 512
        mov     al, 0xEE
        rep stosb
        mov     bx, offset nested_sector
        mov     ax, 0x0201
        call    read_first
        jc      2f
        test    ah, ah
        jnz     2f
        mov     si, offset nested_sector
        mov     di, offset first_sector
        mov     cx, 512
        repe cmpsb
        jne     2f
        inc     word ptr [good_calls]
2:      pop     es
        pop     ds
        popad
        mov     byte ptr cs:[armed], 1
9:      iret

nested_text:    .asciz "NESTED"
outer_text:     .asciz "OUTER"
armed:          .byte 0
        .p2align 2
old08:          .long 0
started:        .long 0
probe_ss:       .word 0
base:           .word 0
seen_ss:        .word 0
lowest_sp:      .word 0xFFFF
calls:          .word 0
good_calls:     .word 0
reads:          .word 0
good_reads:     .word 0
first_sector:   .fill 512, 1, 0
nested_sector:  .fill 512, 1, 0
