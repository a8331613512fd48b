// The resident block: what stays in memory once the diskette boots. It is
// copied below the top of base memory (the BIOS's count at 0040:0013 is
// lowered by its size) and runs with CS on its own segment, every variable
// reached through CS.
//
//   INT 13h  drive 00h is the RAM diskette, on a stack of its own; every
//            other drive goes to the vector that was there before.
//   INT 15h  E820h, E801h and 88h report the memory less the diskette's
//            range, so that a memory manager or a DOS extender leaves it be:
//            E820h walks the map the program computed, E801h and 88h are
//            cut to what lies below the range; the rest goes to the vector
//            that was there before.
//   resident_boot      reads sector 0 of drive 00h to 0000:7C00 and jumps
//                      there with DL = 00h, as a BIOS boots a diskette.
//   resident_move_far  one INT 15h 87h block move; the program calls it in
//                      place before the block moves.
//
// Everything the code reads lies in the record (resident.h), which the
// linker places behind the code, the INT 13h stack behind the record: the
// program copies the code, then its filled record over the rest.
#include "netboot/resident.h"
#define RECORD(field) resident_record + RESIDENT_##field

    .code16
    .section .resident, "ax"

    .set BIOS_DATA_SEGMENT, 0x40
    .set DISKETTE_STATUS, 0x41     // of the last diskette operation
    .set STATUS_BAD_COMMAND, 0x01
    .set STATUS_WRITE_PROTECTED, 0x03
    .set STATUS_SECTOR_NOT_FOUND, 0x04
    .set STATUS_BLOCK_MOVE_FAILED, 0x20  // controller failure
    .set DRIVE_NO_CHANGE_LINE, 0x01      // INT 13h 15h: a diskette drive
    .set MAX_MOVE_BYTES, 0x10000
    .set STATUS_UNSUPPORTED, 0x86        // INT 15h: a request refused
    .set SMAP, 0x534D4150
    .set BOOT_ADDRESS, 0x7C00

    .globl resident_int13, resident_int15, resident_boot, resident_move_far
    .globl __resident_tail_bytes
    .set __resident_tail_bytes, RESIDENT_RECORD_BYTES + RESIDENT_STACK_BYTES
request_ax:                 .word 0
request_bx:                 .word 0

// INT 15h 87h's descriptor table: the source and target descriptors are
// filled per move (a 24-bit base and its high byte), limit FFFFh, data.
    .p2align 3
move_table:
    .fill 16, 1, 0
    .word 0xFFFF
    .byte 0, 0, 0, 0x93, 0, 0
    .word 0xFFFF
    .byte 0, 0, 0, 0x93, 0, 0
    .fill 16, 1, 0
    .set MOVE_SOURCE, move_table + 16
    .set MOVE_TARGET, move_table + 24

// block_move: EAX the source, EDX the target (physical), EBX the bytes
// (even, at most 10000h). CF set when the move failed. Keeps every register.
// In real mode the move goes straight to the INT 15h handler that was there
// before the block was installed (the BIOS's): a boot disk may hook INT 15h
// itself, the Windows startup disks so that 87h halts the PC. Under a
// protected-mode monitor (EMM386 and its kin run DOS in virtual-8086 mode,
// where the BIOS cannot switch modes) it goes through the interrupt table,
// to the monitor, which performs the move.
block_move:
    cli                     // the table is shared with a nested call's moves
    pushal
    pushw %es
    call load_move
    smsw %bp                // unprivileged, unlike a read of CR0
    testw $1, %bp
    jnz 1f
    pushfw
    lcallw *%cs:RECORD(OLD15)
    jmp 2f
1:  int $0x15
2:  popw %es
    popal
    sti                     // keeps CF
    ret

// The program's own moves, made in place before the block is installed:
// the table holds the BIOS's vector then.
resident_move_far:
    pushal
    pushw %es
    call load_move
    int $0x15
    popw %es
    popal
    lretw

