# QUIT [N]: ends the emulator. Bochs stops when "Shutdown" is written to port
# 8900h; QEMU, started with -device isa-debug-exit,iobase=0xf4, stops with exit
# code 2N+1 when N (decimal, default 0) is written to port F4h. Each port is
# unused on the other emulator. Halts if neither stopped.
        .include "common.inc"
        .set    BOCHS_PORT, 0x8900
        .set    QEMU_EXIT_PORT, 0xf4
main:
        call    setup
        call    next_word
        call    parse_decimal           # no word: 0
        push    ax
        mov     dx, BOCHS_PORT
        mov     si, offset shutdown
1:      mov     al, [si]
        test    al, al
        jz      2f
        out     dx, al
        inc     si
        jmp     1b
2:      pop     ax
        out     QEMU_EXIT_PORT, al
3:      cli
        hlt
        jmp     3b
shutdown:
        .asciz  "Shutdown"
program_end:
        .set    stack_top, program_end + STACK_BYTES
