# BADSECT SECTOR ERROR [/G] STATUSFILE PROGRAM [ARGUMENTS]: runs PROGRAM like
# RUN does, while every BIOS read (INT 13h 02h) of drive B: that takes in
# SECTOR (decimal, numbered from 0 on a 1.44 MB diskette) fails with the BIOS
# status ERROR (decimal: 16 a data error, as a bad sector gives; 128 a
# time-out, as a drive without a diskette gives). With /G the diskette is
# gone: from the first read that met SECTOR on, every read of B: fails.
#
# DOS retries a failed read and then raises its critical error, as with a
# real bad sector. An emulator cannot serve as well here: QEMU's floppy
# controller gives zeros for a sector its block layer fails to read, which DOS
# takes for a directory's end. INT 13h is put back before the status is
# written.
        .include "common.inc"
        .set    BIOS_DISK, 0x13
        .set    READ_SECTORS, 0x02
        .set    DRIVE_B, 0x01
        .set    SECTORS_PER_TRACK, 18   # 1.44 MB: 18 sectors a track, 2 heads
main:
        call    setup
        call    next_word
        jz      usage_exit
        call    parse_decimal
        mov     [bad_sector], ax
        call    next_word
        jz      usage_exit
        call    parse_decimal
        mov     [error_status], al
        call    next_word
        jz      usage_exit
        mov     bx, dx
        cmp     byte ptr [bx], '/'
        jne     1f
        mov     byte ptr [sticky], 1
        call    take_status_and_program
        jmp     2f
1:      mov     [status_name], dx
        call    next_word
        jz      usage_exit
        mov     [program_name], dx
2:      mov     ax, 0x3500 + BIOS_DISK
        int     0x21
        mov     [old_vector], bx
        mov     [old_vector + 2], es
        push    ds
        pop     es
        mov     ax, 0x2500 + BIOS_DISK
        mov     dx, offset bios_disk
        int     0x21
        call    run_program
        pushf                           # run_program's CF and AX, for write_status
        push    ax
        push    ds
        mov     ax, 0x2500 + BIOS_DISK
        lds     dx, [old_vector]
        int     0x21
        pop     ds
        pop     ax
        popf
        jmp     write_status

# The INT 13h hook: reads of B: that take in the bad sector (or any, once the
# diskette is gone) fail; everything else goes to the BIOS.
bios_disk:
        cmp     ah, READ_SECTORS
        jne     3f
        cmp     dl, DRIVE_B
        jne     3f
        cmp     byte ptr cs:[gone], 0
        jne     2f
        push    ax
        push    bx
        push    dx
        push    ax                      # AL: the number of sectors
        mov     al, ch                  # cylinder (below 256 on a diskette)
        xor     ah, ah
        shl     ax, 1                   # x 2 heads
        mov     bl, dh
        xor     bh, bh
        add     ax, bx
        mov     bx, SECTORS_PER_TRACK
        mul     bx
        mov     bl, cl
        and     bx, 0x3f
        dec     bx                      # sectors count from 1 on a track
        add     ax, bx                  # AX: the first sector read
        mov     bx, cs:[bad_sector]
        sub     bx, ax                  # the bad one's place in the read
        pop     ax
        xor     ah, ah
        cmp     bx, ax
        pop     dx
        pop     bx
        pop     ax
        jae     3f                      # not in it (before it: a large unsigned place)
        mov     al, cs:[sticky]
        mov     cs:[gone], al
2:      mov     ah, cs:[error_status]
        xor     al, al                  # no sector transferred
        stc
        sti
        retf    2                       # the caller's flags, but CF set
3:      jmp     dword ptr cs:[old_vector]

old_vector:     .word 0, 0
bad_sector:     .word 0
error_status:   .byte 0
sticky:         .byte 0
gone:           .byte 0
program_end:
        .set    stack_top, program_end + STACK_BYTES
