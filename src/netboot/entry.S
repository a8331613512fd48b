// The program's entry, its way back to the ROM, and the calls it makes into
// the ROM and the BIOS.
//
// A PXE ROM far-calls 0000:7C00 with ES:BX on the PXENV+ structure and the
// far pointer to !PXE at SS:SP+4. The ROM's registers and stack are kept, so
// that a failure returns to it with a status in AX and it tries its next
// boot device. The program itself runs with CS = DS = ES = SS = 0 on a stack
// below 7C00h.
//
// Calls follow the 32-bit C convention of the DOS build: arguments are
// 32-bit stack slots above a 32-bit return address; EBX, ESI, EDI and EBP
// are preserved.
#include "realmode/interrupt_call.inc"
#include "realmode/startup.inc"

    .code16
    .set STACK_TOP, 0x7C00

    .section .startup, "ax"
    .globl _start
_start:
    ljmp $0, $1f            // some ROMs enter at 07C0:0000
1:  cli
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %sp, %bp
    // The !PXE pointer lies above the return address and the saved registers.
    movl %ss:(8 + 32 + 4)(%bp), %eax
    movl %eax, %cs:pxe_bang_pointer
    movw %es, %cs:pxe_plus_pointer + 2
    movw %bx, %cs:pxe_plus_pointer
    movw %ss, %cs:rom_ss
    movw %sp, %cs:rom_sp
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl $STACK_TOP, %esp
    sti
    cld
    CLEAR_BSS
    calll netboot_main      // returns only when the boot gave up
    // Back to the ROM: its own stack and registers, AX the status.
    movw %ax, %cs:rom_status
    cli
    movw %cs:rom_ss, %ss
    movw %cs:rom_sp, %sp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    movw %cs:rom_status, %ax
    sti
    lretw

    .text
// uint16_t pxe_api(uint16_t opcode, void* block): the PXE API through the
// entry point pxe_entry, !PXE's (the block's segment:offset and the opcode on
// the stack) or PXENV+'s (BX the opcode, ES:DI the block). The status is in
// AX; the block's first word holds the ROM's own status code.
    .globl pxe_api
pxe_api:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movl 20(%esp), %ecx
    movl 24(%esp), %edx
    cmpb $0, pxe_entry_is_bang
    je 1f
    pushw %ds
    pushw %dx
    pushw %cx
    lcallw *pxe_entry
    addw $6, %sp
    jmp 2f
1:  movw %cx, %bx
    movw %dx, %di
    lcallw *pxe_entry
2:  cli                     // the ROM may leave any segment behind
    xorw %cx, %cx
    movw %cx, %ds
    movw %cx, %es
    movw %cx, %ss
    sti
    cld
    movzwl %ax, %eax
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    retl

// The BIOS calls, through the real-mode trampoline.
    INTERRUPT_CALL int10_call, 0x10
    INTERRUPT_CALL int15_call, 0x15

// bool extended_move(uint32_t to, uint32_t from, uint32_t bytes): one block
// move of at most 10000h bytes, an even count, between any two physical
// addresses, by the resident block's own routine, called in place at its
// load address. False when the BIOS refused it.
    .globl extended_move
extended_move:
    pushl %ebx
    movl 8(%esp), %edx
    movl 12(%esp), %eax
    movl 16(%esp), %ebx
    lcallw $__resident_load_segment, $resident_move_far
    movl $0, %eax
    setnc %al
    popl %ebx
    retl

// void start_diskette(uint16_t resident_segment): leaves the program for
// the resident block's trampoline, which boots drive 00h. Never returns.
    .globl start_diskette
start_diskette:
    movw 4(%esp), %ax
    pushw %ax
    pushw $resident_boot
    lretw

    .data
    .globl pxe_bang_pointer, pxe_plus_pointer, pxe_entry, pxe_entry_is_bang
pxe_bang_pointer:   .long 0     // offset, segment: !PXE as the ROM gave it
pxe_plus_pointer:   .long 0     // offset, segment: PXENV+
pxe_entry:          .long 0     // the entry point pxe_api calls
pxe_entry_is_bang:  .byte 0
rom_ss:             .word 0
rom_sp:             .word 0
rom_status:         .word 0
