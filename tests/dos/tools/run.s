# RUN STATUSFILE PROGRAM [ARGUMENTS]: runs PROGRAM (a full path with its
# extension) with ARGUMENTS and writes its exit status and termination type to
# STATUSFILE ("S T", see write_status), since no emulator hands a DOS exit
# status to the host.
        .include "common.inc"
main:
        call    setup
        call    take_status_and_program
        call    run_program
        jmp     write_status
program_end:
        .set    stack_top, program_end + STACK_BYTES
