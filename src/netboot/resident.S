// The resident block: what stays in memory once the diskette boots. It is
// copied below the top of base memory (the BIOS's count at 0040:0013 is
// lowered by its size) and runs with CS on its own segment, every variable
// reached through CS.
//
//   INT 13h  drive 00h is the RAM diskette; every other drive goes to the
//            vector that was there before.
//   INT 15h  E820h, E801h and 88h report the memory less the diskette's
//            range, so that a memory manager or a DOS extender leaves it be;
//            the rest goes to the vector that was there before.
//   resident_boot      reads sector 0 of drive 00h to 0000:7C00 and jumps
//                      there with DL = 00h, as a BIOS boots a diskette.
//   resident_move_far  one INT 15h 87h block move; the program calls it in
//                      place before the block moves.
//
// The program fills the variables below in its own copy of the block before
// copying it.
    .code16
    .section .resident, "ax"

    .set BIOS_DATA_SEGMENT, 0x40
    .set DISKETTE_STATUS, 0x41     // of the last diskette operation
    .set STATUS_BAD_COMMAND, 0x01
    .set STATUS_SECTOR_NOT_FOUND, 0x04
    .set STATUS_BLOCK_MOVE_FAILED, 0x20  // controller failure
    .set DRIVE_NO_CHANGE_LINE, 0x01      // INT 13h 15h: a diskette drive
    .set MAX_MOVE_BYTES, 0x10000
    .set E820_USABLE, 1
    .set E820_RESERVED, 2
    .set E820_ENTRY_BYTES, 20
    .set SMAP, 0x534D4150
    .set SPLIT_MARK, 0x51565400    // a continuation value of our own: 'QVT'
    .set BOOT_ADDRESS, 0x7C00

    .globl resident_disk_base, resident_total_sectors, resident_sector_bytes
    .globl resident_sectors_per_track, resident_heads, resident_cylinders, resident_drive_type
    .globl resident_old13, resident_old15, resident_hidden_start, resident_hidden_end
    .globl resident_e801_low_kib, resident_e801_high_blocks, resident_extended_kib
    .globl resident_parameter_table, resident_int13, resident_int15, resident_boot, resident_move_far
    .p2align 2
resident_disk_base:         .long 0  // physical address of sector 0
resident_total_sectors:     .long 0
resident_hidden_start:      .long 0  // the range E820h no longer reports usable
resident_hidden_end:        .long 0
resident_old13:             .long 0
resident_old15:             .long 0
resident_sector_bytes:      .word 0
resident_sectors_per_track: .word 0
resident_heads:             .word 0
resident_cylinders:         .word 0
resident_e801_low_kib:      .word 0  // at most this much between 1 and 16 MiB
resident_e801_high_blocks:  .word 0  // at most this many 64 KiB blocks above 16 MiB
resident_extended_kib:      .word 0  // at most this much above 1 MiB for 88h
resident_drive_type:        .byte 0
resident_parameter_table:   .fill 11, 1, 0  // INT 1Eh: the diskette parameters
split_length:               .long 0, 0  // the part above the range, for SPLIT_MARK
split_next:                 .long 0     // the BIOS's continuation behind it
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
// (even, at most 10000h). CF set when the BIOS refused. Keeps every register.
block_move:
    pushal
    pushw %es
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
    int $0x15
    popw %es
    popal
    ret

resident_move_far:
    call block_move
    lretw

// Ends an INT 13h call with AH the status: kept at 0040:0041, CF set when
// it is not 0.
finish:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb %ah, DISKETTE_STATUS
    popw %ds
    testb %ah, %ah          // clears CF
    jz 1f
    stc
1:  sti
    lretw $2

resident_int13:
    cmpb $0, %dl
    je 1f
    ljmpw *%cs:resident_old13
