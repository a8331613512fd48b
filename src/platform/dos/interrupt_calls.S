// The software interrupts the DOS platform raises, through the real-mode
// trampoline, and the two interrupt routines the program installs.
#include "realmode/interrupt_call.inc"

    .code16
    .text

    INTERRUPT_CALL int10_call, 0x10
    INTERRUPT_CALL int16_call, 0x16
    INTERRUPT_CALL int21_call, 0x21
    INTERRUPT_CALL int25_call, 0x25, 1

// Vector 23h: Ctrl-C and Ctrl-Break return at once and are ignored.
    .globl break_handler
break_handler:
    iret

// Vector 24h: every critical error answers "fail" (AL = 3): the DOS call
// that met it returns an error, and the user is asked nothing. The answer is
// noted in critical_error_failed, since not every DOS call that met one says
// so. DS is DOS's here; CS is the program's segment.
    .globl critical_error_handler
critical_error_handler:
    movb $1, %cs:critical_error_failed
    movb $3, %al
    iret

    .bss
    .globl critical_error_failed
critical_error_failed:
    .skip 1