// The descriptors filled for one move of block_move's arguments; ES:SI the
// table, CX the words, AH 87h.
load_move:
    movw %ax, %cs:MOVE_SOURCE + 2
    shrl $16, %eax
    movb %al, %cs:MOVE_SOURCE + 4
    movb %ah, %cs:MOVE_SOURCE + 7
    movw %dx, %cs:MOVE_TARGET + 2
    shrl $16, %edx
    movb %dl, %cs:MOVE_TARGET + 4
    movb %dh, %cs:MOVE_TARGET + 7
    movl %ebx, %ecx
    shrl $1, %ecx           // words
    pushw %cs
    popw %es
    movw $move_table, %si
    movb $0x87, %ah
    ret

// INT 13h, drive 00h. The caller may have a small stack (a driver, a disk
// cache, a TSR): the handler moves to its own, behind the record, and uses
// at most 8 bytes of the caller's (the interrupt's 6 and one word). A call
// made while the handler runs (from an interrupt it let in) stays on the
// handler's stack; interrupts are let in only where no variable of the
// handler is in use (not while a transfer is checked, nor from a move's
// table to the BIOS's move). The caller's flags come back as they were but
// CF.
resident_int13:
    cmpb $0, %dl
    je 1f
    ljmpw *%cs:RECORD(OLD13)
1:  cmpb $0, %cs:busy       // interrupts are off until the sti below
    jne nested
    movb $1, %cs:busy
    movw %ss, %cs:caller_ss
    movw %sp, %cs:caller_sp
    pushw %cs
    popw %ss                // the next instruction runs before any interrupt
    movw $RECORD(STACK_TOP), %sp
    sti
    call dispatch
    cli
    movw %cs:caller_ss, %ss
    movw %cs:caller_sp, %sp
    movb $0, %cs:busy       // leaves the flags
    jmp carry_to_caller
nested:
    sti
    call dispatch
// The interrupt's flags word with CF as dispatch left it.
carry_to_caller:
    pushw %bp
    movw %sp, %bp
    jc 1f
    andb $~1, 6(%bp)
    popw %bp
    iret
1:  orb $1, 6(%bp)
    popw %bp
    iret

busy:       .byte 0
caller_ss:  .word 0
caller_sp:  .word 0

// Each function as a diskette BIOS answers it. Every register but the ones
// a function returns is kept.
dispatch:
    cld
    cmpb $0x02, %ah
    je transfer
    cmpb $0x03, %ah
    je transfer
    cmpb $0x04, %ah
    je transfer
    cmpb $0x05, %ah
    je format_track
    cmpb $0x08, %ah
    je parameters
    cmpb $0x15, %ah
    je drive_type
    cmpb $0x18, %ah
    je media_type
    cmpb $0x01, %ah
    je last_status
    cmpb $0x00, %ah         // reset: nothing to reset
    je success
    cmpb $0x16, %ah         // change line: not changed
    je success
    cmpb $0x17, %ah         // media type for format: nothing to set
    je success
    // 06h, 07h, 09h-14h (0Ch seek and 0Dh alternate reset among them, which
    // a diskette BIOS leaves to hard disks), the EDD functions 41h-48h and
    // all others: refused, as a diskette BIOS refuses them.
bad_command:
    movb $STATUS_BAD_COMMAND, %ah
    jmp finish
success:
    xorb %ah, %ah
// Ends a call with AH the status: kept at 0040:0041, CF set when it is not
// 0.
finish:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb %ah, DISKETTE_STATUS
    popw %ds
    testb %ah, %ah          // clears CF
    jz 1f
    stc
1:  ret

last_status:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb DISKETTE_STATUS, %ah
    popw %ds
    jmp finish

// 15h: AH the drive type (a diskette drive without change line), CF clear.
drive_type:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb $0, DISKETTE_STATUS
    popw %ds
    movb $DRIVE_NO_CHANGE_LINE, %ah
    clc
    ret

// 05h: the RAM diskette's tracks are laid out by the image and cannot be
// formatted anew: refused as a write-protected drive refuses it, AL 0.
format_track:
    movw $STATUS_WRITE_PROTECTED << 8, %ax
    jmp finish

