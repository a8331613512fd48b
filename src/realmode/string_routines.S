// The string routines of the real-mode programs, and the copies between
// segments.
//
// The program's pointers are 32-bit offsets from DS (ES equals DS between
// calls), so the near routines use 32-bit address registers: a string
// instruction with SI, DI and CX alone would wrap inside the segment. These
// are the only routines of the program that use string instructions.
//
// Calls follow the 32-bit C convention: arguments are 32-bit stack slots
// above a 32-bit return address; EBX, ESI, EDI and EBP are preserved.
    .code16
    .text

// void* memcpy(void* to, const void* from, size_t count)
    .globl memcpy
memcpy:
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
    cld
    addr32 rep movsb
    popl %edi
    popl %esi
    retl

// void* memmove(void* to, const void* from, size_t count)
    .globl memmove
memmove:
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
    cmpl %esi, %edi
    jbe 1f
    // The target lies above the source: copy from the end down.
    leal -1(%esi,%ecx), %esi
    leal -1(%edi,%ecx), %edi
    std
    addr32 rep movsb
    cld
    jmp 2f
1:  cld
    addr32 rep movsb
2:  popl %edi
    popl %esi
    retl

// void* memset(void* to, int value, size_t count)
    .globl memset
memset:
    pushl %edi
    movl 8(%esp), %edi
    movl 12(%esp), %eax
    movl 16(%esp), %ecx
    pushl %edi
    cld
    addr32 rep stosb
    popl %eax
    popl %edi
    retl

// int memcmp(const void* a, const void* b, size_t count)
    .globl memcmp
memcmp:
    pushl %esi
    pushl %edi
    movl 12(%esp), %esi
    movl 16(%esp), %edi
    movl 20(%esp), %ecx
    xorl %eax, %eax
    xorl %edx, %edx
    testl %ecx, %ecx
    jz 3f
1:  movb (%esi), %al
    movb (%edi), %dl
    cmpb %dl, %al
    jne 2f
    incl %esi
    incl %edi
    decl %ecx
    jnz 1b
    xorl %eax, %eax
    jmp 3f
2:  subl %edx, %eax
3:  popl %edi
    popl %esi
    retl

// size_t strlen(const char* text)
    .globl strlen
strlen:
    movl 4(%esp), %edx
    movl %edx, %eax
1:  cmpb $0, (%eax)
    je 2f
    incl %eax
    jmp 1b
2:  subl %edx, %eax
    retl

// int strcmp(const char* a, const char* b)
    .globl strcmp
strcmp:
    pushl %esi
    pushl %edi
    movl 12(%esp), %esi
    movl 16(%esp), %edi
    xorl %eax, %eax
    xorl %edx, %edx
1:  movb (%esi), %al
    movb (%edi), %dl
    cmpb %dl, %al
    jne 2f
    testb %al, %al
    jz 2f
    incl %esi
    incl %edi
    jmp 1b
2:  subl %edx, %eax
    popl %edi
    popl %esi
    retl

// int strncmp(const char* a, const char* b, size_t count)
    .globl strncmp
strncmp:
    pushl %esi
    pushl %edi
    movl 12(%esp), %esi
    movl 16(%esp), %edi
    movl 20(%esp), %ecx
    xorl %eax, %eax
    xorl %edx, %edx
    testl %ecx, %ecx
    jz 3f
1:  movb (%esi), %al
    movb (%edi), %dl
    cmpb %dl, %al
    jne 2f
    testb %al, %al
    jz 3f
    incl %esi
    incl %edi
    decl %ecx
    jnz 1b
3:  xorl %eax, %eax
    xorl %edx, %edx
2:  subl %edx, %eax
    popl %edi
    popl %esi
    retl

// const void* memchr(const void* text, int value, size_t count)
    .globl memchr
memchr:
    movl 4(%esp), %eax
    movb 8(%esp), %dl
    movl 12(%esp), %ecx
    testl %ecx, %ecx
    jz 2f
1:  cmpb %dl, (%eax)
    je 3f
    incl %eax
    decl %ecx
    jnz 1b
2:  xorl %eax, %eax
3:  retl

// const char* strchr(const char* text, int value): the zero itself is found.
    .globl strchr
strchr:
    movl 4(%esp), %eax
    movb 8(%esp), %dl
1:  movb (%eax), %cl
    cmpb %dl, %cl
    je 2f
    testb %cl, %cl
    jz 3f
    incl %eax
    jmp 1b
3:  xorl %eax, %eax
2:  retl

// const char* strrchr(const char* text, int value)
    .globl strrchr
strrchr:
    movl 4(%esp), %ecx
    movb 8(%esp), %dl
    xorl %eax, %eax
1:  cmpb %dl, (%ecx)
    jne 2f
    movl %ecx, %eax
2:  cmpb $0, (%ecx)
    je 3f
    incl %ecx
    jmp 1b
3:  retl

// void far_copy(uint16_t to_segment, uint16_t to_offset,
//               uint16_t from_segment, uint16_t from_offset, uint16_t count)
// The caller keeps both ranges inside their segments.
    .globl far_copy
far_copy:
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movw 16(%esp), %es
    movw 20(%esp), %di
    movw 28(%esp), %si
    movw 32(%esp), %cx
    movw 24(%esp), %ds
    cld
    rep movsb
    popw %es
    popw %ds
    popl %edi
    popl %esi
    retl

// void far_fill_words(uint16_t segment, uint16_t offset, uint16_t word, uint16_t count)
    .globl far_fill_words
far_fill_words:
    pushl %edi
    pushw %es
    movw 10(%esp), %es
    movw 14(%esp), %di
    movw 18(%esp), %ax
    movw 22(%esp), %cx
    cld
    rep stosw
    popw %es
    popl %edi
    retl

// uint8_t far_byte(uint16_t segment, uint16_t offset)
    .globl far_byte
far_byte:
    pushl %ebx
    pushw %es
    movw 10(%esp), %es
    movw 14(%esp), %bx
    movzbl %es:(%bx), %eax
    popw %es
    popl %ebx
    retl

// void far_word_store(uint16_t segment, uint16_t offset, uint16_t word)
// One store of a whole word: a screen cell, character and attribute at once.
    .globl far_word_store
far_word_store:
    pushl %ebx
    pushw %es
    movw 10(%esp), %es
    movw 14(%esp), %bx
    movw 18(%esp), %ax
    movw %ax, %es:(%bx)
    popw %es
    popl %ebx
    retl
