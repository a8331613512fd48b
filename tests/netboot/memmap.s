# MEMMAP: the memory the BIOS reports, on standard output, one line each:
#   E820 BASE LENGTH TYPE    (hex, 16, 16 and 8 digits) for every map entry
#   E801 AX BX CX DX         (hex, 4 digits each), or "E801 none"
#   88 AX                    (hex, 4 digits), or "88 none"
#   DISK BL CX DX AH         INT 13h 08h of drive 00h (type, geometry), then
#                            15h's AH (the drive type), hex
#   BASE KIB TOP             INT 12h's KiB of base memory, and the top of
#                            DOS's memory (the PSP's word 2, a segment), hex
#   PIC MASTER SLAVE         the interrupt controllers' masks, hex
#   E820 UNASKED C           first of all, E820h with the memory hook's own
#                            continuation value, which no walk was given yet:
#                            C is 1 when refused (CF or no SMAP), 0 when answered
# A tiny .COM for the booted DOS of the network boot tests (as --32, ld
# --oformat binary at 100h).
        .intel_syntax noprefix
        .code16
        .text
        .globl _start
_start:
        mov     eax, 0xE820
        mov     ebx, 0x51565400
        mov     ecx, 20
        mov     edx, 0x534D4150
        mov     di, offset entry
        int     0x15
        mov     bx, 1
        jc      1f
        cmp     eax, 0x534D4150
        jne     1f
        xor     bx, bx
1:      push    bx
        mov     si, offset unasked_text
        call    put_text
        pop     dx
        add     dl, '0'
        mov     ah, 2
        int     0x21
        call    put_line_end
        xor     ebx, ebx
e820_next:
        mov     eax, 0xE820
        mov     ecx, 20
        mov     edx, 0x534D4150
        mov     di, offset entry
        int     0x15
        jc      e820_done
        cmp     eax, 0x534D4150
        jne     e820_done
        push    ebx
        mov     si, offset e820_text
        call    put_text
        mov     eax, [entry + 4]
        call    put_hex32
        mov     eax, [entry]
        call    put_hex32
        call    put_space
        mov     eax, [entry + 12]
        call    put_hex32
        mov     eax, [entry + 8]
        call    put_hex32
        call    put_space
        mov     eax, [entry + 16]
        call    put_hex32
        call    put_line_end
        pop     ebx
        test    ebx, ebx
        jnz     e820_next
e820_done:
        mov     si, offset e801_text
        call    put_text
        mov     ax, 0xE801
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        int     0x15
        jc      e801_none
        push    dx
        push    cx
        push    bx
        call    put_hex16
        call    put_space
        pop     ax
        call    put_hex16
        call    put_space
        pop     ax
        call    put_hex16
        call    put_space
        pop     ax
        call    put_hex16
        jmp     e801_end
e801_none:
        mov     si, offset none_text
        call    put_text
e801_end:
        call    put_line_end
        mov     si, offset x88_text
        call    put_text
        mov     ah, 0x88
        clc
        int     0x15
        jc      x88_none
        call    put_hex16
        jmp     x88_end
x88_none:
        mov     si, offset none_text
        call    put_text
x88_end:
        call    put_line_end
        mov     si, offset disk_text
        call    put_text
        mov     ah, 0x08
        xor     dl, dl
        push    es
        int     0x13
        pop     es
        push    dx
        push    cx
        mov     al, bl
        xor     ah, ah
        call    put_hex16
        call    put_space
        pop     ax
        call    put_hex16
        call    put_space
        pop     ax
        call    put_hex16
        call    put_space
        mov     ah, 0x15
        xor     dl, dl
        int     0x13
        mov     al, ah
        xor     ah, ah
        call    put_hex16
        call    put_line_end
        mov     si, offset base_text
        call    put_text
        int     0x12
        call    put_hex16
        call    put_space
        mov     ax, [2]
        call    put_hex16
        call    put_line_end
        mov     si, offset pic_text
        call    put_text
        in      al, 0x21
        xor     ah, ah
        call    put_hex16
        call    put_space
        in      al, 0xa1
        xor     ah, ah
        call    put_hex16
        call    put_line_end
        mov     ax, 0x4c00
        int     0x21

# put_text: the zero-terminated text at SI.
put_text:
        lodsb
        test    al, al
        jz      1f
        mov     dl, al
        mov     ah, 2
        int     0x21
        jmp     put_text
1:      ret
put_space:
        mov     dl, ' '
        mov     ah, 2
        int     0x21
        ret
put_line_end:
        mov     dl, 13
        mov     ah, 2
        int     0x21
        mov     dl, 10
        mov     ah, 2
        int     0x21
        ret
# put_hex32: EAX in 8 hex digits; put_hex16: AX in 4.
put_hex32:
        mov     cx, 8
        jmp     put_hex
put_hex16:
        shl     eax, 16
        mov     cx, 4
put_hex:
        rol     eax, 4
        push    eax
        and     al, 15
        add     al, '0'
        cmp     al, '9'
        jbe     1f
        add     al, 'A' - '9' - 1
1:      mov     dl, al
        mov     ah, 2
        int     0x21
        pop     eax
        loop    put_hex
        ret

e820_text:      .asciz "E820 "
e801_text:      .asciz "E801 "
x88_text:       .asciz "88 "
none_text:      .asciz "none"
disk_text:      .asciz "DISK "
unasked_text:   .asciz "E820 UNASKED "
base_text:      .asciz "BASE "
pic_text:       .asciz "PIC "
        .p2align 2
entry:          .fill 20, 1, 0
