# PXEPROBE: a PXE boot program that writes what the network ROM tells a
# boot program to COM1, then ends QEMU through isa-debug-exit (status 3):
#   PACKET T N HEX...   the ROM's cached packet of type T (1 discover,
#                       2 acknowledgement, 3 boot server's reply), N bytes
#   CMDLINE HEX...      the command line of the iPXE extension, when the ROM
#                       answers for it ("CMDLINE none" otherwise)
#   A20 B               first of all: 1 when the A20 gate is on as the ROM
#                       starts a boot program
# Each line ends with CR LF. Linked at 7C00h (as --32 -I tests/netboot/probes,
# ld --oformat binary).
        .intel_syntax noprefix
        .code16
        .include "a20.inc"
        .text
        .globl _start
_start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0x7C00
        sti
        # PXENV+ at ES:BX: its real-mode entry at offset 0Ah.
        mov     eax, es:[bx + 0x0A]
        mov     [rm_entry], eax
        # The A20 gate (probes/a20.inc).
        A20_LINE
        xor     ax, ax
        mov     es, ax
        mov     byte ptr [packet_type], 1
next_packet:
        mov     di, offset cached
        mov     cx, 12
        call    zero
        mov     al, [packet_type]
        mov     [cached + 2], al
        mov     bx, 0x71
        mov     di, offset cached
        call    pxe
        mov     si, offset packet_text
        call    put_text
        mov     al, [packet_type]
        add     al, '0'
        call    put_char
        mov     al, ' '
        call    put_char
        mov     ax, [cached]
        or      ax, ax
        jnz     1f
        mov     ax, [cached + 4]
        call    put_hex_word
        mov     al, ' '
        call    put_char
        mov     cx, [cached + 4]
        cmp     cx, 1500
        jbe     2f
        mov     cx, 1500
2:      les     si, [cached + 6]
        call    put_bytes
        xor     ax, ax
        mov     es, ax
1:      call    put_line_end
        inc     byte ptr [packet_type]
        cmp     byte ptr [packet_type], 4
        jb      next_packet

        # The iPXE file API: its check, then the command line.
        mov     si, offset cmdline_text
        call    put_text
        mov     di, offset api_check
        mov     cx, 22
        call    zero
        mov     word ptr [api_check + 2], 22
        mov     dword ptr [api_check + 4], 0x91D447B2
        mov     bx, 0xE6
        mov     di, offset api_check
        call    pxe
        cmp     word ptr [api_check], 0
        jne     no_cmdline
        cmp     dword ptr [api_check + 4], 0xE9C17B20
        jne     no_cmdline
        mov     di, offset cmdline_block
        mov     cx, 8
        call    zero
        mov     word ptr [cmdline_block + 2], 256
        mov     word ptr [cmdline_block + 4], offset cmdline
        mov     bx, 0xE8
        mov     di, offset cmdline_block
        call    pxe
        cmp     word ptr [cmdline_block], 0
        jne     no_cmdline
        mov     cx, [cmdline_block + 2]
        cmp     cx, 256
        jbe     1f
        mov     cx, 256
1:      mov     si, offset cmdline
        call    put_bytes
        jmp     done
no_cmdline:
        mov     si, offset none_text
        call    put_text
done:
        call    put_line_end
        mov     al, 1
        out     0xF4, al
        hlt
        jmp     done

        .include "pxe_call.inc"

# zero: CX bytes at DS:DI.
zero:
        mov     byte ptr [di], 0
        inc     di
        loop    zero
        ret

# put_bytes: CX bytes at ES:SI, in hex.
put_bytes:
        jcxz    2f
1:      mov     al, es:[si]
        call    put_hex_byte
        inc     si
        loop    1b
2:      ret

put_hex_word:
        push    ax
        mov     al, ah
        call    put_hex_byte
        pop     ax
put_hex_byte:
        push    ax
        shr     al, 4
        call    put_digit
        pop     ax
        and     al, 0x0F
put_digit:
        add     al, '0'
        cmp     al, '9'
        jbe     put_char
        add     al, 'A' - '9' - 1
put_char:
        push    dx
        push    ax
        mov     dx, 0x3FD
1:      in      al, dx
        test    al, 0x20
        jz      1b
        pop     ax
        mov     dx, 0x3F8
        out     dx, al
        pop     dx
        ret

put_text:
        lodsb
        or      al, al
        jz      1f
        call    put_char
        jmp     put_text
1:      ret

put_line_end:
        mov     al, 13
        call    put_char
        mov     al, 10
        jmp     put_char

packet_text:    .asciz "PACKET "
cmdline_text:   .asciz "CMDLINE "
none_text:      .asciz "none"
a20_text:       .asciz "A20 "
        .balign 4
rm_entry:       .long 0
packet_type:    .byte 0
        .balign 2
cached:         .space 12
api_check:      .space 22
cmdline_block:  .space 8
cmdline:        .space 256
