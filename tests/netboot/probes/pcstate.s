# PCSTATE: what DOS counts and finds beside drive 00h, one line each:
#   EQUIP W        INT 11h's equipment word, hex
#   HARDDISKS N    the hard disk count at 0040:0075, hex
#   R hd-parameters ...   INT 13h 08h for drive 80h (probe.inc)
#   R hd-read ...  INT 13h 02h of drive 80h's sector 0, then
#   C hd-read CRC  the CRC-32 of its 512 bytes
#   A20 B          1 when the A20 gate is on
        .include "probe.inc"
        .include "a20.inc"
main:
        int     0x11
        push    ax
        mov     si, offset equip_text
        call    put_text
        pop     ax
        call    put_hex16
        call    put_line_end
        push    es
        mov     ax, 0x40
        mov     es, ax
        mov     al, es:[0x75]
        pop     es
        push    ax
        mov     si, offset disks_text
        call    put_text
        pop     ax
        call    put_hex8
        call    put_line_end
        mov     si, offset cases
        call    call13
        call    call13
        mov     si, offset c_text
        call    put_text
        call    crc_start
        push    es
        mov     es, [in_es]
        xor     di, di
        mov     cx, 512
        call    crc_bytes
        pop     es
        call    crc_value
        call    put_hex32
        call    put_line_end
        A20_LINE
        jmp     exit

equip_text:     .asciz "EQUIP"
disks_text:     .asciz "HARDDISKS"
a20_text:       .asciz "A20 "
c_text:         .asciz "C hd-read"
cases:
        CASE 0x0800, 0x1111, 0x2222, 0x0080, 0, "hd-parameters"
        CASE 0x0201, 0x0000, 0x0001, 0x0080, 0, "hd-read"
