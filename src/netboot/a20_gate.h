// The A20 gate as the program found it. Programs packed to unpack below
// 64 KiB rely on addresses wrapping at 1 MiB where the BIOS had the gate off,
// and HIMEM.SYS switches it itself: the diskette boots with the gate as it
// was when the program started.
#pragma once

// At the start, before anything else.
void a20_remember();
// Just before the diskette boots: the BIOS's switch (INT 15h 2400h, 2401h),
// the fast gate at port 92h when the BIOS has none.
void a20_restore();