1:  sti
    cld
    cmpb $0x02, %ah
    je transfer
    cmpb $0x03, %ah
    je transfer
    cmpb $0x04, %ah
    je transfer
    cmpb $0x08, %ah
    je parameters
    cmpb $0x15, %ah
    je drive_type
    cmpb $0x18, %ah
    je media_type
    cmpb $0x01, %ah
    je last_status
    cmpb $0x00, %ah         // reset
    je success
    cmpb $0x16, %ah         // change line: not changed
    je success
    cmpb $0x17, %ah         // media type for format: nothing to set
    je success
    movb $STATUS_BAD_COMMAND, %ah
    jmp finish
success:
    xorb %ah, %ah
    jmp finish

last_status:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb DISKETTE_STATUS, %ah
    popw %ds
    jmp finish

drive_type:
    pushw %ds
    pushw $BIOS_DATA_SEGMENT
    popw %ds
    movb $0, DISKETTE_STATUS
    popw %ds
    movb $DRIVE_NO_CHANGE_LINE, %ah
    clc
    sti
    lretw $2

// 08h: BL the drive type, CH and CL the last cylinder and the sectors per
// track, DH the last head, DL the count of drives, ES:DI the parameter table.
parameters:
    movb %cs:resident_drive_type, %bl
    movw %cs:resident_cylinders, %ax
    decw %ax
    movb %al, %ch
    shrw $2, %ax
    andb $0xC0, %al
    orb %cs:resident_sectors_per_track, %al
    movb %al, %cl
    movb %cs:resident_heads, %dh
    decb %dh
    movb $1, %dl
    xorb %bh, %bh
media_type:
    pushw %cs
    popw %es
    movw $resident_parameter_table, %di
    xorw %ax, %ax
    jmp finish

// 02h read, 03h write, 04h verify: AL sectors from cylinder CH (and bits 6-7
// of CL), sector CL (bits 0-5, from 1), head DH, to or from ES:BX.
transfer:
    movw %ax, %cs:request_ax
    movw %bx, %cs:request_bx
    pushal
    movzbw %cl, %si
    andw $0x3F, %si         // the sector, from 1
    jz not_found
    cmpw %cs:resident_sectors_per_track, %si
    ja not_found
    movzbw %dh, %di
    cmpw %cs:resident_heads, %di
    jae not_found
    movzbl %cl, %ebp
    shrl $6, %ebp
    shll $8, %ebp
    movb %ch, %al
    movzbl %al, %eax
    orl %eax, %ebp          // the cylinder
    movzwl %cs:resident_heads, %eax
    imull %ebp, %eax
    movzwl %di, %edi
    addl %edi, %eax
    movzwl %cs:resident_sectors_per_track, %ebx
    imull %ebx, %eax
    movzwl %si, %esi
    decl %esi
    addl %esi, %eax         // the first sector, from 0
    movzbl %cs:request_ax, %ecx
    jecxz not_found
    leal (%eax,%ecx), %edx
    cmpl %cs:resident_total_sectors, %edx
    ja not_found
    cmpb $0x04, %cs:request_ax + 1
    je transfer_done
    movzwl %cs:resident_sector_bytes, %ebx
    imull %ebx, %eax
    addl %cs:resident_disk_base, %eax
    imull %ebx, %ecx
    movw %es, %dx
    movzwl %dx, %edx
    shll $4, %edx
    movzwl %cs:request_bx, %ebx
    addl %ebx, %edx
    cmpb $0x03, %cs:request_ax + 1
    jne 2f
    xchgl %eax, %edx        // a write: from the buffer to the diskette
2:  movl %ecx, %ebx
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
not_found:
    popal
    movw $STATUS_SECTOR_NOT_FOUND << 8, %ax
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
    ljmpw *%cs:resident_old15

// The entry at ES:DI as the BIOS gave it, less the hidden range: a usable
// entry that begins below the range ends where the range begins, one that
// begins inside it begins where the range ends (or becomes reserved when
// nothing of it lies above), and the part above the range of an entry
// around it comes back on the next call, which the continuation value
// SPLIT_MARK asks for. Before any split was given (the upper part's length
// is never 0 once it was), SPLIT_MARK is the BIOS's to answer, as any value
// it never gave.
memory_map_entry:
    cmpl $SPLIT_MARK, %ebx
    jne 1f
    cmpl $0, %cs:split_length
    jne upper_part
    cmpl $0, %cs:split_length + 4
    jne upper_part
