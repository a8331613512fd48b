# KEYS LETTERS STATUSFILE PROGRAM [ARGUMENTS]: puts keys into the BIOS keyboard
# buffer (INT 16h 05h), one per letter, E for ESC and C for Ctrl-C, then runs
# PROGRAM like RUN does. Whatever keys are left afterwards are taken out of the
# buffer again, so that a stray Ctrl-C cannot reach the batch file.
        .include "common.inc"
        .set    KEY_ESC, 0x011b         # scan code 01h, character 1Bh
        .set    KEY_CTRL_C, 0x2e03      # scan code 2Eh, character 03h
main:
        call    setup
        call    next_word
        jz      usage_exit
        mov     bx, dx
1:      mov     al, [bx]
        inc     bx
        mov     cx, KEY_ESC
        cmp     al, 'E'
        je      2f
        mov     cx, KEY_CTRL_C
        cmp     al, 'C'
        jne     3f
2:      mov     ah, 0x05
        int     0x16
        jmp     1b
3:      test    al, al
        jnz     1b
        call    take_status_and_program
        call    run_program
        pushf
        push    ax
4:      mov     ah, 0x01                # drain the buffer
        int     0x16
        jz      5f
        xor     ah, ah
        int     0x16
        jmp     4b
5:      pop     ax
        popf
        jmp     write_status
program_end:
        .set    stack_top, program_end + STACK_BYTES
