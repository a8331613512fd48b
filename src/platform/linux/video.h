// Page 0 on the host (video.cpp), drawn by the terminal renderer
// (terminal.cpp) or kept as a line log (line_log.cpp).
#pragma once

// Called by host_start: geometry, and whether page 0 goes to a terminal or a log.
void host_video_start();
// Puts the terminal back as it was found; prints the line log's last row.
void host_video_finish();
// The part of host_video_finish that is safe inside a signal handler.
void host_video_finish_from_signal();