1:  pushfw
    lcallw *%cs:resident_old15
    jc carry_out
    pushal
    movw %sp, %bp           // the saved registers: EBX at 16(%bp)
    cmpl $E820_USABLE, %es:16(%di)
    jne 3f
    cmpl $0, %es:4(%di)
    jne 3f                  // above 4 GiB
    movl %es:(%di), %eax    // the start
    movl %es:8(%di), %edx
    addl %eax, %edx         // the end
    jc 1f
    cmpl $0, %es:12(%di)
    je 2f
1:  movl $0xFFFFFFFF, %edx
2:  cmpl %cs:resident_hidden_end, %eax
    jae 3f
    cmpl %cs:resident_hidden_start, %edx
    jbe 3f
    // EBX:ECX, the length above the range: the length less (end of the
    // range - start), or 0.
    xorl %ecx, %ecx
    xorl %ebx, %ebx
    cmpl %cs:resident_hidden_end, %edx
    jbe 5f
    movl %cs:resident_hidden_end, %esi
    subl %eax, %esi
    movl %es:8(%di), %ecx
    movl %es:12(%di), %ebx
    subl %esi, %ecx
    sbbl $0, %ebx
5:  cmpl %cs:resident_hidden_start, %eax
    jae 6f
    movl %cs:resident_hidden_start, %esi
    subl %eax, %esi
    movl %esi, %es:8(%di)
    movl $0, %es:12(%di)
    movl %ecx, %esi
    orl %ebx, %esi
    jz 3f
    movl %ecx, %cs:split_length
    movl %ebx, %cs:split_length + 4
    movl 16(%bp), %esi
    movl %esi, %cs:split_next
    movl $SPLIT_MARK, 16(%bp)
    jmp 3f
6:  movl %ecx, %esi
    orl %ebx, %esi
    jz 7f
    movl %cs:resident_hidden_end, %esi
    movl %esi, %es:(%di)
    movl %ecx, %es:8(%di)
    movl %ebx, %es:12(%di)
    jmp 3f
7:  movl $E820_RESERVED, %es:16(%di)
3:  popal
    clc
carry_out:
    sti
    lretw $2

upper_part:
    movl %cs:resident_hidden_end, %eax
    movl %eax, %es:(%di)
    movl $0, %es:4(%di)
    movl %cs:split_length, %eax
    movl %eax, %es:8(%di)
    movl %cs:split_length + 4, %eax
    movl %eax, %es:12(%di)
    movl $E820_USABLE, %es:16(%di)
    movl %cs:split_next, %ebx
    movl $SMAP, %eax
    movl $E820_ENTRY_BYTES, %ecx
    clc
    sti
    lretw $2

// E801h: AX and CX the KiB between 1 and 16 MiB, BX and DX the 64 KiB blocks
// above; each at most what lies below the hidden range.
memory_sizes:
    pushfw
    lcallw *%cs:resident_old15
    jc carry_out
    cmpw %cs:resident_e801_low_kib, %ax
    jbe 1f
    movw %cs:resident_e801_low_kib, %ax
1:  cmpw %cs:resident_e801_low_kib, %cx
    jbe 2f
    movw %cs:resident_e801_low_kib, %cx
2:  cmpw %cs:resident_e801_high_blocks, %bx
    jbe 3f
    movw %cs:resident_e801_high_blocks, %bx
3:  cmpw %cs:resident_e801_high_blocks, %dx
    jbe 4f
    movw %cs:resident_e801_high_blocks, %dx
4:  clc
    sti
    lretw $2

// 88h: AX the KiB above 1 MiB.
extended_size:
    pushfw
    lcallw *%cs:resident_old15
    jc carry_out
    cmpw %cs:resident_extended_kib, %ax
    jbe 1f
    movw %cs:resident_extended_kib, %ax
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
