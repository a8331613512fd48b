# TICKS.COM [C]: writes "@@ ticks N" to standard output, N being the BIOS tick
# count at 0040:006Ch (18.2 ticks a second, counted by the emulated timer):
# the DOS clock that the DOS benchmark reads around each timed command. With
# an argument it first clears the screen through the BIOS (INT 10h 06h, then
# the cursor home), the same in every shell.
        .intel_syntax noprefix
        .code16
        .text
        .globl _start
_start:
        cmpb    [0x80], 0               # the length of the command tail
        je      1f
        mov     ax, 0x0600              # scroll the whole window: clear it
        mov     bh, 0x07                # light grey on black
        xor     cx, cx
        mov     dx, 0x184f              # row 24, column 79
        int     0x10
        mov     ah, 0x02                # cursor to row 0, column 0 of page 0
        xor     bh, bh
        xor     dx, dx
        int     0x10
1:      push    ds
        mov     ax, 0x40
        mov     ds, ax
        cli                             # the timer interrupt writes the count
        mov     eax, [0x6c]
        sti
        pop     ds
        mov     di, offset digits_end
        mov     ebx, 10
1:      xor     edx, edx
        div     ebx
        add     dl, '0'
        dec     di
        mov     [di], dl
        test    eax, eax
        jnz     1b
        sub     di, offset prefix_end - prefix
        mov     si, offset prefix
        mov     cx, offset prefix_end - prefix
2:      mov     al, [si]                # no string instructions: a plain loop
        mov     [di], al
        inc     si
        inc     di
        loop    2b
        sub     di, offset prefix_end - prefix
        mov     ah, 0x40                # write to standard output
        mov     bx, 1
        mov     dx, di
        mov     cx, offset line_end
        sub     cx, di
        int     0x21
        mov     ax, 0x4c00
        int     0x21

prefix: .ascii  "@@ ticks "
prefix_end:
        .space  16                      # the prefix, then up to 10 digits
digits_end:
        .ascii  "\r\n"
line_end:
