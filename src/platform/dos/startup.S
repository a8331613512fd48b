// The program's entry at offset 100h: DOS has loaded the .COM with CS, DS,
// ES and SS on the PSP and SP at the top of the segment.
#undef i386                 // the compiler's own macro, not the architecture's name
#include "realmode/startup.inc"

    .code16
    .set CPU_EXIT_STATUS, 8    // the CPU is older than a 386
    .set STARTUP_STACK_BYTES, 512  // memset and dos_layout run on DOS's stack

    .section .startup, "ax"
    .globl _start
_start:
    // The CPU check, and all that comes before it, is assembled for the
    // 8086: the assembler refuses any later instruction here, and the build
    // checks the bytes up to startup_386 once more. On an 8086 or 80186 flag
    // bits 12-15 cannot be cleared; on an 80286 in real mode they cannot be
    // set.
    .arch i8086
    pushfw
    popw %cx                // the flags as DOS left them
    movw %cx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je no_386
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0x7000, %ax
    jnz is_386
no_386:
    pushw %cx
    popfw
    movw $cpu_message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C00 + CPU_EXIT_STATUS, %ax
    int $0x21
is_386:
    pushw %cx
    popfw
    .arch i386
    // The first instruction that may need a 386.
    .globl startup_386
startup_386:

    // DOS puts SP at the top of the block it gave, which may end just above
    // the file: the bss and a stack for the start-up must fit below SP.
    cmpw $__bss_end + STARTUP_STACK_BYTES, %sp
    jb low_memory

    cld
    movzwl %sp, %esp
    CLEAR_BSS
    // Places the copies of the environment and argument 0 above the bss and
    // tells where the stack goes; the stack moves there, and the program's
    // memory block shrinks to it, so that the rest is free.
    pushl %esp
    calll dos_layout
    addl $4, %esp
    cli
    movl %eax, %esp
    sti
    movl %eax, %ebx
    addl $15, %ebx
    shrl $4, %ebx
    movb $0x4A, %ah         // ES is still the PSP
    int $0x21
    calll dos_main          // never returns

low_memory:
    calll tail_has_batch    // batch mode shows nothing, this message neither
    testb %al, %al
    jnz 1f
    movw $0x4000, %ax       // write to standard error; DOS's own stack serves
    movw $2, %bx
    movw startup_message_length, %cx
    movw startup_message, %dx
    int $0x21
1:  movb $0x4C, %ah
    movb startup_failure_status, %al
    int $0x21

// bool tail_has_batch(): the command tail at PSP:81h holds the word /B (or
// /b). Words are parted by blanks; the tail ends at its carriage return.
// Uses no memory but the PSP and a few bytes of stack.
    .globl tail_has_batch
tail_has_batch:
    pushl %esi
    movw $0x81, %si
    movb 0x80, %cl
    xorb %ch, %ch
    movb $' ', %dl          // the character before the current one
2:  jcxz 4f
    movb (%si), %al
    cmpb $'/', %al
    jne 3f
    cmpb $' ', %dl          // at the start of a word
    ja 3f
    cmpw $2, %cx
    jb 3f
    movb 1(%si), %ah
    orb $0x20, %ah
    cmpb $'b', %ah
    jne 3f
    cmpb $' ', 2(%si)       // and at its end: a blank or the carriage return
    ja 3f
    movl $1, %eax
    jmp 5f
3:  movb %al, %dl
    incw %si
    decw %cx
    jmp 2b
4:  xorl %eax, %eax
5:  popl %esi
    retl

    .section .rodata
cpu_message:
    .ascii "QVTBOOT needs an 80386 or later\r\n$"