// 08h: BL the drive type, CH and CL the last cylinder and the sectors per
// track, DH the last head, DL the count of drives, ES:DI the parameter table.
parameters:
    movb %cs:RECORD(DRIVE_TYPE), %bl
    movw %cs:RECORD(CYLINDERS), %ax
    decw %ax
    movb %al, %ch
    shrw $2, %ax
    andb $0xC0, %al
    orb %cs:RECORD(SECTORS_PER_TRACK), %al
    movb %al, %cl
    movb %cs:RECORD(HEADS), %dh
    decb %dh
    movb $1, %dl
    xorb %bh, %bh
    xorw %ax, %ax
// 18h: ES:DI the parameter table.
media_type:
    pushw %cs
    popw %es
    movw $RECORD(PARAMETER_TABLE), %di
    xorb %ah, %ah
    jmp finish

// 02h read, 03h write, 04h verify: AL sectors from cylinder CH (and bits 6-7
// of CL), sector CL (bits 0-5, from 1), head DH, to or from ES:BX. A count
// of 0 or a sector 0 is a bad command; a sector past the track, a head past
// the last or sectors past the end of the diskette are not found; a write
// to a write-protected diskette is refused. Each answers AL 0.
transfer:
    cli                     // request_ax and request_bx are shared with a nested call
    movw %ax, %cs:request_ax
    movw %bx, %cs:request_bx
    pushal
    movzbw %cl, %si
    andw $0x3F, %si         // the sector, from 1
    jz refused
    cmpb $0, %cs:request_ax
    je refused
    cmpw %cs:RECORD(SECTORS_PER_TRACK), %si
    ja not_found
    movzbw %dh, %di
    cmpw %cs:RECORD(HEADS), %di
    jae not_found
    movzbl %cl, %ebp
    shrl $6, %ebp
    shll $8, %ebp
    movb %ch, %al
    movzbl %al, %eax
    orl %eax, %ebp          // the cylinder
    movzwl %cs:RECORD(HEADS), %eax
    imull %ebp, %eax
    movzwl %di, %edi
    addl %edi, %eax
    movzwl %cs:RECORD(SECTORS_PER_TRACK), %ebx
    imull %ebx, %eax
    movzwl %si, %esi
    decl %esi
    addl %esi, %eax         // the first sector, from 0
    movzbl %cs:request_ax, %ecx
    leal (%eax,%ecx), %edx
    cmpl %cs:RECORD(TOTAL_SECTORS), %edx
    ja not_found
    cmpb $0x04, %cs:request_ax + 1
    je transfer_done
    cmpb $0x03, %cs:request_ax + 1
    jne 1f
    cmpb $0, %cs:RECORD(WRITE_PROTECTED)
    jne write_protected
1:  movzwl %cs:RECORD(SECTOR_BYTES), %ebx
    imull %ebx, %eax
    addl %cs:RECORD(DISK_BASE), %eax
    imull %ebx, %ecx
    movw %es, %dx
    movzwl %dx, %edx
    shll $4, %edx
    movzwl %cs:request_bx, %ebx
    addl %ebx, %edx
    cmpb $0x03, %cs:request_ax + 1
    jne 2f
    xchgl %eax, %edx        // a write: from the buffer to the diskette
2:  sti                     // request_ax and request_bx are read no more
    movl %ecx, %ebx
    cmpl $MAX_MOVE_BYTES, %ebx
    jbe 3f
    movl $MAX_MOVE_BYTES, %ebx
3:  call block_move
    jc move_failed
    addl %ebx, %eax
    addl %ebx, %edx
    subl %ebx, %ecx
    jnz 2b
transfer_done:
    popal
    xorb %ah, %ah           // AL: every sector asked for
    jmp finish
refused:
    popal
    movw $STATUS_BAD_COMMAND << 8, %ax
    jmp finish
not_found:
    popal
    movw $STATUS_SECTOR_NOT_FOUND << 8, %ax
    jmp finish
