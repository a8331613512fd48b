// Software interrupts with a register record, and the two interrupt
// routines the program installs.
//
// void intNN_call(Registers* r): the record is
//   { ax, bx, cx, dx, si, di, ds, es, bp, flags }, 16 bits each.
// Every register of the record is loaded, the interrupt is raised, and every
// register comes back into the record, the flags included. EBX, ESI, EDI,
// EBP, DS and ES are preserved for the caller.
    .code16
    .text

    .set R_AX, 0
    .set R_BX, 2
    .set R_CX, 4
    .set R_DX, 6
    .set R_SI, 8
    .set R_DI, 10
    .set R_DS, 12
    .set R_ES, 14
    .set R_BP, 16
    .set R_FLAGS, 18

.macro INTERRUPT_CALL name, vector, drop_flags
    .globl \name
\name:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %ds
    pushw %es
    movl 24(%esp), %ebx     // the record, in this segment
    pushw %bx
    movw R_AX(%bx), %ax
    movw R_CX(%bx), %cx
    movw R_DX(%bx), %dx
    movw R_SI(%bx), %si
    movw R_DI(%bx), %di
    movw R_ES(%bx), %es
    movw R_BP(%bx), %bp
    pushw R_DS(%bx)
    movw R_BX(%bx), %bx
    popw %ds
    int $\vector
.if \drop_flags
    // The absolute disk calls return with the caller's flags still on the
    // stack; popping them changes no flag.
    popw %ss:int_call_dropped_flags
.endif
    pushfw
    pushw %ds
    pushw %bx
    pushw %ss               // SS is the program's segment
    popw %ds
    movw 6(%esp), %bx       // the record
    movw %ax, R_AX(%bx)
    popw R_BX(%bx)
    movw %cx, R_CX(%bx)
    movw %dx, R_DX(%bx)
    movw %si, R_SI(%bx)
    movw %di, R_DI(%bx)
    popw R_DS(%bx)
    movw %es, R_ES(%bx)
    movw %bp, R_BP(%bx)
    popw R_FLAGS(%bx)
    popw %bx
    popw %es
    popw %ds
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    cld
    retl
.endm

    INTERRUPT_CALL int10_call, 0x10, 0
    INTERRUPT_CALL int16_call, 0x16, 0
    INTERRUPT_CALL int21_call, 0x21, 0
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
int_call_dropped_flags:
    .skip 2
    .globl critical_error_failed
critical_error_failed:
    .skip 1
