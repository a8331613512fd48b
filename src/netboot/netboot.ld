/* qvtpxe.0: one flat image that the network ROM loads at 0000:7C00. The
   program runs with CS = DS = ES = SS = 0, so every near pointer is a
   physical address below 10000h. The resident block's code (INT 13h and
   INT 15h, the boot trampoline) is linked at offset 0 of its own segment
   and carried in the file behind the data; the bss follows the file's
   end. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x7C00;
    .text : {
        *(.startup)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    . = ALIGN(16);
    __resident_load = .;
    __resident_load_segment = __resident_load / 16;
    .resident 0 : AT(__resident_load) {
        *(.resident)
        . = ALIGN(16);
    }
    /* The block's record and its INT 13h stack follow its code in the
       installed block; the program's copy of the block holds the code
       alone. */
    __resident_code_bytes = SIZEOF(.resident);
    resident_record = __resident_code_bytes;
    __resident_bytes = __resident_code_bytes + __resident_tail_bytes;
    .bss (__resident_load + __resident_code_bytes) (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __bss_bytes = __bss_end - __bss_start;
    /* The PXE calls' packet buffer lies below the stack, in the free memory
       between the BIOS data area and 7C00h, where the stack (which starts at
       7C00h) never reaches: the segment's room above the program is the
       bss's. */
    pxe_packet = 0x0600;
    INCLUDE sections.ld
}
