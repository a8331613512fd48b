# A20OFF: a PXE boot program that starts the next one with the A20 gate off,
# as a BIOS that leaves it off would: it reads NEXT.0 (the boot file's
# directory, then "qvtpxe.0") by the ROM's TFTP call to 1000:0000, switches
# the gate off (INT 15h 2400h) and enters the program at 0000:7C00 as the ROM
# entered this one, ES:BX on PXENV+ and the ROM's stack as it was. Linked at
# 7C00h (as --32, ld --oformat binary).
        .intel_syntax noprefix
        .code16
        .set    LOAD_SEGMENT, 0x1000
        .set    STUB, 0x600                # the copy loop runs here
        .set    MAX_BYTES, 0x8000
        # PXENV_TFTP_READ_FILE's block: status, name[128], then these.
        .set    READ_SIZE, 130
        .set    READ_BUFFER, 134
        .set    READ_SERVER, 138
        .set    READ_GATEWAY, 142
        .set    READ_SERVER_PORT, 152
        .text
        .globl _start
_start:
        cli
        mov     cs:[rom_ss], ss
        mov     cs:[rom_sp], sp
        mov     cs:[plus_segment], es
        mov     cs:[plus_offset], bx
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0x7000
        sti
        mov     eax, es:[bx + 0x0A]        # PXENV+'s real-mode entry
        mov     [rm_entry], eax
        # The DHCP acknowledgement: the server and the boot file's directory.
        mov     word ptr [cached + 2], 2
        mov     bx, 0x71
        mov     di, offset cached
        call    pxe
        les     si, [cached + 6]
        mov     eax, es:[si + 20]          # siaddr
        mov     [read_block + READ_SERVER], eax
        mov     eax, es:[si + 24]          # giaddr
        mov     [read_block + READ_GATEWAY], eax
        add     si, 108                    # the boot file
        mov     di, offset read_block + 2
        xor     bx, bx                     # behind the last slash
1:      mov     al, es:[si]
        test    al, al
        jz      2f
        mov     [di], al
        inc     si
        inc     di
        cmp     al, '/'
        jne     1b
        mov     bx, di
        jmp     1b
2:      test    bx, bx
        jnz     3f
        mov     bx, offset read_block + 2
3:      mov     si, offset next_name
        mov     di, bx
4:      lodsb
        mov     [di], al
        inc     di
        test    al, al
        jnz     4b
        mov     dword ptr [read_block + READ_BUFFER], LOAD_SEGMENT * 16
        mov     dword ptr [read_block + READ_SIZE], MAX_BYTES
        mov     word ptr [read_block + READ_SERVER_PORT], 69 << 8   # TFTP's, in network order
        mov     bx, 0x23
        mov     di, offset read_block
        call    pxe
        cmp     word ptr [read_block], 0
        jne     failed
        # The gate off, then the copy loop at STUB moves the program over this one.
        mov     ax, 0x2400
        int     0x15
        mov     si, offset stub
        mov     di, STUB
        push    ds
        pop     es
        mov     cx, stub_end - stub
        rep movsb
        mov     cx, [read_block + READ_SIZE]
        jmp     0:STUB

failed:
        mov     al, 1
        out     0xF4, al
        hlt
        jmp     failed

        .include "pxe_call.inc"

# At STUB: CX bytes from LOAD_SEGMENT:0 to 0000:7C00, then the program,
# entered with the ROM's registers. Reads its variables before the copy
# overwrites them.
stub:
        mov     dx, [plus_segment]
        mov     bp, [plus_offset]
        mov     bx, [rom_ss]
        mov     ax, [rom_sp]
        push    ds
        mov     si, LOAD_SEGMENT
        mov     ds, si
        xor     si, si
        mov     di, 0x7C00
        cld
        rep movsb
        pop     ds
        cli
        mov     ss, bx
        mov     sp, ax
        sti
        mov     es, dx
        mov     bx, bp
        jmp     0:0x7C00
stub_end:

next_name:      .asciz "qvtpxe.0"
        .balign 4
rm_entry:       .long 0
rom_ss:         .word 0
rom_sp:         .word 0
plus_segment:   .word 0
plus_offset:    .word 0
cached:         .space 12
read_block:     .space 160