write_protected:
    popal
    movw $STATUS_WRITE_PROTECTED << 8, %ax
    jmp finish
move_failed:
    popal
    movw $STATUS_BLOCK_MOVE_FAILED << 8, %ax
    jmp finish

resident_int15:
    cmpw $0xE820, %ax
    je memory_map_entry
    cmpw $0xE801, %ax
    je memory_sizes
    cmpb $0x88, %ah
    je extended_size
    ljmpw *%cs:RECORD(OLD15)

// The entry EBX of the hidden map to ES:DI, EBX the next one's index or 0
// after the last. An index the map lacks is refused; with no map (a BIOS
// without E820h) or without 'SMAP' in EDX the BIOS answers.
memory_map_entry:
    cmpb $0, %cs:RECORD(MAP_COUNT)
    je 1f
    cmpl $SMAP, %edx
    je 2f
1:  ljmpw *%cs:RECORD(OLD15)
2:  movzbl %cs:RECORD(MAP_COUNT), %eax
    cmpl %eax, %ebx
    jae no_entry
    pushw %si
    imulw $MAP_ENTRY_BYTES, %bx, %si
    movl %cs:RECORD(MAP)(%si), %ecx
    movl %ecx, %es:(%di)
    movl %cs:RECORD(MAP) + 4(%si), %ecx
    movl %ecx, %es:4(%di)
    movl %cs:RECORD(MAP) + 8(%si), %ecx
    movl %ecx, %es:8(%di)
    movl %cs:RECORD(MAP) + 12(%si), %ecx
    movl %ecx, %es:12(%di)
    movl %cs:RECORD(MAP) + 16(%si), %ecx
    movl %ecx, %es:16(%di)
    popw %si
    incl %ebx
    cmpl %eax, %ebx
    jb 3f
    xorl %ebx, %ebx
3:  movl $SMAP, %eax
    movl $MAP_ENTRY_BYTES, %ecx
    clc
    sti
    lretw $2
no_entry:
    movb $STATUS_UNSUPPORTED, %ah
    stc
carry_out:
    sti
    lretw $2

// E801h: AX and CX the KiB between 1 and 16 MiB, BX and DX the 64 KiB blocks
// above; each at most what lies below the hidden range.
memory_sizes:
    pushfw
    lcallw *%cs:RECORD(OLD15)
    jc carry_out
    cmpw %cs:RECORD(E801_LOW_KIB), %ax
    jbe 1f
    movw %cs:RECORD(E801_LOW_KIB), %ax
1:  cmpw %cs:RECORD(E801_LOW_KIB), %cx
    jbe 2f
    movw %cs:RECORD(E801_LOW_KIB), %cx
2:  cmpw %cs:RECORD(E801_HIGH_BLOCKS), %bx
    jbe 3f
    movw %cs:RECORD(E801_HIGH_BLOCKS), %bx
3:  cmpw %cs:RECORD(E801_HIGH_BLOCKS), %dx
    jbe 4f
    movw %cs:RECORD(E801_HIGH_BLOCKS), %dx
4:  clc
    sti
    lretw $2

// 88h: AX the KiB above 1 MiB.
extended_size:
    pushfw
    lcallw *%cs:RECORD(OLD15)
    jc carry_out
    cmpw %cs:RECORD(EXTENDED_KIB), %ax
    jbe 1f
    movw %cs:RECORD(EXTENDED_KIB), %ax
1:  clc
    sti
    lretw $2

resident_boot:
    cli
    xorw %ax, %ax
    movw %ax, %ss
    movw $BOOT_ADDRESS, %sp
    movw %ax, %ds
    movw %ax, %es
    sti
    movw $0x0201, %ax
    movw $0x0001, %cx
    xorw %dx, %dx
    movw $BOOT_ADDRESS, %bx
    int $0x13
    jc 1f
    xorw %dx, %dx
    ljmpw $0, $BOOT_ADDRESS
1:  hlt
    jmp 1b
