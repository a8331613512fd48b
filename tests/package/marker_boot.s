# The code of a test diskette's boot sector, at offset 3Eh of the boot
# sector of a 1.44 MB FAT12 diskette (after its parameter block, where the
# sector's jump lands). It reads the diskette's first data sector through
# INT 13h drive 00h, which holds the first bytes of the first file of the
# root directory, writes them up to their first newline to COM1, and ends
# QEMU through isa-debug-exit at port F4h: status 11 when the read worked,
# 7 when it failed.
	.code16
	.text
	.globl _start
_start:
	cli
	xorw	%ax, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movw	$0x7c00, %sp
	sti
	# Sector 33 (1 boot sector, 2 FATs of 9, 14 of root directory): with
	# 18 sectors a track and 2 heads, cylinder 0, head 1, sector 16.
	movw	$0x0201, %ax
	movw	$0x0010, %cx
	movw	$0x0100, %dx
	movw	$0x8000, %bx
	int	$0x13
	jc	failed
	movw	$0x8000, %si
	movw	$512, %cx
copy:
	movb	(%si), %al
	cmpb	$0x0a, %al
	je	done
	call	serial
	incw	%si
	loop	copy
done:
	movb	$0x0a, %al
	call	serial
	movb	$5, %al
	jmp	leave
failed:
	movb	$3, %al
leave:
	outb	%al, $0xf4
halt:
	hlt
	jmp	halt

serial:
	movw	$0x3f8, %dx
	outb	%al, %dx
	ret
