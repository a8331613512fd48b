// Page 0 on Windows (video.cpp), drawn into the console or kept as a line log.
#pragma once

// Called by host_start: geometry, and whether page 0 goes to a console or a log.
void host_video_start();
void host_video_finish();
// The part of host_video_finish that is safe while the main thread is held.
void host_video_finish_from_stop();
